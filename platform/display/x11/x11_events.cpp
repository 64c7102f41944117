// An X11 window's events: taking its own from the connection the windows share, turning them into
// display events, and following the window manager's iconify and restore.
#include "platform/display/x11/x11_internal.h"

#include <X11/keysym.h>

namespace
{

// ICCCM WM_STATE values.
const long WM_STATE_NORMAL = 1;
const long WM_STATE_ICONIC = 3;

// The most events one PollEvent call takes before it returns, so that a flood from another
// client (property writes, configure requests) delays a frame instead of stopping the drawing.
const int EVENT_BATCH = 1024;

// The events of the window whose id `argument` carries; every event for a window names it in the
// place of XAnyEvent's window (a completion's drawable, a map's event window). A keyboard mapping
// change names none and concerns every window, so any window takes it.
Bool IsForWindow(Display*, XEvent* event, XPointer argument)
{
    const Window window = *reinterpret_cast<const Window*>(argument);
    return event->type == MappingNotify || event->xany.window == window ? True : False;
}

} // namespace

bool X11Window::PollEvent(DisplayEvent* event)
{
    // Reads what has arrived without blocking; other windows' events stay queued for them.
    // A WM_STATE change is read once the events at hand are through (or a batch of them): one
    // round trip however many changes came, and the state read is the latest.
    XEvent next;
    for (int taken = 0; taken < EVENT_BATCH && XCheckIfEvent(m_display, &next, IsForWindow,
                                                             reinterpret_cast<XPointer>(&m_window));
         ++taken)
    {
        if (m_presenter->TakeEvent(next))
            continue;
        if (Translate(next, event))
            return true;
    }
    if (m_wmStateChanged)
    {
        m_wmStateChanged = false;
        return FollowWmState(event);
    }
    return false;
}

void X11Window::DropQueuedEvents()
{
    // After the round trip the server has sent everything about the destroyed window.
    XSync(m_display, False);
    XEvent event;
    while (XCheckIfEvent(m_display, &event, IsForWindow, reinterpret_cast<XPointer>(&m_window)))
    {
    }
}

long X11Window::ReadWmState()
{
    const Atom wmState = m_connection->atoms.wmState;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(m_display, m_window, wmState, 0, 2, False, wmState, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count >= 1)
        state = reinterpret_cast<long*>(data)[0];
    if (data)
        XFree(data);
    return state;
}

bool X11Window::FollowWmState(DisplayEvent* out)
{
    const long state = ReadWmState();
    if (state == WM_STATE_ICONIC)
        return SetIconified(true, out);
    if (state == WM_STATE_NORMAL)
        return SetIconified(false, out);
    return false; // withdrawn, or no state yet
}

bool X11Window::SetIconified(bool iconified, DisplayEvent* out)
{
    if (iconified == m_iconified)
        return false;
    m_iconified = iconified;
    *out = DisplayEvent();
    out->kind = iconified ? DISPLAY_EVENT_ICONIFIED : DISPLAY_EVENT_RESTORED;
    return true;
}

bool X11Window::Translate(const XEvent& event, DisplayEvent* out)
{
    const X11Atoms& atoms = m_connection->atoms;
    switch (event.type)
    {
    case ClientMessage:
        if (event.xclient.message_type == atoms.wmProtocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == atoms.wmDeleteWindow)
        {
            *out = DisplayEvent();
            out->kind = DISPLAY_EVENT_CLOSE;
            return true;
        }
        return false;
    case Expose:
        *out = DisplayEvent();
        out->kind = DISPLAY_EVENT_EXPOSE;
        out->x = event.xexpose.x;
        out->y = event.xexpose.y;
        out->width = event.xexpose.width;
        out->height = event.xexpose.height;
        return true;
    case KeyPress:
    {
        // Reaches us only when no window manager took Alt+F4 for itself.
        XKeyEvent key = event.xkey;
        if ((key.state & Mod1Mask) && XLookupKeysym(&key, 0) == XK_F4)
        {
            *out = DisplayEvent();
            out->kind = DISPLAY_EVENT_ALT_F4;
            return true;
        }
        return false;
    }
    case PropertyNotify:
        if (event.xproperty.atom != atoms.wmState || event.xproperty.state != PropertyNewValue)
            return false;
        m_wmStateSeen = true;
        m_wmStateChanged = true;
        return false;
    case UnmapNotify:
    case MapNotify:
        // Another client can send these with XSendEvent (a withdrawal is announced so); only the
        // server's own say what happened to the window.
        if (event.xany.send_event)
            return false;
        m_mapped = event.type == MapNotify;
        if (m_mapped)
            m_mapAsked = false;
        else // mapped again, the server says anew how much of it is in view
            m_visibility = VISIBILITY_UNKNOWN;
        // ICCCM 4.1.4: a managed window is unmapped when it goes iconic and mapped when it comes
        // back. With a window manager that reports WM_STATE, the state itself decides (it tells
        // an iconify from a withdrawal).
        if (m_wmStateSeen)
        {
            m_wmStateChanged = true;
            return false;
        }
        // With none, an unmap we did not ask for is an iconify.
        if (event.type == UnmapNotify)
            return !m_selfHidden && SetIconified(true, out);
        return SetIconified(false, out);
    case VisibilityNotify:
        if (!event.xany.send_event)
            m_visibility = event.xvisibility.state;
        return false;
    case ConfigureNotify:
        // A window manager sends its own ConfigureNotify after moving the frame (ICCCM 4.1.5),
        // and any client can send one; the size is taken from the server's alone.
        if (event.xany.send_event ||
            (event.xconfigure.width == m_clientWidth && event.xconfigure.height == m_clientHeight))
            return false;
        m_clientWidth = event.xconfigure.width;
        m_clientHeight = event.xconfigure.height;
        *out = DisplayEvent();
        out->kind = DISPLAY_EVENT_RESIZED;
        out->width = m_clientWidth;
        out->height = m_clientHeight;
        return true;
    case DestroyNotify:
        // The program destroys its windows only in ~X11Window, which reads no events after. One
        // sent by another client (XSendEvent) is a forgery: the window is still there.
        if (event.xdestroywindow.window == m_window && !event.xany.send_event)
            X11WindowLost(m_display, m_window);
        return false;
    case MappingNotify:
        XRefreshKeyboardMapping(const_cast<XMappingEvent*>(&event.xmapping));
        return false;
    default:
        return false;
    }
}
