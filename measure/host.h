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
// The names --present accepts ("auto|shm-fd|shm-id|put|wayland"; "auto" alone on Windows).
const char* HostPresentNames();
// Makes new windows present the way called `name` (one of HostPresentNames), a window whose display
// cannot failing; false when this build cannot present that way at all.
bool HostUsePresent(const char* name);
// True when the path a window presents through (HostPresentPath) is the one `name` asked for.
bool HostPresentMatches(const char* name, const char* path);
// Makes SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl+C, Ctrl+Break and closing the console) call
// `stop` with the signal's number instead of ending the process.
void HostCatchStopSignals(void (*stop)(int signal));
// How the frames of `hwnd` reach the screen: "MIT-SHM fd", "XPutImage", "memory", "GDI", ...
const char* HostPresentPath(HWND hwnd);
// The frames the display reports as shown for `hwnd`; false when it cannot tell.
bool HostFramesShown(HWND hwnd, uint64_t* count);
// Where HostFramesShown's count comes from ("presentation", "frame-callbacks"); null when it
// cannot tell.
const char* HostFramesShownSource(HWND hwnd);
// Fills in the machine's fields of `result`: logical CPUs, the OS, the display and its name.
void HostDescribe(MeasureResult* result);
