// Hooks into the Wayland backend for its own tests and benchmarks, declared without the Wayland
// headers.
#pragma once

#include "platform/display/display.h"

#include <cstdint>

// Who draws the window's frame.
enum WaylandDecorations
{
    WAYLAND_DECORATIONS_AUTO,     // the backend's own choice (only as a request)
    WAYLAND_DECORATIONS_SERVER,   // the compositor, asked through xdg-decoration
    WAYLAND_DECORATIONS_LIBDECOR, // libdecor, drawn by the client
    WAYLAND_DECORATIONS_NONE,     // nobody: a bare toplevel
};

// Makes the windows opened from now on take `decorations` where they can (AUTO: the usual
// choice). SERVER without xdg-decoration, or LIBDECOR without libdecor, falls back as AUTO would.
void WaylandDisplayForceDecorations(WaylandDecorations decorations);
// Who draws the frame of `window` (made by DisplayWaylandBackend).
WaylandDecorations WaylandDisplayDecorationsOf(const DisplayWindow* window);
// Frames `window` committed to the compositor (those shown: DisplayWindow::FramesShown).
uint64_t WaylandDisplayCommits(const DisplayWindow* window);
// The buffers the window's pool holds now.
int WaylandDisplayBufferCount(const DisplayWindow* window);
// The buffer scale of `window`'s surface: that of the output it is on (1 where the compositor
// offers fractional scales, which a viewport carries).
int WaylandDisplayBufferScale(const DisplayWindow* window);
// The size of `window`'s surface in the compositor's units: the client area over the scale.
void WaylandDisplaySurfaceSize(const DisplayWindow* window, int* width, int* height);
// With `paced` false, `window` commits every frame it is given instead of waiting for the
// compositor's frame callback (the pace of old, for benchmarks to compare against and for tests
// that need the compositor to hold every buffer).
void WaylandDisplayPaceCommits(DisplayWindow* window, bool paced);
// Makes the next window's shared-memory pool one the compositor cannot map (a pipe), so it
// refuses it; one shot.
void WaylandDisplayRefuseNextPool();
// Makes the next Present of `window` break the protocol (a buffer with an impossible stride), so
// the compositor ends the connection with an error; one shot.
void WaylandDisplayBreakNextPresent(DisplayWindow* window);
