#include "surface/loader.h"

#include "surface/surface.h"

HINSTANCE g_hInstance = nullptr;

void LoadScaledBitmap(const char* resourceName, Surface** out, int scale)
{
    Surface* temp = new Surface;
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(g_hInstance, resourceName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));

    // Zeroed so a bitmap that failed to load reads as 0 x 0 instead of stack garbage. The count is
    // the real sizeof: a 64-bit BITMAP is 32 bytes and a smaller count makes the call fail.
    BITMAP info = {};
    GetObjectA(bitmap, sizeof(BITMAP), &info);
    const int sw = info.bmWidth;
    const int sh = info.bmHeight;

    Surface* result = new Surface;
    *out = result;
    const int w = sw * scale;
    const int h = sh * scale;
    result->CreateMemory(w, h, nullptr);
    temp->CreateDib(w, h);

    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(source, bitmap);

    // The target DC is new, so its stretch mode is the default: pixel replication, no filtering.
    StretchBlt(temp->OpenDC(), 0, 0, w, h, source, 0, 0, sw, sh, SRCCOPY);
    temp->CloseDC();
    result->Blt(0, 0, w, h, temp, 0, 0, 0);

    SelectObject(source, old);
    DeleteObject(bitmap);
    DeleteDC(source);
    delete temp;
}
