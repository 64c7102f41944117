#include "platform/gdi/gdi_internal.h"
#include "platform/user/user_internal.h"

#include <cstring>

HDC WINAPI GetDC(HWND hwnd)
{
    if (!hwnd)
        return GdiScreenDC();
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window)
        return nullptr;
    // The whole client area, minimised or not: copies to it go on while the window is an icon.
    return GdiCreateWindowDC(window->display, window->width, window->height);
}

int WINAPI ReleaseDC(HWND hwnd, HDC hdc)
{
    if (!hwnd)
        return hdc == GdiScreenDC() ? 1 : 0;
    // A DC outlives its window only as an inert record, which is still the caller's to release.
    UserWindow* window = UserLookupWindow(hwnd);
    return GdiReleaseWindowDC(hdc, window ? window->display : nullptr) ? 1 : 0;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window || !paint)
        return nullptr;
    HDC hdc = GdiCreateWindowDC(window->display, window->width, window->height);
    if (!hdc)
        return nullptr;
    std::memset(paint, 0, sizeof(*paint));
    paint->hdc = hdc;
    paint->fErase = window->erasePending ? TRUE : FALSE;
    if (window->updatePending)
        paint->rcPaint = window->update;
    // Validated here rather than in EndPaint, as the system does: what is invalidated while
    // painting asks for another WM_PAINT.
    window->updatePending = false;
    window->erasePending = false;
    return hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}
