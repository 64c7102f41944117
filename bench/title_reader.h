// Reads another program's frame rate from its window's title, timed by the X server: a title
// "Brindlework FPS:N" counts the frames since the one before, so the rate over a span is the
// counts' sum over the time between the first title and the last, each taken from the server's
// timestamp on the title's change (not from when this process happened to read it).
#pragma once

#include "bench/raw_x11.h"

#include <string>
#include <sys/types.h>

class TitleReader
{
public:
    // Connects to `display`; an empty string on success, else why not.
    std::string Open(const std::string& display);
    // Looks among the top-level windows for one titled "Brindlework..." and, unless `pid` is 0,
    // owned by process `pid` (its _NET_WM_PID), and watches its title changes from then on; true
    // once such a window is found.
    bool Find(pid_t pid);
    // The window watched, or 0.
    Window Watched() const { return m_window; }
    // The process that owns the watched window by its _NET_WM_PID, or 0 when it names none.
    pid_t Owner() const { return m_owner; }
    // Waits until `deadline` (Now()) for the next change of the title to a frame-rate title; its
    // count, and the server's time of the change in seconds.
    bool NextTitle(double deadline, long* count, double* when);
    // Drops the next frame-rate title (its span covers whatever came before), then reads titles
    // for `seconds`: frames per second over the span they cover; <= 0 when no span was read.
    double Rate(double seconds);
    // Asks the watched window to close as a window manager would (WM_DELETE_WINDOW).
    void Close();
    // Forgets the watched window.
    void Forget() { m_window = 0, m_owner = 0; }
    // The connection, or null.
    Display* Connection() const { return m_raw.display; }

private:
    RawDisplay m_raw;
    Window m_window = 0;
    pid_t m_owner = 0;
};
