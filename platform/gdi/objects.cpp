#include "platform/gdi/objects.h"

#include "platform/gdi/gdi_internal.h"
#include "platform/hooks/hook_points.h"
#if BW_LAYER_HOOKS
#include "platform/hooks/layer_hooks.h"
#endif

#include "platform/handle.h"
#include "platform/pixel_block.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The page a DIB section's pixels start on (a whole number of them: aligned_alloc asks that).
const size_t DIB_PAGE_BYTES = 4096;

// A bitmap, DC or brush (which of them, the table keeps): a brush needs no fields, and the DC
// fields of a record of another kind stay zero.
struct Record
{
    uint32_t index; // in g_records, fixed for the record's life
    GdiBitmap bitmap;
    GdiDc dc;
};

// Freed records are reused first, so making and deleting a DC per frame allocates nothing once the
// table has its working size.
HandleTable<Record> g_records;
int g_liveBitmaps;
int g_liveDcs;

Record* Decode(const void* handle, HandleKind kind)
{
    return g_records.Lookup(handle, kind);
}

// A cleared record of `kind`, or null when the table is full.
Record* Allocate(HandleKind kind)
{
    uint32_t index;
    Record* record = g_records.Allocate(kind, &index);
    if (record)
        record->index = index;
    return record;
}

void Free(Record* record)
{
    g_records.Free(record->index);
}

HGDIOBJ HandleOf(const Record* record)
{
    return g_records.HandleOf<HGDIOBJ>(record->index);
}

// The 1 x 1 monochrome bitmap every new memory DC holds, and the stock objects.
uint8_t g_stockBitmapBits[4];
HBITMAP g_stockBitmap;
HGDIOBJ g_blackBrush;
HDC g_screenDc;

void EnsureStockObjects()
{
    if (g_stockBitmap)
        return;
    // The first records of an empty table: none of these can fail.
    Record* bitmap = Allocate(HANDLE_BITMAP);
    bitmap->bitmap.width = 1;
    bitmap->bitmap.height = 1;
    bitmap->bitmap.bottomUp = true;
    bitmap->bitmap.bitCount = 1;
    bitmap->bitmap.stride = 4;
    bitmap->bitmap.bits = g_stockBitmapBits;
    bitmap->bitmap.stock = true;
    g_stockBitmap = static_cast<HBITMAP>(HandleOf(bitmap));

    g_blackBrush = HandleOf(Allocate(HANDLE_BRUSH));

    Record* screen = Allocate(HANDLE_DC);
    screen->dc.type = GDI_DC_SCREEN;
    screen->dc.width = 1;
    screen->dc.height = 1;
    g_screenDc = static_cast<HDC>(HandleOf(screen));
}

void DestroyBitmap(Record* record)
{
    std::free(record->bitmap.bits);
    Free(record);
    --g_liveBitmaps;
}

// Takes a bitmap out of the DC holding it, finishing a delete that waited for that.
void Deselect(HBITMAP handle)
{
    Record* record = Decode(handle, HANDLE_BITMAP);
    if (!record || record->bitmap.stock)
        return;
    record->bitmap.selectedInto = nullptr;
    if (record->bitmap.deletePending)
        DestroyBitmap(record);
}

HDC NewDc(GdiDcType type)
{
    EnsureStockObjects();
    Record* record = Allocate(HANDLE_DC);
    if (!record)
        return nullptr;
    record->dc.type = type;
    record->dc.bitmap = type == GDI_DC_MEMORY ? g_stockBitmap : nullptr;
    ++g_liveDcs;
    return static_cast<HDC>(HandleOf(record));
}

} // namespace

GdiBitmap* GdiLookupBitmap(HGDIOBJ handle)
{
    Record* record = Decode(handle, HANDLE_BITMAP);
    return record ? &record->bitmap : nullptr;
}

GdiDc* GdiLookupDc(HDC handle)
{
    Record* record = Decode(handle, HANDLE_DC);
    return record ? &record->dc : nullptr;
}

GdiBitmap* GdiDcBitmap(const GdiDc* dc)
{
    return dc && dc->type == GDI_DC_MEMORY ? GdiLookupBitmap(dc->bitmap) : nullptr;
}

HDC GdiScreenDC()
{
    EnsureStockObjects();
    return g_screenDc;
}

HDC GdiCreateWindowDC(DisplayWindow* window, int width, int height)
{
    HDC handle = NewDc(GDI_DC_WINDOW);
    GdiDc* dc = GdiLookupDc(handle);
    if (!dc)
        return nullptr;
    dc->window = window;
    dc->width = width;
    dc->height = height;
    return handle;
}

BOOL GdiReleaseWindowDC(HDC handle, DisplayWindow* window)
{
    Record* record = Decode(handle, HANDLE_DC);
    if (!record || record->dc.type != GDI_DC_WINDOW || record->dc.window != window)
        return FALSE;
    Free(record);
    --g_liveDcs;
    return TRUE;
}

void GdiForgetWindow(DisplayWindow* window)
{
    // Only a DC's record holds a window.
    g_records.ForEach(
        [window](Record& record)
        {
            if (record.dc.window == window)
                record.dc.window = nullptr;
        });
}

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits,
                                HANDLE section, DWORD offset)
{
    if (bits)
        *bits = nullptr;
    if (TestTakeFailure(TEST_FAIL_CREATE_DIB_SECTION))
        return nullptr;
    if (!info || usage != DIB_RGB_COLORS || section || offset)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB ||
        (header.biBitCount != 32 && header.biBitCount != 8))
        return nullptr;
    if (header.biHeight == INT32_MIN)
        return nullptr;
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    PixelBlock block;
    if (!PixelBlockLayout(header.biWidth, height, header.biBitCount, &block))
        return nullptr;
    // The system maps a section's pixels on pages of their own, so a frame's rows start on a
    // cache line; a block from calloc starts 16 bytes into one, and copies into it run slower.
    const size_t pageBytes = (block.bytes + DIB_PAGE_BYTES - 1) / DIB_PAGE_BYTES * DIB_PAGE_BYTES;
    uint8_t* pixels = static_cast<uint8_t*>(std::aligned_alloc(DIB_PAGE_BYTES, pageBytes));
    if (!pixels)
        return nullptr;
    std::memset(pixels, 0, pageBytes);

    EnsureStockObjects();
    Record* record = Allocate(HANDLE_BITMAP);
    if (!record)
    {
        std::free(pixels);
        return nullptr;
    }
    GdiBitmap& bitmap = record->bitmap;
    bitmap.width = header.biWidth;
    bitmap.height = height;
    bitmap.bottomUp = header.biHeight > 0;
    bitmap.bitCount = header.biBitCount;
    bitmap.stride = static_cast<int>(block.stride);
    bitmap.bits = pixels;
    if (header.biBitCount == 8)
    {
        // The colour table follows the header; biClrUsed 0 means a full table of 256.
        const DWORD used = header.biClrUsed == 0 || header.biClrUsed > 256 ? 256 : header.biClrUsed;
        const RGBQUAD* colors = reinterpret_cast<const RGBQUAD*>(
            reinterpret_cast<const uint8_t*>(info) + header.biSize);
        bitmap.paletteSize = static_cast<int>(used);
        std::memcpy(bitmap.palette, colors, used * sizeof(RGBQUAD));
    }
    ++g_liveBitmaps;
    if (bits)
        *bits = pixels;
    return static_cast<HBITMAP>(HandleOf(record));
}

HDC WINAPI CreateCompatibleDC(HDC)
{
    if (TestTakeFailure(TEST_FAIL_CREATE_COMPATIBLE_DC))
        return nullptr;
    return NewDc(GDI_DC_MEMORY);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object)
{
    GdiDc* dc = GdiLookupDc(hdc);
    Record* record = Decode(object, HANDLE_BITMAP);
    if (!dc || !record)
        return nullptr;
    if (dc->type != GDI_DC_MEMORY)
        return nullptr;
    GdiBitmap& bitmap = record->bitmap;
    if (!bitmap.stock && bitmap.selectedInto && bitmap.selectedInto != hdc)
        return nullptr;
    HBITMAP previous = dc->bitmap;
    HBITMAP next = static_cast<HBITMAP>(object);
    if (previous == next)
        return previous;
    if (!bitmap.stock)
        bitmap.selectedInto = hdc;
    dc->bitmap = next;
    Deselect(previous);
    return previous;
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    Record* record = Decode(hdc, HANDLE_DC);
    if (!record || record->dc.type != GDI_DC_MEMORY)
        return FALSE;
    HBITMAP held = record->dc.bitmap;
    Free(record);
    --g_liveDcs;
    Deselect(held);
    return TRUE;
}

BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    if (Decode(object, HANDLE_BRUSH))
        return TRUE; // the only brushes are stock ones, which stay
    Record* record = Decode(object, HANDLE_BITMAP);
    if (!record)
        return FALSE;
    if (record->bitmap.stock)
        return TRUE;
    if (record->bitmap.selectedInto)
    {
        record->bitmap.deletePending = true;
        return TRUE;
    }
    DestroyBitmap(record);
    return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index)
{
    EnsureStockObjects();
    return index == BLACK_BRUSH ? g_blackBrush : nullptr;
}

int WINAPI GetStretchBltMode(HDC hdc)
{
    // Nothing sets another mode, so every DC keeps a new DC's.
    return GdiLookupDc(hdc) ? BLACKONWHITE : 0;
}

int WINAPI GetObjectA(HANDLE object, int count, LPVOID buffer)
{
    const GdiBitmap* bitmap = GdiLookupBitmap(object);
    if (!bitmap)
        return 0;
    // Without a buffer the call reports the size it would write, whatever the count.
    if (!buffer)
        return sizeof(BITMAP);
    if (count < static_cast<int>(sizeof(BITMAP)))
        return 0;
    BITMAP info = {};
    info.bmWidth = bitmap->width;
    info.bmHeight = bitmap->height;
    info.bmWidthBytes = bitmap->stock ? 2 : bitmap->stride;
    info.bmPlanes = 1;
    info.bmBitsPixel = static_cast<WORD>(bitmap->bitCount);
    info.bmBits = bitmap->stock ? nullptr : bitmap->bits;
    std::memcpy(buffer, &info, sizeof(info));
    return sizeof(BITMAP);
}

#if BW_LAYER_HOOKS

int TestLiveBitmapCount()
{
    return g_liveBitmaps;
}

int TestLiveDCCount()
{
    return g_liveDcs;
}

#endif
