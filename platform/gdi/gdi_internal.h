// What the rest of the layer asks of GDI: DCs that draw onto a window's client area.
#pragma once

#include "platform/win32.h"

class DisplayWindow;

// The screen DC that GetDC(NULL) hands out; it never needs deleting.
HDC GdiScreenDC();
// A DC for a width x height client area shown through `window`; reuses freed DC records, so the
// steady state allocates nothing. Null when no record can be had.
HDC GdiCreateWindowDC(DisplayWindow* window, int width, int height);
// Ends a DC made by GdiCreateWindowDC for `window` (null: for a window since gone, whose DCs
// GdiForgetWindow made inert); FALSE for any other handle.
BOOL GdiReleaseWindowDC(HDC hdc, DisplayWindow* window);
// Makes every DC still open on `window` inert (copies to it fail) before the window goes away.
void GdiForgetWindow(DisplayWindow* window);
