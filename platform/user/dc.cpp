#include "platform/gdi/gdi_internal.h"

// Window DCs come with the window layer; until a window exists only the screen DC is handed out.
HDC WINAPI GetDC(HWND hwnd)
{
    return hwnd ? nullptr : GdiScreenDC();
}

int WINAPI ReleaseDC(HWND hwnd, HDC hdc)
{
    return !hwnd && hdc == GdiScreenDC() ? 1 : 0;
}
