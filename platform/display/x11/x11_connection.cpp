// The process's one connection to the X server: opened for the first window, closed when the
// last one goes; the visual and atoms every window uses; the error trap, and the handlers for an
// X error and a lost connection.
#include "platform/display/x11/x11_internal.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// How long the first round trips to a server may take: one that accepted the connection and then
// never answers would otherwise hold the program for ever before its first window.
const unsigned ANSWER_WITHIN_S = 5;

X11Connection g_connection;

// What the timer's handler writes, made before the timer starts.
char g_silenceMessage[DISPLAY_SHOWN_VALUE_SIZE + 96];
size_t g_silenceLength;

// The windows of this process that are alive (see X11NoteWindow).
std::vector<Window> g_windows;

// The depth of the visual X11TakeVisualOfDepth asked for; 0: the default visual.
int g_visualDepth;

// Set by TrapErrorHandler while a request whose failure we expect is checked: the first error,
// which names the request that failed (later ones are often its consequences).
int g_trappedErrorCode;

// `name` as a message shows it: escaped and cut short (DisplayShownValue), in one buffer that the
// next call reuses.
const char* Shown(const char* name)
{
    static char shown[DISPLAY_SHOWN_VALUE_SIZE];
    DisplayShownValue(name, shown);
    return shown;
}

int TrapErrorHandler(Display*, XErrorEvent* error)
{
    if (g_trappedErrorCode == 0)
        g_trappedErrorCode = error->error_code;
    return 0;
}

// An error outside a trap: a request the program made has failed, and the server has dropped it.
// Xlib's own handler would print its multi-line report and exit; the program says in one line
// what happened instead. A window of ours that is named by the error is one another client has
// destroyed (the program never uses a window after destroying it itself).
int ProgramErrorHandler(Display* display, XErrorEvent* error)
{
    const Window window = static_cast<Window>(error->resourceid);
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        std::find(g_windows.begin(), g_windows.end(), window) != g_windows.end())
        X11WindowLost(display, window);
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "brindlework: display '%s' refused a request (%s, request %d.%d)\n",
                 X11ShownDisplayName(display), text, error->request_code, error->minor_code);
    std::fflush(stderr);
    _exit(1);
}

// The connection to the server is gone (server ended, socket closed): say so and end at once,
// since every later request would fail the same way.
int LostConnectionHandler(Display* display)
{
    std::fprintf(stderr, "brindlework: lost connection to display '%s'\n",
                 display ? X11ShownDisplayName(display) : "");
    std::fflush(stderr);
    _exit(1);
}

void ServerSilentHandler(int)
{
    ssize_t written = write(STDERR_FILENO, g_silenceMessage, g_silenceLength);
    (void)written;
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

// The bits a pixel of `depth` takes in the server's images; 0 when it has no such depth.
int BitsPerPixel(Display* display, int depth)
{
    int bits = 0, count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count))
    {
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == depth)
                bits = formats[i].bits_per_pixel;
        XFree(formats);
    }
    return bits;
}

// The pixel format of `info` when it is a TrueColor visual the presenters can fill.
bool UsableVisual(Display* display, const XVisualInfo& info, PixelFormat* format)
{
    return info.c_class == TrueColor &&
           PixelFormatFromMasks(info.depth, BitsPerPixel(display, info.depth),
                                static_cast<uint32_t>(info.red_mask),
                                static_cast<uint32_t>(info.green_mask),
                                static_cast<uint32_t>(info.blue_mask), format);
}

const char* VisualClassName(int visualClass)
{
    switch (visualClass)
    {
    case StaticGray:
        return "StaticGray";
    case GrayScale:
        return "GrayScale";
    case StaticColor:
        return "StaticColor";
    case PseudoColor:
        return "PseudoColor";
    case TrueColor:
        return "TrueColor";
    case DirectColor:
        return "DirectColor";
    }
    return "unknown";
}

// The visual the windows use: the screen's default one when it is TrueColor of a depth the
// presenters convert to (its colormap is the one everybody already has, and a window manager
// draws its frame in it), else another TrueColor visual the screen offers that they convert to.
// Null after one line on stderr naming the default visual.
Visual* ChooseVisual(Display* display, int screen, int* depth, PixelFormat* format)
{
    XVisualInfo wanted = {};
    wanted.screen = screen;
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualScreenMask | VisualIDMask, &wanted, &count);
    if (!found)
    {
        std::fprintf(stderr, "brindlework: display '%s' describes no default visual\n",
                     X11ShownDisplayName(display));
        return nullptr;
    }
    XVisualInfo defaultInfo = found[0];
    XFree(found);
    if (g_visualDepth != 0)
    {
        // The test hook: the first usable TrueColor visual of that depth stands in for the default.
        wanted.depth = g_visualDepth;
        wanted.c_class = TrueColor;
        found = XGetVisualInfo(display, VisualScreenMask | VisualDepthMask | VisualClassMask,
                               &wanted, &count);
        for (int i = 0; found && i < count; ++i)
            if (UsableVisual(display, found[i], format))
            {
                defaultInfo = found[i];
                break;
            }
        if (found)
            XFree(found);
    }
    if (UsableVisual(display, defaultInfo, format))
    {
        *depth = defaultInfo.depth;
        return defaultInfo.visual;
    }

    // Any TrueColor visual the screen offers: one of the default depth first (the screen's own
    // pixels, no conversion in the server's copy to it), then 0x00RRGGBB at 24 bits (frames go in
    // as they are), then any other the presenters fill.
    wanted.c_class = TrueColor;
    found = XGetVisualInfo(display, VisualScreenMask | VisualClassMask, &wanted, &count);
    Visual* visual = nullptr;
    for (int pass = 0; pass < 3 && !visual; ++pass)
        for (int i = 0; found && i < count && !visual; ++i)
        {
            PixelFormat candidate;
            if (!UsableVisual(display, found[i], &candidate))
                continue;
            const bool take = pass == 0   ? found[i].depth == defaultInfo.depth
                              : pass == 1 ? found[i].depth == 24 && PixelFormatIsXrgb(candidate)
                                          : true;
            if (take)
            {
                visual = found[i].visual;
                *depth = found[i].depth;
                *format = candidate;
            }
        }
    if (found)
        XFree(found);
    if (!visual)
        std::fprintf(stderr,
                     "brindlework: display '%s' has a %s default visual of depth %d; only "
                     "TrueColor of depth 15, 16, 24, 30 or 32 is supported\n",
                     X11ShownDisplayName(display), VisualClassName(defaultInfo.c_class),
                     defaultInfo.depth);
    return visual;
}

// BRINDLEWORK_X11_SHM, read when the connection opens; false after one line on stderr for a
// value it does not take.
bool ReadShmChoice(X11ShmChoice* choice)
{
    const char* value = std::getenv("BRINDLEWORK_X11_SHM");
    if (!value || !*value || std::strcmp(value, "auto") == 0)
        *choice = X11_SHM_AUTO;
    else if (std::strcmp(value, "id") == 0)
        *choice = X11_SHM_ID;
    else if (std::strcmp(value, "off") == 0)
        *choice = X11_SHM_OFF;
    else
    {
        std::fprintf(stderr, "brindlework: BRINDLEWORK_X11_SHM is '%s'; it takes auto, id or off\n",
                     Shown(value));
        return false;
    }
    return true;
}

X11Atoms InternAtoms(Display* display, int screen)
{
    char compositingManager[32];
    std::snprintf(compositingManager, sizeof compositingManager, "_NET_WM_CM_S%d", screen);
    // All names in one round trip rather than one each.
    char* names[] = {const_cast<char*>("WM_PROTOCOLS"),
                     const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("WM_STATE"),
                     const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("_NET_WM_ICON_NAME"),
                     const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("_NET_WM_PID"),
                     const_cast<char*>("_MOTIF_WM_HINTS"),
                     const_cast<char*>("_BRINDLEWORK_PRESENT"),
                     compositingManager};
    Atom atoms[sizeof names / sizeof names[0]] = {};
    XInternAtoms(display, names, static_cast<int>(sizeof names / sizeof names[0]), False, atoms);
    return X11Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],
                    atoms[5], atoms[6], atoms[7], atoms[8], atoms[9]};
}

} // namespace

X11Connection* X11AcquireConnection()
{
    if (g_connection.display)
    {
        ++g_connection.users;
        return &g_connection;
    }

    X11ShmChoice shm;
    if (!ReadShmChoice(&shm))
        return nullptr;

    // A write to a server that has gone away must reach the lost-connection handler rather than
    // end the process silently through SIGPIPE.
    struct sigaction current = {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(LostConnectionHandler);

    // A timer bounds the wait for the server's first answers: the connection's setup, the atoms.
    const char* name = XDisplayName(nullptr); // what XOpenDisplay(NULL) uses: $DISPLAY
    const int length = std::snprintf(g_silenceMessage, sizeof g_silenceMessage,
                                     "brindlework: display '%s' did not answer within %u s\n",
                                     Shown(name), ANSWER_WITHIN_S);
    g_silenceLength =
        length > 0 ? std::min(static_cast<size_t>(length), sizeof g_silenceMessage - 1) : 0;
    struct sigaction silent = {}, previous = {};
    silent.sa_handler = ServerSilentHandler;
    sigemptyset(&silent.sa_mask);
    sigaction(SIGALRM, &silent, &previous);
    alarm(ANSWER_WITHIN_S);
    struct TimerEnd
    {
        struct sigaction previous;
        ~TimerEnd()
        {
            alarm(0);
            sigaction(SIGALRM, &previous, nullptr);
        }
    } timerEnd{previous};

    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        if (!name || !*name)
            std::fprintf(stderr, "brindlework: cannot open display (DISPLAY is not set)\n");
        else
            std::fprintf(stderr, "brindlework: cannot open display '%s'\n", Shown(name));
        return nullptr;
    }
    XSetErrorHandler(ProgramErrorHandler);
    const int screen = DefaultScreen(display);
    int depth = 0;
    PixelFormat format;
    Visual* visual = ChooseVisual(display, screen, &depth, &format);
    if (!visual)
    {
        XCloseDisplay(display);
        return nullptr;
    }
    g_connection = X11Connection{display, screen,
                                 visual,  depth,
                                 format,  ConnectionIsLocal(display),
                                 shm,     InternAtoms(display, screen),
                                 1};
    return &g_connection;
}

void X11ReleaseConnection(X11Connection* connection)
{
    if (--connection->users > 0)
        return;
    XCloseDisplay(connection->display);
    *connection = X11Connection();
}

const char* X11ShownDisplayName(Display* display)
{
    return Shown(DisplayString(display));
}

void X11TakeVisualOfDepth(int depth)
{
    g_visualDepth = depth;
}

void X11NoteWindow(Window window, bool live)
{
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), window), g_windows.end());
    if (live)
        g_windows.push_back(window);
}

void X11WindowLost(Display* display, Window window)
{
    std::fprintf(stderr,
                 "brindlework: window 0x%lx on display '%s' was destroyed by another client\n",
                 static_cast<unsigned long>(window), X11ShownDisplayName(display));
    std::fflush(stderr);
    _exit(1);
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
