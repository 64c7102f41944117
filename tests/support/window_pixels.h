// Reads and writes a window's client area through public calls only (BitBlt to and from its DC),
// so the same check runs on the system and on the project's layer.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A 32-bit top-down DIB selected into a memory DC, released on scope exit.
class TestDib
{
public:
    TestDib(int width, int height) : m_width(width), m_height(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        m_bits = static_cast<uint32_t*>(bits);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~TestDib()
    {
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    TestDib(const TestDib&) = delete;
    TestDib& operator=(const TestDib&) = delete;

    bool Valid() const { return m_bitmap && m_dc && m_bits; }
    HDC Dc() const { return m_dc; }
    uint32_t& At(int x, int y) { return m_bits[static_cast<size_t>(y) * m_width + x]; }
    std::vector<uint32_t> Pixels() const
    {
        return std::vector<uint32_t>(m_bits, m_bits + static_cast<size_t>(m_width) * m_height);
    }

private:
    int m_width;
    int m_height;
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
    uint32_t* m_bits = nullptr;
};

// The window's client pixels, top row first, as 0x00RRGGBB; empty when the copy fails.
inline std::vector<uint32_t> ReadClientPixels(HWND hwnd, int width, int height)
{
    TestDib dib(width, height);
    if (!dib.Valid())
        return {};
    HDC window = GetDC(hwnd);
    const BOOL copied = BitBlt(dib.Dc(), 0, 0, width, height, window, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, window);
    if (!copied)
        return {};
    std::vector<uint32_t> pixels = dib.Pixels();
    // The top byte of a pixel read from a screen is undefined on the system.
    for (uint32_t& p : pixels)
        p &= 0x00FFFFFF;
    return pixels;
}
