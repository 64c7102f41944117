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
    DISPLAY_EVENT_RESIZED,   // the client area now has width x height (resized by anyone)
};

struct DisplayEvent
{
    DisplayEventKind kind;
    int x, y, width, height; // the exposed rectangle (EXPOSE) or the new size (RESIZED)
};

// A rectangle of the client area: [left, right) x [top, bottom), in client coordinates.
struct DisplayRect
{
    int left, top, right, bottom;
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
    // Takes one pending event without blocking; false when none is waiting, or when a flood of
    // them has been taken for now and the rest waits for the next call.
    virtual bool PollEvent(DisplayEvent* event) = 0;
    // The way Present reaches the screen now: "MIT-SHM fd", "MIT-SHM id", "XPutImage", "memory",
    // ...
    virtual const char* PresentPath() const = 0;
    // Frames the display reports as shown so far; false when this display cannot tell.
    virtual bool FramesShown(uint64_t* count) const
    {
        (void)count;
        return false;
    }
    // Where FramesShown's count comes from ("presentation", "frame-callbacks", ...); null when
    // FramesShown cannot tell. May change while frames go on; the count then restarts from the
    // new source's own.
    virtual const char* FramesShownSource() const { return nullptr; }
    // The part of the client area the display shows now (empty when nothing of it reaches the
    // screen: off-screen, covered, on no output, not repainted); false when this display cannot
    // tell, and the whole client area counts as shown.
    virtual bool ShownRect(DisplayRect* rect) const
    {
        (void)rect;
        return false;
    }
    // True when other windows cover some of ShownRect's rectangle, so that what is shown is less
    // than it and no rectangle: the rectangle then only bounds it.
    virtual bool ShownCovered() const { return false; }
};

class DisplayBackend
{
public:
    virtual ~DisplayBackend() = default;
    // A client area of exactly width x height; null on failure, after one line on stderr that
    // names the cause.
    virtual DisplayWindow* OpenWindow(int width, int height, const char* title) = 0;
};

// A value from outside (an environment variable, a display name) as a message shows it: anything
// unprintable, a backslash and a quote escaped as \xNN, and cut short, so that the message stays
// one line of bounded length. Null shows as empty.
const size_t DISPLAY_SHOWN_VALUE_SIZE = 128;
void DisplayShownValue(const char* value, char (&shown)[DISPLAY_SHOWN_VALUE_SIZE]);

// The in-memory backend: a 32-bit client buffer per window, for tests and benchmarks.
DisplayBackend* DisplayMemoryBackend();
// The X11 backend (Xlib, MIT-SHM when the server offers it); null when not built in.
DisplayBackend* DisplayX11Backend();
// The Wayland backend (xdg-shell, wl_shm buffers); null when not built in.
DisplayBackend* DisplayWaylandBackend();
// True when a compositor answers at $WAYLAND_DISPLAY; false when none does or Wayland is not
// built in.
bool WaylandDisplayAnswers();
// The backend built in under `name` ("memory", "x11", "wayland"); null for any other name.
DisplayBackend* DisplayBackendNamed(const char* name);
// The name of a backend built in, for messages and reports; null for any other backend.
const char* DisplayBackendName(const DisplayBackend* backend);
// The names DisplayBackendNamed accepts in this build, as "memory|x11|wayland", for usage lines
// and messages.
const char* DisplayBackendNames();

// What the backend choice depends on.
struct DisplayChoiceInput
{
    const char* forced = nullptr;         // BRINDLEWORK_DISPLAY; null or empty: not set
    const char* waylandDisplay = nullptr; // WAYLAND_DISPLAY; null or empty: not set
    bool waylandBuilt = false;
    bool x11Built = false;
    bool (*waylandAnswers)() = nullptr; // asked only when the choice depends on it
};
// The name of the backend new windows take: the one `forced` names exactly (even one not built
// in); else "wayland" when WAYLAND_DISPLAY is set and the compositor answers; else "x11"; else
// "memory". Null when `forced` names no backend.
const char* DisplayChooseBackend(const DisplayChoiceInput& input);
// The backend new windows use: the one given to DisplayUseBackend, else DisplayChooseBackend's
// choice from the environment. A BRINDLEWORK_DISPLAY that names no backend built in gives a
// backend whose OpenWindow fails after one line saying so.
DisplayBackend* DisplayCurrentBackend();
// Makes `backend` the one new windows use (null: back to the default choice).
void DisplayUseBackend(DisplayBackend* backend);
