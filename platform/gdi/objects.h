// GDI's object table, shared by the files of gdi/: bitmaps and DCs live in records addressed by
// handles that carry an index, a kind and a generation (platform/handle.h), so a stale or foreign
// handle is refused instead of followed. A record keeps its address for its life.
#pragma once

#include "platform/win32.h"

#include <cstdint>

class DisplayWindow;

struct GdiBitmap
{
    int width;
    int height; // always positive; bottomUp tells the row order
    bool bottomUp;
    int bitCount; // 1 (the stock bitmap), 8 or 32
    int stride;   // bytes per row, a multiple of 4
    uint8_t* bits;
    int paletteSize;
    RGBQUAD palette[256];
    HDC selectedInto;   // the memory DC holding it, or null
    bool deletePending; // DeleteObject while selected: freed when deselected
    bool stock;
};

enum GdiDcType
{
    GDI_DC_MEMORY,
    GDI_DC_SCREEN,
    GDI_DC_WINDOW,
};

struct GdiDc
{
    GdiDcType type;
    HBITMAP bitmap;        // memory DC: the selected bitmap (the stock one at first)
    DisplayWindow* window; // window DC: where copies go; null once the window is gone
    int width;             // window/screen DC: the drawable size
    int height;
};

// The record behind a handle, or null when the handle is not a live object of that kind.
GdiBitmap* GdiLookupBitmap(HGDIOBJ handle);
GdiDc* GdiLookupDc(HDC handle);
// The bitmap a DC draws into (memory DCs only), or null.
GdiBitmap* GdiDcBitmap(const GdiDc* dc);
// Address of pixel (x, y), counted from the top-left, of a bitmap.
inline uint8_t* GdiPixelAddress(const GdiBitmap* bitmap, int x, int y)
{
    const int row = bitmap->bottomUp ? bitmap->height - 1 - y : y;
    return bitmap->bits + static_cast<ptrdiff_t>(row) * bitmap->stride +
           static_cast<ptrdiff_t>(x) * bitmap->bitCount / 8;
}
// Byte step from a row to the one below it on screen.
inline ptrdiff_t GdiRowStep(const GdiBitmap* bitmap)
{
    return bitmap->bottomUp ? -static_cast<ptrdiff_t>(bitmap->stride) : bitmap->stride;
}
