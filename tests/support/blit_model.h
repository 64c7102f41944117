// What Surface::Blt must do, stated pixel by pixel and independently of its clipping code: offset
// (i, j) of the requested rectangle is copied when source pixel (srcX + i, srcY + j) and
// destination pixel (dstX + i, dstY + j) both exist. Shared by the randomised test and the fuzzer.
#pragma once

#include "surface/surface.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace blit_model
{

// A surface's pixels copied out top row first, or 0 x 0 when it has no storage.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Image& other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// Address of pixel (x, y) as the storage layout defines it: rows bottom-up, no gaps.
inline uint32_t* PixelAddress(const Surface& surface, int x, int y)
{
    const size_t row = static_cast<size_t>(surface.Height() - 1 - y);
    return reinterpret_cast<uint32_t*>(surface.Pixels()) + row * surface.Width() + x;
}

inline Image Snapshot(const Surface& surface)
{
    Image image;
    if (!surface.Pixels() || surface.Width() <= 0 || surface.Height() <= 0)
        return image;
    image.width = surface.Width();
    image.height = surface.Height();
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.At(x, y) = *PixelAddress(surface, x, y);
    return image;
}

// A COLORREF key (0x00BBGGRR) as a pixel (0x00RRGGBB).
inline uint32_t KeyPixelOf(COLORREF key)
{
    return ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
}

// Applies a blit to `dst`. `src` is a separate image, so a blit within one surface is modelled as
// a copy through a temporary by passing a snapshot taken before the call.
inline void Blt(Image* dst, int dstX, int dstY, int width, int height, const Image& src, int srcX,
                int srcY, bool keyed, uint32_t key)
{
    // Only the offsets where both pixels exist matter; bounding them keeps the walk short for
    // extents near INT_MAX without changing which pixels move.
    const int64_t iBegin =
        std::max<int64_t>({0, -static_cast<int64_t>(srcX), -static_cast<int64_t>(dstX)});
    const int64_t iEnd = std::min<int64_t>(
        {width, static_cast<int64_t>(src.width) - srcX, static_cast<int64_t>(dst->width) - dstX});
    const int64_t jBegin =
        std::max<int64_t>({0, -static_cast<int64_t>(srcY), -static_cast<int64_t>(dstY)});
    const int64_t jEnd = std::min<int64_t>({height, static_cast<int64_t>(src.height) - srcY,
                                            static_cast<int64_t>(dst->height) - dstY});
    for (int64_t j = jBegin; j < jEnd; ++j)
        for (int64_t i = iBegin; i < iEnd; ++i)
        {
            const uint32_t p = src.At(static_cast<int>(srcX + i), static_cast<int>(srcY + j));
            if (!keyed || p != key)
                dst->At(static_cast<int>(dstX + i), static_cast<int>(dstY + j)) = p;
        }
}

} // namespace blit_model
