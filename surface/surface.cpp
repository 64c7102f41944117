#include "surface/surface.h"
#include "pixels/row_copy.h"

#include <climits>
#include <cstdlib>
#include <cstring>

Surface::Surface()
{
    Clear();
}

Surface::~Surface()
{
    Release();
}

void Surface::Clear()
{
    m_hBitmap = nullptr;
    m_hOldObject = nullptr;
    std::memset(&m_bmi, 0, sizeof(m_bmi));
    m_pBits = nullptr;
    m_hDC = nullptr;
    m_colorKey = 0;
}

int Surface::CreateDib(int width, int height)
{
    if (m_hBitmap)
        return 0;
    std::memset(&m_bmi, 0, sizeof(m_bmi));
    m_bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_bmi.bmiHeader.biWidth = width;
    m_bmi.bmiHeader.biHeight = height;
    m_bmi.bmiHeader.biPlanes = 1;
    m_bmi.bmiHeader.biBitCount = 32;
    m_bmi.bmiHeader.biCompression = BI_RGB;

    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    m_hBitmap = CreateDIBSection(screen, &m_bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    // Keeps the pointer/handle pairing even if a platform returned bits with a null handle.
    m_pBits = m_hBitmap ? static_cast<uint8_t*>(bits) : nullptr;
    return m_hBitmap ? 1 : 0;
}

int Surface::CreateMemory(int width, int height, uint32_t* pixels)
{
    if (m_hBitmap)
        return 0;
    std::memset(&m_bmi, 0, sizeof(m_bmi));
    m_bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_bmi.bmiHeader.biWidth = width;
    m_bmi.bmiHeader.biHeight = height;

    if (pixels)
    {
        m_pBits = reinterpret_cast<uint8_t*>(pixels);
        m_hBitmap = MEMORY_STORAGE;
        return 1;
    }

    // The pixel count of two ints always fits in 64 bits; times 4 it may not, so the limit is
    // checked on the count.
    const int64_t count = static_cast<int64_t>(width) * height;
    if (count < 0 || count > static_cast<int64_t>(UINT32_MAX / 4))
        return 0;
    m_pBits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count) * 4, 1));
    if (!m_pBits)
        return 0;
    m_hBitmap = MEMORY_STORAGE;
    return 1;
}

void Surface::Release()
{
    CloseDC();
    if (m_hBitmap == MEMORY_STORAGE)
        std::free(m_pBits);
    else if (m_hBitmap)
        DeleteObject(m_hBitmap);
    Clear();
}

HDC Surface::OpenDC()
{
    if (!m_hBitmap || m_hBitmap == MEMORY_STORAGE)
        return nullptr;
    if (m_hDC)
        return m_hDC;
    HDC screen = GetDC(nullptr);
    m_hDC = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (m_hDC)
        m_hOldObject = SelectObject(m_hDC, m_hBitmap);
    return m_hDC;
}

void Surface::CloseDC()
{
    if (!m_hDC)
        return;
    SelectObject(m_hDC, m_hOldObject);
    DeleteDC(m_hDC);
    m_hDC = nullptr;
}

int Surface::Width() const
{
    return m_hBitmap ? m_bmi.bmiHeader.biWidth : 0;
}

int Surface::Height() const
{
    return m_hBitmap ? m_bmi.bmiHeader.biHeight : 0;
}

uint32_t Surface::KeyPixel() const
{
    const uint32_t r = m_colorKey & 0xFF;
    const uint32_t g = (m_colorKey >> 8) & 0xFF;
    const uint32_t b = (m_colorKey >> 16) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

namespace
{

int ClampToInt(int64_t value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Intersects (x, y, x + w, y + h) with (0, 0, boundW, boundH). The far edges are summed in 64 bits
// and clamped, which cannot change the result since the bounds themselves fit in int.
RECT ClipToBounds(int x, int y, int w, int h, int boundW, int boundH)
{
    RECT wanted, bounds, result;
    SetRect(&wanted, x, y, ClampToInt(static_cast<int64_t>(x) + w),
            ClampToInt(static_cast<int64_t>(y) + h));
    SetRect(&bounds, 0, 0, boundW, boundH);
    IntersectRect(&result, &wanted, &bounds);
    return result;
}

} // namespace

void Surface::ClipRects(int* dstX, int* dstY, int* width, int* height, const Surface* src,
                        int* srcX, int* srcY) const
{
    // Source first; whatever its left/top edges cut off moves the destination origin too.
    const RECT s = ClipToBounds(*srcX, *srcY, *width, *height, src->Width(), src->Height());
    int w = s.right - s.left;
    int h = s.bottom - s.top;
    int dx = ClampToInt(static_cast<int64_t>(*dstX) + (static_cast<int64_t>(s.left) - *srcX));
    int dy = ClampToInt(static_cast<int64_t>(*dstY) + (static_cast<int64_t>(s.top) - *srcY));
    if (w <= 0 || h <= 0)
    {
        *dstX = *dstY = *width = *height = *srcX = *srcY = 0;
        return;
    }

    const RECT d = ClipToBounds(dx, dy, w, h, Width(), Height());
    w = d.right - d.left;
    h = d.bottom - d.top;
    if (w <= 0 || h <= 0)
    {
        *dstX = *dstY = *width = *height = *srcX = *srcY = 0;
        return;
    }
    // d lies within (dx, dy, dx + w, dy + h), so the moved source origin stays inside s.
    *srcX = s.left + (d.left - dx);
    *srcY = s.top + (d.top - dy);
    *dstX = d.left;
    *dstY = d.top;
    *width = w;
    *height = h;
}

namespace
{

// Keyed row within one surface where the two spans may share memory: walk away from the overlap,
// one pixel at a time so that no store lands on a source pixel not yet read.
void CopyRowKeyedOverlapping(uint32_t* dst, const uint32_t* src, int count, uint32_t key)
{
    if (dst <= src)
    {
        for (int j = 0; j < count; ++j)
        {
            const uint32_t p = src[j];
            if (p != key)
                dst[j] = p;
        }
        return;
    }
    for (int j = count - 1; j >= 0; --j)
    {
        const uint32_t p = src[j];
        if (p != key)
            dst[j] = p;
    }
}

} // namespace

void Surface::BltClipped(int dstX, int dstY, int width, int height, const Surface* src, int srcX,
                         int srcY, int keyed)
{
    if (!m_pBits || !src)
        return;
    Surface* target = this;
    target->ClipRects(&dstX, &dstY, &width, &height, src, &srcX, &srcY);
    if (width <= 0 || height <= 0)
        return;

    const ptrdiff_t dstStride = static_cast<ptrdiff_t>(target->Width()) * 4;
    const ptrdiff_t srcStride = static_cast<ptrdiff_t>(src->Width()) * 4;
    // Storage is bottom-up: the rectangle's top row is the highest-addressed of its rows.
    const ptrdiff_t dRow = static_cast<ptrdiff_t>(target->Height()) - dstY - 1;
    const ptrdiff_t sRow = static_cast<ptrdiff_t>(src->Height()) - srcY - 1;
    uint8_t* dst = target->Pixels() + dRow * dstStride + static_cast<ptrdiff_t>(dstX) * 4;
    const uint8_t* from = src->Pixels() + sRow * srcStride + static_cast<ptrdiff_t>(srcX) * 4;
    const size_t rowBytes = static_cast<size_t>(width) * 4;

    const bool overlapping = src == target && dstX < srcX + width && srcX < dstX + width &&
                             dstY < srcY + height && srcY < dstY + height;
    if (!overlapping)
    {
        if (!keyed)
            CopyRows(dst, -dstStride, from, -srcStride, width, height);
        else
            CopyRowsKeyed(dst, -dstStride, from, -srcStride, width, height, src->KeyPixel());
        return;
    }

    const uint32_t key = src->KeyPixel();
    ptrdiff_t step = -dstStride;
    if (dRow < sRow)
    {
        dst -= (height - 1) * dstStride;
        from -= (height - 1) * srcStride;
        step = dstStride;
    }
    for (int i = 0; i < height; ++i, dst += step, from += step)
    {
        if (!keyed)
            std::memmove(dst, from, rowBytes);
        else
            CopyRowKeyedOverlapping(reinterpret_cast<uint32_t*>(dst),
                                    reinterpret_cast<const uint32_t*>(from), width, key);
    }
}
