// The seam between the window layer and a display backend. A backend makes one DisplayWindow per
// top-level window; the window layer never sees what stands behind it (memory, X11, ...).
#pragma once

#include <cstddef>
#include <cstdint>

enum DisplayEventKind
{
    DISPLAY_EVENT_CLOSE,     // the user asked to close the window (close button, WM_DELETE_WINDOW)
    DISPLAY_EVENT_EXPOSE,    // part of the client area must be drawn again
    DISPLAY_EVENT_ALT_F4,    // Alt+F4 reached the window rather than a window manager
    DISPLAY_EVENT_ICONIFIED, // the window was minimised
    DISPLAY_EVENT_RESTORED,  // the window was shown again after being minimised
};

struct DisplayEvent
{
    DisplayEventKind kind;
    int x, y, width, height; // the exposed rectangle, for DISPLAY_EVENT_EXPOSE
};

// Show states a window can be put in.
enum DisplayShow
{
    DISPLAY_SHOW_NORMAL,
    DISPLAY_SHOW_MINIMISED,
    DISPLAY_SHOW_HIDDEN,
};

class DisplayWindow
{
public:
    virtual ~DisplayWindow() = default;
    // Sets the caption text (the layer's titles are plain ASCII/Latin-1).
    virtual void SetTitle(const char* title) = 0;
    // Maps, iconifies or hides the window.
    virtual void SetShow(DisplayShow show) = 0;
    // Copies a w x h block of 0x00RRGGBB pixels to (x, y) of the client area. `firstRow` is the top
    // row of the block and `stride` the byte step to the next row down (negative for bottom-up
    // storage). The caller has clipped the block to the client area. Returns false on failure.
    virtual bool Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) = 0;
    // Reads a clipped w x h block of the client area back into rows laid out as for Present.
    virtual bool Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride) = 0;
    // Takes one pending event without blocking; false when none is waiting.
    virtual bool PollEvent(DisplayEvent* event) = 0;
    // The way Present reaches the screen now: "MIT-SHM", "XPutImage", "memory", ...
    virtual const char* PresentPath() const = 0;
    // Frames the display reports as shown so far; false when this display cannot tell.
    virtual bool FramesShown(uint64_t* count) const
    {
        (void)count;
        return false;
    }
};

class DisplayBackend
{
public:
    virtual ~DisplayBackend() = default;
    // A client area of exactly width x height; null on failure, after one line on stderr that
    // names the cause.
    virtual DisplayWindow* OpenWindow(int width, int height, const char* title) = 0;
};

// The in-memory backend: a 32-bit client buffer per window, for tests and benchmarks.
DisplayBackend* DisplayMemoryBackend();
// The X11 backend (Xlib, MIT-SHM when the server offers it); null when not built in.
DisplayBackend* DisplayX11Backend();
// The backend built in under `name` ("memory", "x11"); null for any other name.
DisplayBackend* DisplayBackendNamed(const char* name);
// The name of a backend built in, for messages and reports; null for any other backend.
const char* DisplayBackendName(const DisplayBackend* backend);
// The names DisplayBackendNamed accepts, as "memory|x11", for usage lines and messages.
const char* DisplayBackendNames();
// The backend new windows use: the one chosen through DisplayUseBackend, else the one
// BRINDLEWORK_DISPLAY names, else X11 (memory when X11 is not built in).
DisplayBackend* DisplayCurrentBackend();
// Makes `backend` the one new windows use (null: back to the default choice).
void DisplayUseBackend(DisplayBackend* backend);
