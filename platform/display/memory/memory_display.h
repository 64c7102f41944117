// The in-memory backend's extras for the layer's test hooks: what a display server would show,
// and events queued as a user or window manager would cause them.
#pragma once

#include "platform/display/display.h"

#include <cstddef>

struct MemoryDisplayState
{
    const char* title; // valid until the window's next SetTitle or its end
    DisplayShow show;
    int width;
    int height;
    unsigned presents; // successful Present calls so far
};

// Queues an event for the window's PollEvent; false when `window` is not an in-memory window or
// its queue is full.
bool MemoryDisplayQueueEvent(DisplayWindow* window, const DisplayEvent& event);
// The window's state as the backend holds it; false when `window` is not an in-memory window.
bool MemoryDisplayGetState(DisplayWindow* window, MemoryDisplayState* state);
