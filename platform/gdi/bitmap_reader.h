// Reads a packed DIB (what an RT_BITMAP resource holds: a BITMAPINFOHEADER, the colour table,
// then the pixel rows) without copying it, and makes a DIB section from one (LoadImageA's
// bitmaps). The bytes may come from anywhere, so every size in them is checked against the real
// length before anything is read.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

struct PackedDib
{
    int width;             // > 0
    int height;            // > 0; bottomUp tells the row order
    bool bottomUp;         // true when the first stored row is the bottom one
    int bitCount;          // 8 (palette indices) or 32 (0x00RRGGBB or the like, BI_RGB)
    int paletteSize;       // colour table entries: 1..256 for 8 bits, 0..256 for 32 bits
    const RGBQUAD* colors; // the colour table inside the input (byte-aligned), or null if empty
    const uint8_t* pixels; // the first stored row inside the input
    size_t stride;         // bytes from one stored row to the next, a multiple of 4
};

// Fills *out and returns true for a well-formed uncompressed 8- or 32-bit DIB that lies wholly
// inside [data, data + size); an 8-bit one must use no index past its colour table. Returns false
// (leaving *out alone) for anything else. Reads only inside the input and allocates nothing;
// *out points into `data`.
bool ReadPackedDib(const void* data, size_t size, PackedDib* out);

// A DIB section made from a packed DIB: the same size, bit count and colour table (8 bits: all
// 256 entries, those past the table black), rows bottom-up. Null when the bytes do not read as a
// bitmap (see ReadPackedDib) or the section cannot be made.
HBITMAP CreateDibSectionFromPackedDib(const void* data, size_t size);
