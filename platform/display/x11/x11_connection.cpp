// The process's one connection to the X server: opened for the first window, closed when the
// last one goes; the visual and atoms every window uses; the error trap and the handler for a
// lost connection.
#include "platform/display/x11/x11_internal.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace
{

X11Connection g_connection;

// Set by TrapErrorHandler while a request whose failure we expect is checked: the first error,
// which names the request that failed (later ones are often its consequences).
int g_trappedErrorCode;

int TrapErrorHandler(Display*, XErrorEvent* error)
{
    if (g_trappedErrorCode == 0)
        g_trappedErrorCode = error->error_code;
    return 0;
}

// The connection to the server is gone (server ended, socket closed): say so and end at once,
// since every later request would fail the same way.
int LostConnectionHandler(Display* display)
{
    const char* name = display ? DisplayString(display) : "";
    std::fprintf(stderr, "brindlework: lost connection to display '%s'\n", name);
    std::fflush(stderr);
    _exit(1);
}

bool ConnectionIsLocal(Display* display)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    return address.ss_family == AF_UNIX;
}

// Pixels go to the server as they are (0x00RRGGBB in 32 bits), so the visual must be 24-bit
// TrueColor with exactly those masks, stored in 32 bits per pixel.
Visual* FindVisual(Display* display, int screen)
{
    bool thirtyTwoBits = false;
    int formatCount = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount))
    {
        for (int i = 0; i < formatCount; ++i)
            if (formats[i].depth == 24 && formats[i].bits_per_pixel == 32)
                thirtyTwoBits = true;
        XFree(formats);
    }
    if (!thirtyTwoBits)
        return nullptr;

    XVisualInfo wanted = {};
    wanted.screen = screen;
    wanted.depth = 24;
    wanted.c_class = TrueColor;
    wanted.red_mask = 0xFF0000;
    wanted.green_mask = 0x00FF00;
    wanted.blue_mask = 0x0000FF;
    int count = 0;
    XVisualInfo* found =
        XGetVisualInfo(display,
                       VisualScreenMask | VisualDepthMask | VisualClassMask | VisualRedMaskMask |
                           VisualGreenMaskMask | VisualBlueMaskMask,
                       &wanted, &count);
    if (!found)
        return nullptr;
    Visual* visual = found[0].visual;
    // The default visual when it qualifies: its colormap is the one everybody already has.
    const VisualID defaultId = XVisualIDFromVisual(DefaultVisual(display, screen));
    for (int i = 0; i < count; ++i)
        if (found[i].visualid == defaultId)
            visual = found[i].visual;
    XFree(found);
    return visual;
}

X11Atoms InternAtoms(Display* display)
{
    // All names in one round trip rather than one each.
    char* names[] = {const_cast<char*>("WM_PROTOCOLS"),      const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("WM_STATE"),          const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("_NET_WM_ICON_NAME"), const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("_NET_WM_PID"),       const_cast<char*>("_MOTIF_WM_HINTS")};
    Atom atoms[sizeof names / sizeof names[0]] = {};
    XInternAtoms(display, names, static_cast<int>(sizeof names / sizeof names[0]), False, atoms);
    return X11Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7]};
}

} // namespace

X11Connection* X11AcquireConnection()
{
    if (g_connection.display)
    {
        ++g_connection.users;
        return &g_connection;
    }

    // A write to a server that has gone away must reach the lost-connection handler rather than
    // end the process silently through SIGPIPE.
    struct sigaction current = {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(LostConnectionHandler);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        const char* name = XDisplayName(nullptr); // what XOpenDisplay(NULL) used: $DISPLAY
        if (!name || !*name)
            std::fprintf(stderr, "brindlework: cannot open display (DISPLAY is not set)\n");
        else
            std::fprintf(stderr, "brindlework: cannot open display '%s'\n", name);
        return nullptr;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = FindVisual(display, screen);
    if (!visual)
    {
        std::fprintf(stderr, "brindlework: display '%s' offers no 24-bit TrueColor visual\n",
                     DisplayString(display));
        XCloseDisplay(display);
        return nullptr;
    }
    g_connection = X11Connection{
        display, screen, visual, 24, ConnectionIsLocal(display), InternAtoms(display), 1};
    return &g_connection;
}

void X11ReleaseConnection(X11Connection* connection)
{
    if (--connection->users > 0)
        return;
    XCloseDisplay(connection->display);
    *connection = X11Connection();
}

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display)
{
    XSync(m_display, False);
    g_trappedErrorCode = 0;
    m_previous = XSetErrorHandler(TrapErrorHandler);
}

int X11ErrorTrap::End()
{
    XSync(m_display, False);
    XSetErrorHandler(m_previous);
    m_previous = nullptr;
    return g_trappedErrorCode;
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (m_previous)
        End();
}
