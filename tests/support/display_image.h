// Test images for a display backend's Present and Read: a pattern that differs from pixel to
// pixel, blocks in either row order, and a pixel-for-pixel comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A test pattern that differs in every channel from pixel to pixel and from one `seed` to the next.
inline uint32_t Pattern(int x, int y, int seed)
{
    uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
                 static_cast<uint32_t>(seed) * 97u;
    v ^= v >> 13;
    return (v * 0x9E3779B1u) & 0x00FFFFFF;
}

// A width x height image in bottom-up (or top-down) storage, addressed from the top-left.
struct Image
{
    Image(int w, int h, bool bottomUp) : width(w), height(h), bottomUp(bottomUp), pixels(w * h) {}
    uint32_t& At(int x, int y) { return pixels[(bottomUp ? height - 1 - y : y) * width + x]; }
    // The top row of the block at (x, y) and the byte step to the row below, as Present wants.
    uint8_t* Row(int x, int y) { return reinterpret_cast<uint8_t*>(&At(x, y)); }
    ptrdiff_t Stride() const { return (bottomUp ? -1 : 1) * static_cast<ptrdiff_t>(width) * 4; }
    void Fill(int seed)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                At(x, y) = Pattern(x, y, seed);
    }
    int width, height;
    bool bottomUp;
    std::vector<uint32_t> pixels;
};

// Counts the pixels where `screen` differs from `expected(x, y)`, reporting the first one.
template <typename Expected>
int CountMismatches(Image& screen, Expected expected)
{
    int bad = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (screen.At(x, y) != expected(x, y) && bad++ == 0)
                ADD_FAILURE() << "first mismatch at (" << x << ", " << y << "): got 0x" << std::hex
                              << screen.At(x, y) << ", want 0x" << expected(x, y);
    return bad;
}
