// What the native layer tells a measuring command about its display beyond the Win32 calls: which
// backend windows open on, and how a window's frames reach the screen. Native builds only; the
// real system has no such layer.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// Makes new windows open on the display backend called `name`; false, changing nothing, for a
// name this build does not have.
bool NativeUseDisplay(const char* name);
// Makes the X11 windows opened from now on present by the path called `name`: "auto" (the
// default: the fastest the server takes), "shm-fd", "shm-id" or "put" exactly, a window whose
// server cannot give that path failing after one line. False, changing nothing, for another name
// or, in a build without X11, any but "auto".
bool NativeUsePresentPath(const char* name);
// The names NativeUseDisplay accepts, as "memory|x11".
const char* NativeDisplayNames();
// The name of the backend new windows open on ("x11", "memory").
const char* NativeDisplayName();
// How the frames of `hwnd` reach the screen ("MIT-SHM fd", "MIT-SHM id", "XPutImage", "memory");
// null for a handle that is not a live window.
const char* NativePresentPath(HWND hwnd);
// The frames the display reports as shown for `hwnd`; false when it cannot tell or for a handle
// that is not a live window.
bool NativeFramesShown(HWND hwnd, uint64_t* count);
// Where NativeFramesShown's count comes from ("presentation", "frame-callbacks"); null when it
// cannot tell or for a handle that is not a live window.
const char* NativeFramesShownSource(HWND hwnd);
