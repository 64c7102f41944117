// Surface: a 32-bit pixel buffer (0x00RRGGBB, rows bottom-up) held either in a DIB section, which
// platform copies can reach through a drawing context, or in a plain memory block that only the
// CPU blitter touches.
#pragma once

#include "pixels/row_copy.h"
#include "platform/win32.h"

#include <cstddef>

#include <cstdint>

// m_hBitmap's marker for memory-kind storage: a handle-sized value with every bit set.
inline HBITMAP const MEMORY_STORAGE = reinterpret_cast<HBITMAP>(~static_cast<uintptr_t>(0));

class Surface
{
public:
    // Starts empty.
    Surface();
    // Runs Release.
    virtual ~Surface();

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Sets the empty state without freeing anything.
    void Clear();
    // DIB-kind storage of width x height, zeroed; 0 when storage is present or the platform
    // refuses the section.
    int CreateDib(int width, int height);
    // Memory-kind storage from the C allocator, zeroed; or takes over `pixels` (a malloc block of
    // at least width x height x 4 bytes, contents kept, freed on Release). 0 when storage is
    // present, the byte count does not fit in 32 bits, or the allocation fails.
    int CreateMemory(int width, int height, uint32_t* pixels);
    // Closes the context, frees the storage of either kind, and clears.
    void Release();
    // The DIB's memory DC, made on first use and kept until CloseDC; null for the memory kind, an
    // empty surface, or when the platform cannot make a DC (the next call tries again).
    HDC OpenDC();
    // Selects the old object back and deletes the DC; does nothing when closed.
    void CloseDC();

    // Size in pixels while storage is present, else 0.
    int Width() const;
    int Height() const;
    // First byte of the bottom row's storage; null while empty.
    uint8_t* Pixels() const { return m_pBits; }
    // The colour key (COLORREF order, 0x00BBGGRR) as a pixel (0x00RRGGBB); top byte always 0.
    uint32_t KeyPixel() const;

    // Copies a rectangle of `src` to (dstX, dstY), clipped to both surfaces; a cut at one
    // surface's left or top edge moves the other origin with it. keyed != 0 skips source pixels
    // equal to src->KeyPixel(). Writes only inside this surface and reads only inside the source,
    // for any arguments; an overlapping copy within one surface acts as if through a temporary.
    void Blt(int dstX, int dstY, int width, int height, const Surface* src, int srcX, int srcY,
             int keyed)
    {
        // Inline, so that the frame's 300 copies, each wholly inside two distinct surfaces, cost
        // their rows and a few compares: ClipRects would give such a rectangle back unchanged,
        // and no row can overlap another. Once the origins and sizes are known not to be
        // negative, each far edge is a sum of two values below 2^31, which cannot wrap as
        // unsigned. While m_pBits is set, biWidth and biHeight are the size.
        const int dstW = m_bmi.bmiHeader.biWidth;
        const int dstH = m_bmi.bmiHeader.biHeight;
        if (!m_pBits || !src || src == this || !src->m_pBits || width <= 0 || height <= 0)
        {
            BltClipped(dstX, dstY, width, height, src, srcX, srcY, keyed);
            return;
        }
        const int srcW = src->m_bmi.bmiHeader.biWidth;
        const int srcH = src->m_bmi.bmiHeader.biHeight;
        if ((srcX | srcY | dstX | dstY | srcW | srcH | dstW | dstH) < 0 ||
            unsigned(srcX) + unsigned(width) > unsigned(srcW) ||
            unsigned(srcY) + unsigned(height) > unsigned(srcH) ||
            unsigned(dstX) + unsigned(width) > unsigned(dstW) ||
            unsigned(dstY) + unsigned(height) > unsigned(dstH))
        {
            BltClipped(dstX, dstY, width, height, src, srcX, srcY, keyed);
            return;
        }
        // Storage is bottom-up: the rectangle's top row is the highest-addressed of its rows.
        const ptrdiff_t dstStride = static_cast<ptrdiff_t>(dstW) * 4;
        const ptrdiff_t srcStride = static_cast<ptrdiff_t>(srcW) * 4;
        uint8_t* dst = m_pBits + (dstH - 1 - dstY) * dstStride + static_cast<ptrdiff_t>(dstX) * 4;
        const uint8_t* from =
            src->m_pBits + (srcH - 1 - srcY) * srcStride + static_cast<ptrdiff_t>(srcX) * 4;
        if (!keyed)
            CopyRows(dst, -dstStride, from, -srcStride, width, height);
        else
            CopyRowsKeyed(dst, -dstStride, from, -srcStride, width, height, src->KeyPixel());
    }
    // Cuts the rectangle to lie inside both surfaces and rewrites the six values; a rectangle that
    // clips to nothing comes back as all 0.
    void ClipRects(int* dstX, int* dstY, int* width, int* height, const Surface* src, int* srcX,
                   int* srcY) const;

private:
    // Blt for what the inline part leaves: clipped copies, copies within one surface
    // (taken in the order that reads each source row before it is overwritten) and empty
    // surfaces.
    void BltClipped(int dstX, int dstY, int width, int height, const Surface* src, int srcX,
                    int srcY, int keyed);

    // The tests' view of the fields (tests/support/test_surface.h); nothing else reaches them.
    friend class TestSurface;

    HBITMAP m_hBitmap;    // DIB section, MEMORY_STORAGE, or null when empty
    HGDIOBJ m_hOldObject; // what SelectObject returned when m_hDC was opened
    BITMAPINFO m_bmi;     // 40-byte header + one RGBQUAD; the size as last passed in
    uint8_t* m_pBits;     // pixel storage; non-null exactly while m_hBitmap is
    HDC m_hDC;            // open memory DC holding the DIB, or null
    COLORREF m_colorKey;  // 0x00BBGGRR; 0 (black) unless a caller sets it
};
