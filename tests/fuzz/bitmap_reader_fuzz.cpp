// Feeds arbitrary bytes to the layer's packed-DIB reader, and to the path LoadImageA takes with a
// resource's bytes. Sanitizers catch any read outside the input; the checks below catch a reader
// that accepts something it then describes wrongly.
#include "platform/gdi/bitmap_reader.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Touches every byte the description claims, so an out-of-bounds claim is a sanitizer report.
unsigned TouchAll(const PackedDib& dib)
{
    unsigned sum = 0;
    for (int i = 0; i < dib.paletteSize; ++i)
        sum += dib.colors[i].rgbRed + dib.colors[i].rgbGreen + dib.colors[i].rgbBlue;
    for (int row = 0; row < dib.height; ++row)
    {
        const uint8_t* line = dib.pixels + static_cast<size_t>(row) * dib.stride;
        for (size_t i = 0; i < dib.stride; ++i)
            sum += line[i];
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PackedDib dib;
    const bool read = ReadPackedDib(data, size, &dib);
    if (read)
    {
        Check(dib.width > 0 && dib.height > 0);
        Check(dib.bitCount == 8 || dib.bitCount == 32);
        Check(dib.paletteSize >= 0 && dib.paletteSize <= 256);
        Check(dib.bitCount != 8 || dib.paletteSize > 0);
        Check(dib.stride % 4 == 0 &&
              dib.stride * 8 >= static_cast<size_t>(dib.width) * dib.bitCount);
        Check(dib.pixels >= data && dib.pixels <= data + size);
        Check(static_cast<size_t>(dib.height) <=
              static_cast<size_t>(data + size - dib.pixels) / dib.stride);
        volatile unsigned sink = TouchAll(dib);
        (void)sink;
        if (dib.bitCount == 8)
            for (int row = 0; row < dib.height; ++row)
                for (int x = 0; x < dib.width; ++x)
                    Check(dib.pixels[static_cast<size_t>(row) * dib.stride + x] < dib.paletteSize);
    }

    // What LoadImageA builds from a resource's bytes: a section exactly when the bytes read.
    HBITMAP bitmap = CreateDibSectionFromPackedDib(data, size);
    Check((bitmap != nullptr) == read);
    if (bitmap)
    {
        BITMAP bm = {};
        Check(GetObjectA(bitmap, sizeof(BITMAP), &bm) == static_cast<int>(sizeof(BITMAP)));
        Check(bm.bmWidth == dib.width && bm.bmHeight == dib.height);
        Check(bm.bmBitsPixel == dib.bitCount);
        // The section is bottom-up; its bottom row is the input's bottom row.
        const uint8_t* bottom = dib.bottomUp
                                    ? dib.pixels
                                    : dib.pixels + static_cast<size_t>(dib.height - 1) * dib.stride;
        Check(std::memcmp(bm.bmBits, bottom, dib.stride) == 0);
        Check(DeleteObject(bitmap) != FALSE);
    }
    return 0;
}
