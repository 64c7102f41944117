// Hooks into the X11 backend for its own tests and benchmarks. Declared without Xlib, so a test
// can use them without seeing the X headers.
#pragma once

#include "platform/display/display.h"
#include "platform/display/x11/flip_chooser.h"

// True when `window` (made by DisplayX11Backend) presents through MIT-SHM, false when it uses
// XPutImage.
bool X11DisplayUsesShm(const DisplayWindow* window);
// The X window id of `window` (made by DisplayX11Backend), for tools such as xdotool and xprop.
unsigned long X11DisplayWindowId(const DisplayWindow* window);
// True when `window` (made by DisplayX11Backend) learns that the server has read a shared image
// from a marker in shared memory; false when it waits for completion events (or has no MIT-SHM).
bool X11DisplayUsesMarker(const DisplayWindow* window);
// Makes `window` read its marker from memory the server never writes, as if the server's shared
// pixmaps were not the memory the client sees; the window must find out and go over to
// completion events.
void X11DisplayFreezeMarker(DisplayWindow* window);
// Makes the next window's MIT-SHM attach name a segment the server cannot attach, so the server
// refuses it and that window falls back to XPutImage; one shot.
void X11DisplayRefuseNextShmAttach();

// Fixes the row copy of `window` (made by DisplayX11Backend); X11_FLIP_AUTO goes back to timing.
void X11DisplaySetFlip(DisplayWindow* window, X11Flip flip);
// The row copy `window` uses now (the forced one, or the one the timing chose last).
X11Flip X11DisplayFlip(const DisplayWindow* window);
