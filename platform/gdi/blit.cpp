#include "platform/display/display.h"
#include "platform/gdi/objects.h"

#include <algorithm>
#include <cstring>

namespace
{

// What a DC reads from or writes to: a bitmap or a window's client area.
struct Target
{
    GdiBitmap* bitmap;
    DisplayWindow* window;
    int width;
    int height;
};

bool ResolveTarget(HDC hdc, Target* target)
{
    GdiDc* dc = GdiLookupDc(hdc);
    if (!dc)
        return false;
    *target = Target{};
    if (dc->type == GDI_DC_WINDOW)
    {
        if (!dc->window)
            return false;
        target->window = dc->window;
        target->width = dc->width;
        target->height = dc->height;
        return true;
    }
    GdiBitmap* bitmap = GdiDcBitmap(dc);
    if (!bitmap || bitmap->bitCount == 1)
        return false;
    target->bitmap = bitmap;
    target->width = bitmap->width;
    target->height = bitmap->height;
    return true;
}

uint32_t PaletteColor(const GdiBitmap* bitmap, uint8_t index)
{
    if (index >= bitmap->paletteSize)
        return 0;
    const RGBQUAD& c = bitmap->palette[index];
    return (static_cast<uint32_t>(c.rgbRed) << 16) | (static_cast<uint32_t>(c.rgbGreen) << 8) |
           c.rgbBlue;
}

void ConvertIndexedRow(uint32_t* dst, const uint8_t* src, int count, const GdiBitmap* palette)
{
    for (int i = 0; i < count; ++i)
        dst[i] = PaletteColor(palette, src[i]);
}

// Copies rows between 32-bit bitmaps, possibly the same one: rows are visited so that each
// source row is read before any write lands on it, and memmove covers overlap within a row.
void CopyRows(GdiBitmap* dst, int x, int y, const GdiBitmap* src, int x1, int y1, int w, int h)
{
    uint8_t* d = GdiPixelAddress(dst, x, y);
    const uint8_t* s = GdiPixelAddress(src, x1, y1);
    ptrdiff_t dStep = GdiRowStep(dst);
    ptrdiff_t sStep = GdiRowStep(src);
    const size_t bytes = static_cast<size_t>(w) * 4;
    if (dst != src)
    {
        for (int i = 0; i < h; ++i, d += dStep, s += sStep)
            std::memcpy(d, s, bytes);
        return;
    }
    // One bitmap, one step: walk rows in increasing address order when the target lies below the
    // source in memory, in decreasing order otherwise.
    const bool ascending = d < s;
    if (ascending != (dStep > 0))
    {
        d += (h - 1) * dStep;
        s += (h - 1) * sStep;
        dStep = -dStep;
    }
    for (int i = 0; i < h; ++i, d += dStep, s += dStep)
        std::memmove(d, s, bytes);
}

} // namespace

BOOL WINAPI BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop)
{
    Target to, from;
    if (rop != SRCCOPY || !ResolveTarget(dst, &to) || !ResolveTarget(src, &from))
        return FALSE;

    // A negative extent counts back from the origin, which stays inside: columns (x + cx, x].
    int64_t ox = x, oy = y, ox1 = x1, oy1 = y1, ecx = cx, ecy = cy;
    if (ecx < 0)
    {
        ox += ecx + 1;
        ox1 += ecx + 1;
        ecx = -ecx;
    }
    if (ecy < 0)
    {
        oy += ecy + 1;
        oy1 += ecy + 1;
        ecy = -ecy;
    }
    // Clip in 64 bits to both drawables; a cut on one side moves the other with it.
    const int64_t left = std::max<int64_t>({0, -ox, -ox1});
    const int64_t top = std::max<int64_t>({0, -oy, -oy1});
    const int64_t right = std::min<int64_t>({ecx, to.width - ox, from.width - ox1});
    const int64_t bottom = std::min<int64_t>({ecy, to.height - oy, from.height - oy1});
    if (right <= left || bottom <= top)
        return TRUE;
    const int dx = static_cast<int>(ox + left), dy = static_cast<int>(oy + top);
    const int sx = static_cast<int>(ox1 + left), sy = static_cast<int>(oy1 + top);
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);

    if (to.window)
    {
        if (!from.bitmap || from.bitmap->bitCount != 32)
            return FALSE;
        return to.window->Present(dx, dy, w, h, GdiPixelAddress(from.bitmap, sx, sy),
                                  GdiRowStep(from.bitmap))
                   ? TRUE
                   : FALSE;
    }
    if (to.bitmap->bitCount != 32)
        return FALSE;
    if (from.window)
        return from.window->Read(sx, sy, w, h, GdiPixelAddress(to.bitmap, dx, dy),
                                 GdiRowStep(to.bitmap))
                   ? TRUE
                   : FALSE;
    if (from.bitmap->bitCount == 32)
    {
        CopyRows(to.bitmap, dx, dy, from.bitmap, sx, sy, w, h);
        return TRUE;
    }
    for (int i = 0; i < h; ++i)
        ConvertIndexedRow(reinterpret_cast<uint32_t*>(GdiPixelAddress(to.bitmap, dx, dy + i)),
                          GdiPixelAddress(from.bitmap, sx, sy + i), w, from.bitmap);
    return TRUE;
}

BOOL WINAPI StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop)
{
    if (wDst == wSrc && hDst == hSrc)
        return BitBlt(dst, xDst, yDst, wDst, hDst, src, xSrc, ySrc, rop);
    Target to, from;
    if (rop != SRCCOPY || !ResolveTarget(dst, &to) || !ResolveTarget(src, &from))
        return FALSE;
    // Mirroring (negative extents) and window targets are not needed by the program.
    if (!to.bitmap || to.bitmap->bitCount != 32 || !from.bitmap)
        return FALSE;
    if (wDst <= 0 || hDst <= 0 || wSrc <= 0 || hSrc <= 0)
        return TRUE;

    // Nearest source pixel: for whole-number enlargements every source pixel becomes one block.
    for (int64_t j = 0; j < hDst; ++j)
    {
        const int64_t ty = yDst + j;
        const int64_t fy = ySrc + j * hSrc / hDst;
        if (ty < 0 || ty >= to.height || fy < 0 || fy >= from.height)
            continue;
        uint32_t* row =
            reinterpret_cast<uint32_t*>(GdiPixelAddress(to.bitmap, 0, static_cast<int>(ty)));
        const uint8_t* srcRow = GdiPixelAddress(from.bitmap, 0, static_cast<int>(fy));
        for (int64_t i = 0; i < wDst; ++i)
        {
            const int64_t tx = xDst + i;
            const int64_t fx = xSrc + i * wSrc / wDst;
            if (tx < 0 || tx >= to.width || fx < 0 || fx >= from.width)
                continue;
            row[tx] = from.bitmap->bitCount == 8 ? PaletteColor(from.bitmap, srcRow[fx])
                                                 : reinterpret_cast<const uint32_t*>(srcRow)[fx];
        }
    }
    return TRUE;
}
