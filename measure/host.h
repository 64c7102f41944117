// What the measuring command asks of the system beyond the program's own calls: the choice of
// display, the way frames reach the screen, and a description of the machine. Natively these come
// from the layer (platform/native_display.h); on Windows from the system.
#pragma once

#include "measure/report.h"
#include "platform/win32.h"

#include <cstdint>

// The names --display accepts ("memory|x11"); null where there is no choice (Windows).
const char* HostDisplayNames();
// Makes new windows open on the display called `name`; false for a name not in HostDisplayNames.
bool HostUseDisplay(const char* name);
// How the frames of `hwnd` reach the screen: "MIT-SHM fd", "XPutImage", "memory", "GDI", ...
const char* HostPresentPath(HWND hwnd);
// The frames the display reports as shown for `hwnd`; false when it cannot tell.
bool HostFramesShown(HWND hwnd, uint64_t* count);
// Where HostFramesShown's count comes from ("presentation", "frame-callbacks"); null when it
// cannot tell.
const char* HostFramesShownSource(HWND hwnd);
// Fills in the machine's fields of `result`: logical CPUs, the OS, the display and its name.
void HostDescribe(MeasureResult* result);
