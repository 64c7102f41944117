// Hooks into the X11 backend for its own tests and benchmarks. Declared without Xlib, so a test
// can use them without seeing the X headers.
#pragma once

#include "pixels/row_copy.h"
#include "platform/display/display.h"

// Makes the windows opened from now on present by the path called `name`: "auto" (as
// BRINDLEWORK_X11_SHM says, falling back to what the server can take), "shm-fd", "shm-id" or
// "put" (that path exactly: a window the server cannot give it to fails after one line). False,
// changing nothing, for any other name. NativeUsePresentPath calls this.
bool X11DisplayUsePresentPath(const char* name);

// Each of the following takes a window made by DisplayX11Backend.

// True when `window` presents through MIT-SHM, false when it uses XPutImage.
bool X11DisplayUsesShm(const DisplayWindow* window);
// The X window id of `window`, for tools such as xdotool and xprop.
unsigned long X11DisplayWindowId(const DisplayWindow* window);
// A round trip on the connection of `window`: every event the server sent it before is queued
// when this returns, so a PollEvent that then finds nothing shows that nothing came.
void X11DisplaySync(DisplayWindow* window);
// The requests made on the connection of `window` so far: the difference over some calls is what
// they cost in requests (a round trip is one request and its reply).
unsigned long X11DisplayRequestsMade(const DisplayWindow* window);
// Makes `window` copy into its shared images with `store` from now on instead of timing both
// kinds; nothing on XPutImage.
void X11DisplayForceRowStore(DisplayWindow* window, RowStore store);
// Makes the next window's MIT-SHM attach name a segment the server cannot attach, so the server
// refuses it and that window falls back to XPutImage; one shot.
void X11DisplayRefuseNextShmAttach();
// Makes the connections opened from now on take a TrueColor visual of `depth` that the screen
// offers beside its default one, as if it were the default (32: the ARGB visual of a compositing
// desktop, which Xvfb has but cannot make its default); 0 goes back to the default visual.
void X11DisplayTakeVisualOfDepth(int depth);
