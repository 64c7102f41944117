// A Surface that shows its fields to tests and lets them set the colour key, which no operation of
// the program changes.
#pragma once

#include "surface/surface.h"

#include <cstdint>

class TestSurface : public Surface
{
public:
    HBITMAP Bitmap() const { return m_hBitmap; }
    HGDIOBJ OldObject() const { return m_hOldObject; }
    const BITMAPINFO& Info() const { return m_bmi; }
    uint8_t* Bits() const { return m_pBits; }
    HDC Dc() const { return m_hDC; }
    COLORREF ColorKey() const { return m_colorKey; }
    void SetColorKey(COLORREF key) { m_colorKey = key; }
};
