#include "platform/gdi/bitmap_reader.h"

#include <cstring>

namespace
{

// Header layouts that start with the 40 bytes of BITMAPINFOHEADER: the plain one and the V4 and
// V5 extensions, whose extra fields mean nothing to an uncompressed image.
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t V4_HEADER_SIZE = 108;
constexpr uint32_t V5_HEADER_SIZE = 124;
constexpr uint32_t MAX_COLORS = 256;

bool KnownHeaderSize(uint32_t size)
{
    return size == INFO_HEADER_SIZE || size == V4_HEADER_SIZE || size == V5_HEADER_SIZE;
}

// The BITMAPINFO CreateDIBSection takes for 8 bits: the header and a full colour table.
struct PalettedInfo
{
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

} // namespace

bool ReadPackedDib(const void* data, size_t size, PackedDib* out)
{
    if (!data || !out || size < INFO_HEADER_SIZE)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);

    // Copied out rather than cast: the input need not be aligned.
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof(header));

    if (!KnownHeaderSize(header.biSize) || header.biSize > size)
        return false;
    if (header.biPlanes != 1 || header.biCompression != BI_RGB)
        return false;
    if (header.biBitCount != 8 && header.biBitCount != 32)
        return false;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return false;

    // A missing count means a full table for 8 bits and none for 32 bits.
    uint32_t colors = header.biClrUsed;
    if (colors == 0 && header.biBitCount == 8)
        colors = MAX_COLORS;
    if (colors > MAX_COLORS || header.biClrImportant > colors)
        return false;

    // Everything below is 64-bit arithmetic on values checked against `size` before they are
    // multiplied, so no product can wrap.
    const uint64_t total = size;
    const uint64_t paletteEnd = uint64_t{header.biSize} + uint64_t{colors} * sizeof(RGBQUAD);
    if (paletteEnd > total)
        return false;
    const uint64_t available = total - paletteEnd;

    const uint64_t width = static_cast<uint64_t>(header.biWidth);
    const uint64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight)
                                                : static_cast<int64_t>(header.biHeight);
    const uint64_t stride = (width * header.biBitCount + 31) / 32 * 4;
    if (stride > available || height > available / stride)
        return false;
    const uint64_t imageBytes = stride * height;
    // biSizeImage may be 0 for BI_RGB; when given it must cover the rows it describes.
    if (header.biSizeImage != 0 && header.biSizeImage < imageBytes)
        return false;

    const RGBQUAD* table =
        colors ? reinterpret_cast<const RGBQUAD*>(bytes + header.biSize) : nullptr;
    const uint8_t* pixels = bytes + paletteEnd;

    if (header.biBitCount == 8 && colors < MAX_COLORS)
    {
        // Only the pixel bytes of each row count; the padding up to the stride is not an index.
        for (uint64_t row = 0; row < height; ++row)
        {
            const uint8_t* line = pixels + row * stride;
            for (uint64_t x = 0; x < width; ++x)
                if (line[x] >= colors)
                    return false;
        }
    }

    out->width = header.biWidth;
    out->height = static_cast<int>(height);
    out->bottomUp = header.biHeight > 0;
    out->bitCount = header.biBitCount;
    out->paletteSize = static_cast<int>(colors);
    out->colors = table;
    out->pixels = pixels;
    out->stride = static_cast<size_t>(stride);
    return true;
}

HBITMAP CreateDibSectionFromPackedDib(const void* data, size_t size)
{
    PackedDib dib;
    if (!ReadPackedDib(data, size, &dib))
        return nullptr;

    PalettedInfo info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = dib.width;
    info.header.biHeight = dib.height; // bottom-up, whatever the resource's own order
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(dib.bitCount);
    info.header.biCompression = BI_RGB;
    if (dib.bitCount == 8)
    {
        info.header.biClrUsed = 256;
        std::memcpy(info.colors, dib.colors,
                    static_cast<size_t>(dib.paletteSize) * sizeof(RGBQUAD));
    }

    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;

    // Both row layouts share the stride (same width and bit count, rows padded to 4 bytes).
    uint8_t* target = static_cast<uint8_t*>(bits);
    for (int row = 0; row < dib.height; ++row)
    {
        const int sourceRow = dib.bottomUp ? row : dib.height - 1 - row;
        std::memcpy(target + static_cast<size_t>(row) * dib.stride,
                    dib.pixels + static_cast<size_t>(sourceRow) * dib.stride, dib.stride);
    }
    return bitmap;
}
