// GDI subset: DIB sections, memory and window drawing contexts, object selection, pixel copies.
#pragma once

#include "types.h"

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020
#define OBJ_BITMAP 7

#define BLACK_BRUSH 4

// The stretch mode of every DC (a new DC's default).
#define BLACKONWHITE 1

#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// What GetClipBox says of the region it bounds.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// Makes a DIB section: 32 bpp BI_RGB or 8 bpp with a palette; null handle and *bits null on any
// bad size (width or height 0, negative width, an image of 4 GiB or more); pixels start zeroed.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                HANDLE section, DWORD offset);
// Makes a memory DC holding the 1 x 1 monochrome stock bitmap; null on failure.
HDC WINAPI CreateCompatibleDC(HDC hdc);
// Selects a bitmap into a memory DC and returns the one it replaces; null on a bad DC or object,
// or when the bitmap is already selected into another DC.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
// Deletes a memory DC (its selected bitmap stays alive); FALSE for a handle that is not one.
BOOL WINAPI DeleteDC(HDC hdc);
// Deletes a bitmap that is not selected anywhere and frees its pixels; stock objects are kept.
BOOL WINAPI DeleteObject(HGDIOBJ object);
// Returns a stock object (BLACK_BRUSH); null for an unknown index.
HGDIOBJ WINAPI GetStockObject(int index);
// SRCCOPY between DCs: clips silently to both bitmaps, copies 32-bit pixels exactly, handles
// overlap within one bitmap; FALSE for a null or bad DC or an unsupported raster operation.
BOOL WINAPI BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
// SRCCOPY with scaling by pixel replication; palette indices become 0x00RRGGBB. Enlargement and
// same size are exact; shrinking picks the nearest source pixel and is not otherwise supported.
BOOL WINAPI StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop);
// The DC's stretch mode: BLACKONWHITE for a new DC; 0 for a bad DC.
int WINAPI GetStretchBltMode(HDC hdc);
// Fills a BITMAP for a bitmap handle; returns the bytes written, 0 (writing nothing) when
// `count` is smaller than sizeof(BITMAP) or the handle is bad.
int WINAPI GetObjectA(HANDLE object, int count, LPVOID buffer);
// The smallest rectangle around what a DC can draw on now, in its own coordinates: for a window
// DC, the part of the client area the display shows (nothing of a minimised window, only the
// on-screen part of one partly off the screen). NULLREGION when that is empty, COMPLEXREGION when
// other windows cover some of the rectangle, else SIMPLEREGION; ERROR for a bad DC or rectangle.
int WINAPI GetClipBox(HDC hdc, LPRECT rect);
