// The tile the program should draw, worked out from the committed resources/back.bmp itself
// (read from the source tree, not through the code under test): each pixel of the 8-bit bitmap
// becomes a 2 x 2 block of its palette colour as 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/source_file.h"

struct ReferenceTile
{
    int size = 0;                 // 0 when the bitmap could not be read
    std::vector<uint32_t> pixels; // top row first

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * size + x]; }
};

namespace reference_tile_detail
{

inline uint32_t Read32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

} // namespace reference_tile_detail

// The 16 x 16 8-bit bitmap at `path` enlarged by `scale`; size 0 when it is not such a bitmap.
inline ReferenceTile LoadReferenceTile(const std::string& path, int scale)
{
    using namespace reference_tile_detail;
    ReferenceTile tile;
    const std::vector<uint8_t> file = ReadSourceFile(path);
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return tile;
    const uint32_t pixelOffset = Read32(file, 10);
    const uint32_t headerSize = Read32(file, 14);
    const int32_t width = static_cast<int32_t>(Read32(file, 18));
    const int32_t height = static_cast<int32_t>(Read32(file, 22));
    const uint16_t bitCount = static_cast<uint16_t>(Read32(file, 28) & 0xFFFF);
    uint32_t colours = Read32(file, 46);
    if (colours == 0)
        colours = 256;
    const int rows = height < 0 ? -height : height;
    const size_t stride = (static_cast<size_t>(width) * 8 + 31) / 32 * 4;
    if (width != 16 || rows != 16 || bitCount != 8 || pixelOffset + stride * rows > file.size())
        return tile;
    const size_t palette = 14 + headerSize;

    tile.size = 16 * scale;
    tile.pixels.resize(static_cast<size_t>(tile.size) * tile.size);
    for (int y = 0; y < tile.size; ++y)
        for (int x = 0; x < tile.size; ++x)
        {
            const int sy = y / scale;
            const size_t row = height > 0 ? static_cast<size_t>(rows - 1 - sy) : sy;
            const uint8_t index = file[pixelOffset + row * stride + x / scale];
            // Indices past the colour table read as black.
            const uint32_t bgra = index < colours ? Read32(file, palette + index * 4u) : 0;
            tile.pixels[static_cast<size_t>(y) * tile.size + x] = bgra & 0x00FFFFFF;
        }
    return tile;
}
