// A bare Xlib window and shared image, with nothing of the project's in between: what the frame
// bounds put, and what reads another program's title.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <string>

struct RawDisplay
{
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;

    RawDisplay() = default;
    RawDisplay(const RawDisplay&) = delete;
    RawDisplay& operator=(const RawDisplay&) = delete;
    ~RawDisplay();

    // Connects; with `makeWindow`, maps a SCREEN_WIDTH x SCREEN_HEIGHT window on a 24-bit
    // TrueColor visual and waits until it is shown. An empty string on success, else why not.
    std::string Open(const std::string& name, bool makeWindow);
};

// A SCREEN_WIDTH x SCREEN_HEIGHT image in a SysV segment the server has attached.
struct RawShmImage
{
    XImage* image = nullptr;
    XShmSegmentInfo segment = {};
    bool hugePages = false; // the segment is backed by huge pages

    RawShmImage() = default;
    RawShmImage(const RawShmImage&) = delete;
    RawShmImage& operator=(const RawShmImage&) = delete;

    // Makes and attaches the image on `raw`'s window; with `wantHugePages`, asks for a
    // SHM_HUGETLB segment first and takes ordinary pages when the system has none to give. An
    // empty string on success, else why not.
    std::string Create(RawDisplay& raw, bool wantHugePages = false);
    // Detaches and frees the image (a round trip); nothing when none was made.
    void Free(RawDisplay& raw);
    // Puts the whole image on `raw`'s window with a completion event.
    void Put(RawDisplay& raw) const;
};

// The pid of the X server behind `display` (the peer of a local connection to it), or 0 when it
// cannot be told; looked up once per name.
int XServerPid(const std::string& display);

// The event type of MIT-SHM completions on `display`.
int RawCompletionType(Display* display);
// Waits for the next completion event of type `completion` (of the put from `segment`, when not
// 0), dropping every other event.
void RawWaitCompletion(Display* display, int completion, ShmSeg segment = 0);
// Fills `image` with the tile pattern.
void FillPattern(XImage* image);
