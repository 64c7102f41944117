#include "platform/display/display.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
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

namespace
{

// True when the window that `display` shows is in view: shown and not minimised.
bool InView(const DisplayWindow* display)
{
    const UserWindow* window = UserWindows().Find([display](const UserWindow& candidate)
                                                  { return candidate.display == display; });
    return window && window->visible && !window->iconic;
}

} // namespace

int WINAPI GetClipBox(HDC hdc, LPRECT rect)
{
    const GdiDc* dc = GdiLookupDc(hdc);
    if (!dc || !rect)
        return ERROR;
    RECT box = {0, 0, dc->width, dc->height};
    bool covered = false;
    if (dc->type == GDI_DC_MEMORY)
    {
        const GdiBitmap* bitmap = GdiDcBitmap(dc);
        box = RECT{0, 0, bitmap ? bitmap->width : 0, bitmap ? bitmap->height : 0};
    }
    else if (dc->type == GDI_DC_WINDOW)
    {
        // A display that cannot tell shows the whole client area, as far as anyone can know.
        DisplayRect shown;
        if (!dc->window || !InView(dc->window))
            box = RECT{0, 0, 0, 0};
        else if (dc->window->ShownRect(&shown))
        {
            const RECT part = {shown.left, shown.top, shown.right, shown.bottom};
            IntersectRect(&box, &box, &part);
            covered = dc->window->ShownCovered();
        }
    }
    *rect = box;
    if (box.right <= box.left || box.bottom <= box.top)
    {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    return covered ? COMPLEXREGION : SIMPLEREGION;
}
