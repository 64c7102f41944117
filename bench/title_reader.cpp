/*
 * Finds a top-level X window by the start of its title and its process id, then follows its title
 * changes to work out a frame rate. Open has to succeed first, since the other calls that talk to
 * the server use its connection unchecked. Find stores the window and subscribes to its events,
 * NextTitle turns those events into counts and server times, and Rate sums them. The window stays
 * set after Close until Forget clears it.
 */
#include "bench/title_reader.h"

#include "bench/frame_bench.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>

// A connection already held is kept: a second call reports success without looking at `display`.
std::string TitleReader::Open(const std::string& display)
{
    if (m_raw.display)
        return "";
    return m_raw.Open(display, false);
}

bool TitleReader::Find(pid_t pid)
{
    Display* d = m_raw.display;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count))
        return false;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    // Stops at the first match. A window still set from an earlier Find also keeps the loop from
    // running, so Forget has to come before a search for another.
    for (unsigned i = 0; i < count && !m_window; ++i)
    {
        char* name = nullptr;
        if (!XFetchName(d, children[i], &name) || !name)
            continue;
        const bool named = std::strncmp(name, "Brindlework", 11) == 0;
        XFree(name);
        if (!named)
            continue;
        pid_t owner = 0;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the read
        // through unsigned long.
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1 && format == 32)
            owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        if (pid != 0 && owner != pid)
            continue;
        m_window = children[i];
        m_owner = owner;
    }
    if (children)
        XFree(children);
    if (!m_window)
        return false;
    // Without PropertyChangeMask the server would send no title changes and NextTitle would just
    // run to its deadline.
    XSelectInput(d, m_window, PropertyChangeMask | StructureNotifyMask);
    XSync(d, False);
    return true;
}

bool TitleReader::NextTitle(double deadline, long* count, double* when)
{
    Display* d = m_raw.display;
    while (Now() < deadline)
    {
        // Drains Xlib's own queue before polling: events already read off the socket would not
        // wake poll.
        while (XPending(d))
        {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != PropertyNotify || event.xproperty.window != m_window ||
                event.xproperty.atom != XA_WM_NAME)
                continue;
            char* name = nullptr;
            if (!XFetchName(d, m_window, &name) || !name)
                continue;
            const char* fps = std::strstr(name, "FPS:");
            const bool ok = fps != nullptr;
            // Skips the four characters of "FPS:", so "FPS:60" gives 60.
            if (ok)
                *count = std::strtol(fps + 4, nullptr, 10);
            XFree(name);
            if (ok)
            {
                *when = static_cast<double>(event.xproperty.time) / 1000.0;
                return true;
            }
        }
        pollfd fd = {ConnectionNumber(d), POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is checked again even when the server
        // stays silent.
        poll(&fd, 1, 100);
    }
    return false;
}

double TitleReader::Rate(double seconds)
{
    long count = 0;
    double first = 0;
    if (!NextTitle(Now() + 5, &count, &first))
        return -1;
    // With titles at 10.0 s, 11.0 s (60) and 12.0 s (58), the first sets the start and the rate is
    // 118 / 2.0 = 59.
    long frames = 0;
    double last = first;
    const double end = Now() + seconds;
    double when = 0;
    // The wait is 5 s from each call, not until `end`: a title that arrives late still counts,
    // with its full span. A silent window ends the loop early.
    while (Now() < end && NextTitle(Now() + 5, &count, &when))
    {
        frames += count;
        last = when;
    }
    return last > first ? static_cast<double>(frames) / (last - first) : -1;
}

void TitleReader::Close()
{
    if (!m_window)
        return;
    Display* d = m_raw.display;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(d, m_window, False, NoEventMask, &event);
    XSync(d, False);
}
