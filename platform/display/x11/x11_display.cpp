// The X11 display backend: one X connection and one top-level window per DisplayWindow, frames
// presented through MIT-SHM when the server is local and offers it, through XPutImage otherwise.
// This is the only place in the project that sees Xlib.
#include "platform/display/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

#include <emmintrin.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Two shared images, so the client fills one while the server still reads the other.
const int SHM_IMAGE_COUNT = 2;

// The marker pixmap's pixel (see SetUpMarker): 24 bits of sequence number; the value written and
// read back once at start-up.
const uint32_t MARKER_MASK = 0xFFFFFF;
const uint32_t MARKER_CHECK = 1;
// Waiting for the marker: the first sleep, the longest, and how long it may stand still before a
// round trip checks it.
const long MARKER_SLEEP_MIN_NS = 20000;
const long MARKER_SLEEP_MAX_NS = 1000000;
const uint64_t MARKER_STALL_NS = 250000000;

// What the window selects: exposes, map and unmap, keys (Alt+F4), and property changes for
// WM_STATE, through which a window manager reports iconify and restore.
const long WINDOW_EVENTS = ExposureMask | StructureNotifyMask | KeyPressMask | PropertyChangeMask;

// The longest title the window carries, in characters: what wsprintfA can make.
const size_t TITLE_MAX = 1024;

// ICCCM WM_STATE values.
const long WM_STATE_NORMAL = 1;
const long WM_STATE_ICONIC = 3;

// _MOTIF_WM_HINTS: what the window manager may offer (move, minimise, close: no resize or
// maximise) and which decorations it draws (border, title, menu, minimise button).
const unsigned long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
const unsigned long MWM_FUNC_MOVE = 4, MWM_FUNC_MINIMIZE = 8, MWM_FUNC_CLOSE = 32;
const unsigned long MWM_DECOR_BORDER = 2, MWM_DECOR_TITLE = 8, MWM_DECOR_MENU = 16,
                    MWM_DECOR_MINIMIZE = 32;

bool g_refuseNextShmAttach;

// Set by TrapErrorHandler while a request whose failure we expect is checked.
int g_trappedErrorCode;

int TrapErrorHandler(Display*, XErrorEvent* error)
{
    g_trappedErrorCode = error->error_code;
    return 0;
}

// Catches the X errors of the requests made between its construction and End, instead of
// Xlib's default handler ending the process; both ends sync, so the errors are exactly theirs.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        g_trappedErrorCode = 0;
        m_previous = XSetErrorHandler(TrapErrorHandler);
    }
    // Waits until the server has answered everything sent so far; the first error code, or 0.
    int End()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        m_previous = nullptr;
        return g_trappedErrorCode;
    }
    ~ErrorTrap()
    {
        if (m_previous)
            End();
    }

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*);
};

// The connection to the server is gone (server ended, socket closed): say so and end at once,
// since every later request would fail the same way.
int LostConnectionHandler(Display* display)
{
    const char* name = display ? DisplayString(display) : "";
    std::fprintf(stderr, "brindlework: lost connection to display '%s'\n", name);
    std::fflush(stderr);
    _exit(1);
}

// The name XOpenDisplay(NULL) uses: $DISPLAY.
std::string DefaultDisplayName()
{
    const char* name = XDisplayName(nullptr);
    return name ? name : "";
}

// A Unix-domain connection means the server shares this machine and so its SysV memory.
bool ConnectionIsLocal(Display* display)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    return address.ss_family == AF_UNIX;
}

// Copies one row of `bytes` bytes (a multiple of 4) to `dst` with plain stores.
inline void CopyRowPlain(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    std::memcpy(dst, src, bytes);
}

// The same with non-temporal stores for the 16-byte-aligned body.
inline void CopyRowStreaming(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    while ((reinterpret_cast<uintptr_t>(dst) & 15) != 0 && bytes >= 4)
    {
        std::memcpy(dst, src, 4);
        dst += 4;
        src += 4;
        bytes -= 4;
    }
    for (; bytes >= 64; bytes -= 64, dst += 64, src += 64)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
    std::memcpy(dst, src, bytes);
}

uint64_t NowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

class X11Window final : public DisplayWindow
{
public:
    X11Window() = default;
    ~X11Window() override;

    // Connects and creates the window; false after one line on stderr.
    bool Open(int width, int height, const char* title);

    void SetTitle(const char* title) override;
    void SetShow(DisplayShow show) override;
    bool Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) override;
    bool Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride) override;
    bool PollEvent(DisplayEvent* event) override;
    const char* PresentPath() const override { return UsesShm() ? "MIT-SHM" : "XPutImage"; }

    bool UsesShm() const { return m_shmCount > 0; }
    bool UsesMarker() const { return m_marker != 0; }
    // From now on the marker is read from memory the server never writes.
    void FreezeMarker()
    {
        if (!m_markerPixel)
            return;
        m_frozenPixel = *m_markerPixel;
        m_markerPixel = &m_frozenPixel;
    }
    FlipChooser& Flip() { return m_flip; }
    Window Id() const { return m_window; }

private:
    struct ShmImage
    {
        XImage* image = nullptr;
        XShmSegmentInfo segment = {};
        bool pending = false; // put, and not yet known to be read by the server
        uint32_t marker = 0;  // the marker value that follows its last put
    };

    bool FindVisual();
    void SetProperties(const char* title);
    bool SetUpShm();
    void FreeShmImage(ShmImage* shm);
    bool SetUpHostImage();
    bool SetUpMarker();
    void FreeMarker();
    bool MarkerPassed(uint32_t value) const;
    void WaitUntilRead(ShmImage* shm);
    void WaitForMarker(ShmImage* shm);
    void WaitForCompletion(ShmImage* shm);
    bool NoteCompletion(const XEvent& event);
    bool Translate(const XEvent& event, DisplayEvent* out);
    bool SetIconified(bool iconified, DisplayEvent* out);
    bool FollowWmState(DisplayEvent* out);
    long ReadWmState();

    Display* m_display = nullptr;
    int m_screen = 0;
    Visual* m_visual = nullptr;
    int m_depth = 0;
    Colormap m_colormap = 0;
    Window m_window = 0;
    GC m_gc = nullptr;
    Cursor m_cursor = 0;
    int m_width = 0, m_height = 0;

    Atom m_wmProtocols = 0, m_wmDeleteWindow = 0, m_wmState = 0, m_netWmName = 0,
         m_netWmIconName = 0, m_utf8String = 0;

    ShmImage m_shm[SHM_IMAGE_COUNT];
    int m_shmCount = 0; // 0: XPutImage through m_hostImage
    int m_shmNext = 0;  // the image the next Present fills
    int m_shmCompletionType = -1;
    // The server's progress through our puts, read without an event (see SetUpMarker); while
    // m_marker is 0, each put asks for a completion event instead.
    Pixmap m_marker = 0;
    XShmSegmentInfo m_markerSegment = {};
    GC m_markerGc = nullptr;
    const uint32_t* m_markerPixel = nullptr;
    uint32_t m_markerNext = 0;  // the value the next put's fill writes
    uint32_t m_frozenPixel = 0; // what m_markerPixel points at after FreezeMarker
    XImage* m_hostImage = nullptr;
    FlipChooser m_flip;

    bool m_everMapped = false;
    bool m_selfHidden = false;  // unmapped by SetShow(HIDDEN), not by a window manager
    bool m_wmStateSeen = false; // a window manager manages us and reports iconify via WM_STATE
    bool m_iconified = false;
};

X11Window::~X11Window()
{
    if (!m_display)
        return;
    FreeMarker();
    for (ShmImage& shm : m_shm)
        FreeShmImage(&shm);
    if (m_hostImage)
        XDestroyImage(m_hostImage); // frees the pixel block too
    if (m_gc)
        XFreeGC(m_display, m_gc);
    if (m_window)
        XDestroyWindow(m_display, m_window);
    if (m_cursor)
        XFreeCursor(m_display, m_cursor);
    if (m_colormap)
        XFreeColormap(m_display, m_colormap);
    XCloseDisplay(m_display);
}

bool X11Window::Open(int width, int height, const char* title)
{
    m_width = width;
    m_height = height;

    // A write to a server that has gone away must reach the lost-connection handler rather than
    // end the process silently through SIGPIPE.
    struct sigaction current = {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(LostConnectionHandler);

    m_display = XOpenDisplay(nullptr);
    if (!m_display)
    {
        const std::string name = DefaultDisplayName();
        if (name.empty())
            std::fprintf(stderr, "brindlework: cannot open display (DISPLAY is not set)\n");
        else
            std::fprintf(stderr, "brindlework: cannot open display '%s'\n", name.c_str());
        return false;
    }
    m_screen = DefaultScreen(m_display);
    if (!FindVisual())
    {
        std::fprintf(stderr, "brindlework: display '%s' offers no 24-bit TrueColor visual\n",
                     DisplayString(m_display));
        return false;
    }

    const Window root = RootWindow(m_display, m_screen);
    m_colormap = XCreateColormap(m_display, root, m_visual, AllocNone);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0; // black: 0x000000 in a TrueColor visual
    attributes.border_pixel = 0;
    attributes.colormap = m_colormap;
    attributes.event_mask = WINDOW_EVENTS;
    m_window =
        XCreateWindow(m_display, root, 0, 0, width, height, 0, m_depth, InputOutput, m_visual,
                      CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    m_cursor = XCreateFontCursor(m_display, XC_left_ptr);
    XDefineCursor(m_display, m_window, m_cursor);

    XGCValues gcValues = {};
    gcValues.graphics_exposures = False;
    m_gc = XCreateGC(m_display, m_window, GCGraphicsExposures, &gcValues);

    SetProperties(title);

    if (!SetUpShm() && !SetUpHostImage())
    {
        std::fprintf(stderr, "brindlework: cannot make a %dx%d image for display '%s'\n", width,
                     height, DisplayString(m_display));
        return false;
    }
    XFlush(m_display);
    return true;
}

bool X11Window::FindVisual()
{
    // Pixels go to the server as they are (0x00RRGGBB in 32 bits), so the visual must be 24-bit
    // TrueColor with exactly those masks, stored in 32 bits per pixel.
    bool thirtyTwoBits = false;
    int formatCount = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(m_display, &formatCount))
    {
        for (int i = 0; i < formatCount; ++i)
            if (formats[i].depth == 24 && formats[i].bits_per_pixel == 32)
                thirtyTwoBits = true;
        XFree(formats);
    }
    if (!thirtyTwoBits)
        return false;

    XVisualInfo wanted = {};
    wanted.screen = m_screen;
    wanted.depth = 24;
    wanted.c_class = TrueColor;
    wanted.red_mask = 0xFF0000;
    wanted.green_mask = 0x00FF00;
    wanted.blue_mask = 0x0000FF;
    int count = 0;
    XVisualInfo* found =
        XGetVisualInfo(m_display,
                       VisualScreenMask | VisualDepthMask | VisualClassMask | VisualRedMaskMask |
                           VisualGreenMaskMask | VisualBlueMaskMask,
                       &wanted, &count);
    if (!found)
        return false;
    m_visual = found[0].visual;
    // The default visual when it qualifies: its colormap is the one everybody already has.
    const VisualID defaultId = XVisualIDFromVisual(DefaultVisual(m_display, m_screen));
    for (int i = 0; i < count; ++i)
        if (found[i].visualid == defaultId)
            m_visual = found[i].visual;
    m_depth = 24;
    XFree(found);
    return true;
}

void X11Window::SetProperties(const char* title)
{
    // All names in one round trip rather than one each.
    char* names[] = {const_cast<char*>("WM_PROTOCOLS"),      const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("WM_STATE"),          const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("_NET_WM_ICON_NAME"), const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("_NET_WM_PID"),       const_cast<char*>("_MOTIF_WM_HINTS")};
    Atom atoms[sizeof names / sizeof names[0]] = {};
    XInternAtoms(m_display, names, static_cast<int>(sizeof names / sizeof names[0]), False, atoms);
    m_wmProtocols = atoms[0];
    m_wmDeleteWindow = atoms[1];
    m_wmState = atoms[2];
    m_netWmName = atoms[3];
    m_netWmIconName = atoms[4];
    m_utf8String = atoms[5];
    const Atom netWmPid = atoms[6];
    const Atom motifAtom = atoms[7];

    // Fixed size: equal minimum and maximum, so it can be neither resized nor maximised.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PSize | PMinSize | PMaxSize;
    size->width = size->min_width = size->max_width = m_width;
    size->height = size->min_height = size->max_height = m_height;

    XWMHints* wm = XAllocWMHints();
    wm->flags = InputHint | StateHint;
    wm->input = True;
    wm->initial_state = NormalState;

    XClassHint* classHint = XAllocClassHint();
    char resName[] = "brindlework";
    char resClass[] = "Brindlework";
    classHint->res_name = resName;
    classHint->res_class = resClass;

    // Also sets WM_CLIENT_MACHINE, which gives _NET_WM_PID its meaning.
    XSetWMProperties(m_display, m_window, nullptr, nullptr, nullptr, 0, size, wm, classHint);
    XFree(size);
    XFree(wm);
    XFree(classHint);

    XSetWMProtocols(m_display, m_window, &m_wmDeleteWindow, 1);

    const long pid = static_cast<long>(getpid());
    XChangeProperty(m_display, m_window, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);

    const long motif[5] = {
        static_cast<long>(MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS),
        static_cast<long>(MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE),
        static_cast<long>(MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU | MWM_DECOR_MINIMIZE),
        0, 0};
    XChangeProperty(m_display, m_window, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);

    SetTitle(title);
}

void X11Window::SetTitle(const char* title)
{
    if (!title)
        title = "";
    // WM_NAME is Latin-1 (STRING) and takes the bytes as they are; _NET_WM_NAME is UTF-8, two
    // bytes for each character above 0x7F, made in a buffer of its own so a title update
    // allocates nothing. Longer titles than the program ever makes are cut, both names alike.
    char utf8[TITLE_MAX * 2];
    size_t latinLength = 0, utf8Length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(title);
         *p && latinLength < TITLE_MAX; ++p, ++latinLength)
    {
        if (*p < 0x80)
            utf8[utf8Length++] = static_cast<char>(*p);
        else
        {
            utf8[utf8Length++] = static_cast<char>(0xC0 | (*p >> 6));
            utf8[utf8Length++] = static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    const unsigned char* latin = reinterpret_cast<const unsigned char*>(title);
    const unsigned char* utf = reinterpret_cast<const unsigned char*>(utf8);

    // Our own changes would come back as one PropertyNotify each, and reading any event
    // allocates; so the window stops selecting property changes while it writes its names. The
    // requests go out in one flush and the server handles them in order, so all that is lost is
    // a WM_STATE change another client makes in between; the map or unmap that goes with an
    // iconify or restore reads WM_STATE again (see Translate).
    XSelectInput(m_display, m_window, WINDOW_EVENTS & ~PropertyChangeMask);
    XChangeProperty(m_display, m_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin,
                    static_cast<int>(latinLength));
    XChangeProperty(m_display, m_window, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, latin,
                    static_cast<int>(latinLength));
    XChangeProperty(m_display, m_window, m_netWmName, m_utf8String, 8, PropModeReplace, utf,
                    static_cast<int>(utf8Length));
    XChangeProperty(m_display, m_window, m_netWmIconName, m_utf8String, 8, PropModeReplace, utf,
                    static_cast<int>(utf8Length));
    XSelectInput(m_display, m_window, WINDOW_EVENTS);
    XFlush(m_display);
}

void X11Window::SetShow(DisplayShow show)
{
    switch (show)
    {
    case DISPLAY_SHOW_NORMAL:
        // Mapping an iconic window asks the window manager to restore it (ICCCM 4.1.4).
        m_selfHidden = false;
        if (m_everMapped)
            XMapWindow(m_display, m_window);
        else
            XMapRaised(m_display, m_window);
        m_everMapped = true;
        break;
    case DISPLAY_SHOW_MINIMISED:
        m_selfHidden = false;
        if (!m_everMapped)
        {
            // A window not yet mapped is iconified by mapping it with the Iconic initial state.
            XWMHints* wm = XAllocWMHints();
            wm->flags = InputHint | StateHint;
            wm->input = True;
            wm->initial_state = IconicState;
            XSetWMHints(m_display, m_window, wm);
            XFree(wm);
            XMapWindow(m_display, m_window);
            m_everMapped = true;
        }
        else
            XIconifyWindow(m_display, m_window, m_screen);
        break;
    case DISPLAY_SHOW_HIDDEN:
        m_selfHidden = true;
        XWithdrawWindow(m_display, m_window, m_screen);
        break;
    }
    XFlush(m_display);
}

bool X11Window::SetUpShm()
{
    if (!ConnectionIsLocal(m_display) || !XShmQueryExtension(m_display))
        return false;
    m_shmCompletionType = XShmGetEventBase(m_display) + ShmCompletion;

    const bool refuse = g_refuseNextShmAttach;
    g_refuseNextShmAttach = false;
    for (int i = 0; i < SHM_IMAGE_COUNT; ++i)
    {
        ShmImage& shm = m_shm[i];
        shm.image = XShmCreateImage(m_display, m_visual, m_depth, ZPixmap, nullptr, &shm.segment,
                                    m_width, m_height);
        if (!shm.image || shm.image->bits_per_pixel != 32 || shm.image->byte_order != LSBFirst)
            break;
        const size_t bytes = static_cast<size_t>(shm.image->bytes_per_line) * m_height;
        shm.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm.segment.shmid < 0)
            break;
        void* address = shmat(shm.segment.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1))
        {
            shmctl(shm.segment.shmid, IPC_RMID, nullptr);
            shm.segment.shmid = -1;
            break;
        }
        shm.segment.shmaddr = shm.image->data = static_cast<char*>(address);
        shm.segment.readOnly = False;

        // The server may still refuse the segment (another host, other credentials): that shows
        // only as an error, so check for it once here rather than on the first frame.
        ErrorTrap trap(m_display);
        const int realId = shm.segment.shmid;
        if (refuse)
            shm.segment.shmid = -1; // an id no segment has: the server's shmat fails
        const Bool sent = XShmAttach(m_display, &shm.segment);
        const int error = trap.End();
        shm.segment.shmid = realId;
        // Marked for removal now, so the segment goes when both sides detach, even after a crash.
        shmctl(realId, IPC_RMID, nullptr);
        if (!sent || error != 0)
        {
            shm.segment.shmaddr = nullptr; // not attached on the server side
            shmdt(address);
            shm.image->data = nullptr;
            XDestroyImage(shm.image);
            shm.image = nullptr;
            break;
        }
        m_shmCount = i + 1;
    }
    if (m_shmCount == SHM_IMAGE_COUNT)
    {
        // Without the marker, the puts are followed through their completion events.
        SetUpMarker();
        return true;
    }
    for (ShmImage& shm : m_shm)
        FreeShmImage(&shm);
    m_shmCount = 0;
    return false;
}

void X11Window::FreeShmImage(ShmImage* shm)
{
    if (!shm->image)
        return;
    if (shm->segment.shmaddr)
    {
        XShmDetach(m_display, &shm->segment);
        // The server must have let go before our side detaches.
        XSync(m_display, False);
        shmdt(shm->segment.shmaddr);
    }
    shm->image->data = nullptr;
    XDestroyImage(shm->image);
    *shm = ShmImage();
}

// Knowing when the server has read a shared image without being told by an event: reading any
// event allocates in libxcb (the event and its queue entry), and a completion per frame made two
// allocations a frame. Instead, right after each put, the server fills a 1x1 pixmap that lives in
// shared memory with a sequence number. It handles our requests in order, so once the pixel holds
// a put's number (or a later one) that put is done, and the client reads that from memory: no
// event, no reply, no allocation. The first fill is read back after a round trip here, so a
// server whose shared pixmaps are not the memory we see is found out before the first frame.
//
// Fences in shared memory that the client could block on (SYNC fences made through DRI3) would
// spare the short sleeps of WaitForMarker, but Xvfb and many servers have no DRI3, and the sleeps
// measured no slower than completion events (see Present). Without shared pixmaps the window
// stays on completion events.
bool X11Window::SetUpMarker()
{
    int major = 0, minor = 0;
    Bool sharedPixmaps = False;
    if (!XShmQueryVersion(m_display, &major, &minor, &sharedPixmaps) || !sharedPixmaps ||
        XShmPixmapFormat(m_display) != ZPixmap)
        return false;
    const long page = sysconf(_SC_PAGESIZE);
    m_markerSegment.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(page > 0 ? page : 4096), IPC_CREAT | 0600);
    if (m_markerSegment.shmid < 0)
        return false;
    void* address = shmat(m_markerSegment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
    {
        shmctl(m_markerSegment.shmid, IPC_RMID, nullptr);
        m_markerSegment = XShmSegmentInfo();
        return false;
    }
    m_markerSegment.shmaddr = static_cast<char*>(address);
    m_markerSegment.readOnly = False;

    ErrorTrap trap(m_display);
    const Bool sent = XShmAttach(m_display, &m_markerSegment);
    if (sent)
    {
        m_marker = XShmCreatePixmap(m_display, m_window, m_markerSegment.shmaddr, &m_markerSegment,
                                    1, 1, static_cast<unsigned>(m_depth));
        XGCValues values = {};
        values.graphics_exposures = False;
        values.foreground = MARKER_CHECK;
        m_markerGc = XCreateGC(m_display, m_marker, GCGraphicsExposures | GCForeground, &values);
        XFillRectangle(m_display, m_marker, m_markerGc, 0, 0, 1, 1);
    }
    const int error = trap.End(); // a round trip: the fill is done when it returns
    shmctl(m_markerSegment.shmid, IPC_RMID, nullptr);
    if (!sent)
        m_markerSegment.shmaddr = nullptr; // not attached on the server side
    m_markerPixel = reinterpret_cast<const uint32_t*>(address);
    if (!sent || error != 0 || (*m_markerPixel & MARKER_MASK) != MARKER_CHECK)
    {
        // After an error the ids may name nothing: freeing them fails the same way.
        ErrorTrap cleanup(m_display);
        FreeMarker();
        cleanup.End();
        if (!sent)
            shmdt(address);
        return false;
    }
    m_markerNext = MARKER_CHECK + 1;
    return true;
}

void X11Window::FreeMarker()
{
    if (m_markerGc)
        XFreeGC(m_display, m_markerGc);
    if (m_marker)
        XFreePixmap(m_display, m_marker);
    if (m_markerSegment.shmaddr)
    {
        XShmDetach(m_display, &m_markerSegment);
        XSync(m_display, False);
        shmdt(m_markerSegment.shmaddr);
    }
    m_markerGc = nullptr;
    m_marker = 0;
    m_markerSegment = XShmSegmentInfo();
    m_markerPixel = nullptr;
}

// True once the server has made the fill that writes `value`. The numbers run in the pixel's 24
// bits and wrap, so "reached" is "at most half the range behind".
bool X11Window::MarkerPassed(uint32_t value) const
{
    // Acquire: our writes to the image come after this read, as the server's reads of the image
    // came before its write of the pixel.
    const uint32_t now = __atomic_load_n(m_markerPixel, __ATOMIC_ACQUIRE) & MARKER_MASK;
    return ((now - value) & MARKER_MASK) <= MARKER_MASK / 2;
}

void X11Window::WaitUntilRead(ShmImage* shm)
{
    if (!shm->pending)
        return;
    if (m_marker)
    {
        if (!MarkerPassed(shm->marker))
            WaitForMarker(shm);
    }
    else
        WaitForCompletion(shm);
    shm->pending = false;
}

// Waits for the marker without an event to wake us: short sleeps on the connection, growing from
// MARKER_SLEEP_MIN_NS to MARKER_SLEEP_MAX_NS. The server has the other image's put queued behind
// this one, so waking a little late costs no frame rate. Whatever arrives meanwhile is read into
// the queue for PollEvent; a closed connection shows there at once and ends in the lost-connection
// handler. A marker that has not moved for MARKER_STALL_NS is checked with a round trip, after
// which it must show; if it does not, the server's pixmap is not our memory after all and the
// window goes over to completion events.
void X11Window::WaitForMarker(ShmImage* shm)
{
    const uint64_t start = NowNs();
    pollfd connection = {ConnectionNumber(m_display), POLLIN, 0};
    long sleepNs = MARKER_SLEEP_MIN_NS;
    while (!MarkerPassed(shm->marker))
    {
        const timespec sleep = {0, sleepNs};
        connection.revents = 0;
        if (ppoll(&connection, 1, &sleep, nullptr) > 0)
            XPending(m_display);
        sleepNs = std::min(sleepNs * 2, MARKER_SLEEP_MAX_NS);
        if (NowNs() - start < MARKER_STALL_NS)
            continue;
        XSync(m_display, False);
        if (!MarkerPassed(shm->marker))
        {
            // Every put so far is done (the round trip says so): the images are free.
            FreeMarker();
            for (int i = 0; i < m_shmCount; ++i)
                m_shm[i].pending = false;
        }
        return;
    }
}

bool X11Window::SetUpHostImage()
{
    const int bytesPerLine = m_width * 4;
    char* pixels = static_cast<char*>(std::calloc(static_cast<size_t>(bytesPerLine), m_height));
    if (!pixels)
        return false;
    m_hostImage = XCreateImage(m_display, m_visual, m_depth, ZPixmap, 0, pixels, m_width, m_height,
                               32, bytesPerLine);
    if (!m_hostImage)
    {
        std::free(pixels);
        return false;
    }
    // Our pixels are little-endian words; Xlib swaps them on the way when the server differs.
    m_hostImage->byte_order = LSBFirst;
    m_hostImage->bitmap_bit_order = LSBFirst;

    // A send buffer that holds a whole frame lets XPutImage return once the frame is in the
    // kernel, so the next frame is composed while the server still reads this one. Measured under
    // Xvfb without MIT-SHM (640 x 480, 8-12 interleaved rounds, as a fraction of an XPutImage +
    // XSync loop): default buffer 0.79-0.90, this one 0.90-1.20 (unpinned 0.81 against 1.20,
    // taskset -c 0,1 from even to 0.79 against 1.06). The kernel caps the size at
    // net.core.wmem_max, so where that is small this changes nothing.
    const int frameBytes = bytesPerLine * m_height + 65536;
    int current = 0;
    socklen_t length = sizeof current;
    if (getsockopt(ConnectionNumber(m_display), SOL_SOCKET, SO_SNDBUF, &current, &length) == 0 &&
        current < frameBytes)
        setsockopt(ConnectionNumber(m_display), SOL_SOCKET, SO_SNDBUF, &frameBytes,
                   sizeof frameBytes);
    return true;
}

// Matches the completion of the put from one shared segment to this window.
struct CompletionWanted
{
    int type;
    ShmSeg segment;
    Window window;
};

Bool IsWantedCompletion(Display*, XEvent* event, XPointer argument)
{
    const CompletionWanted* wanted = reinterpret_cast<const CompletionWanted*>(argument);
    if (event->type != wanted->type)
        return False;
    const XShmCompletionEvent* done = reinterpret_cast<const XShmCompletionEvent*>(event);
    return done->shmseg == wanted->segment && done->drawable == wanted->window ? True : False;
}

void X11Window::WaitForCompletion(ShmImage* shm)
{
    if (!shm->pending)
        return;
    // Takes only this image's completion from the queue; every other event stays for PollEvent.
    // If the server goes away meanwhile, the read fails and the lost-connection handler ends us.
    CompletionWanted wanted = {m_shmCompletionType, shm->segment.shmseg, m_window};
    XEvent event;
    XIfEvent(m_display, &event, IsWantedCompletion, reinterpret_cast<XPointer>(&wanted));
    shm->pending = false;
}

bool X11Window::NoteCompletion(const XEvent& event)
{
    if (m_shmCount == 0 || event.type != m_shmCompletionType)
        return false;
    const XShmCompletionEvent& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (int i = 0; i < m_shmCount; ++i)
        if (m_shm[i].segment.shmseg == done.shmseg)
            m_shm[i].pending = false;
    return true;
}

// Presenting a 640 x 480 frame is bound by the server's copy (a bare XShmPutImage loop takes
// 75-120 us a frame under Xvfb here), so the client overlaps it: each Present fills the image the
// server finished with (waiting only when that one is still being read), puts it and flushes at
// once, and the next frame is composed while the server copies. Measured with compose, flip and
// put: 0.71-0.86 of the bare loop when client and server have two or more cores, 0.39 when they
// share one (nothing can overlap there). A third image measured the same as two. Learning that an
// image is free from the marker instead of a completion event: 0.87 against 0.80 unpinned,
// 0.79-0.97 against 0.76-0.83 with both on two cores, 0.39-0.45 either way on one; the client
// waits in about one frame in twenty and uses the same CPU time (0.9 of a core) as with events.
// Spinning on sched_yield instead of the short sleeps measured no faster and ran 15-25 yields a
// wait.
//
// The row copy into the shared image is the one FlipChooser found faster.
bool X11Window::Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h || !firstRow)
        return false;
    XImage* image;
    ShmImage* shm = nullptr;
    if (m_shmCount > 0)
    {
        shm = &m_shm[m_shmNext];
        m_shmNext = (m_shmNext + 1) % m_shmCount;
        WaitUntilRead(shm);
        image = shm->image;
    }
    else
        image = m_hostImage;

    // Only the shared image is read by another process; the host image goes out through the socket.
    const bool streaming = shm && m_flip.Next(NowNs()) == X11_FLIP_STREAMING;
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    uint8_t* dst = reinterpret_cast<uint8_t*>(image->data) +
                   static_cast<ptrdiff_t>(y) * image->bytes_per_line +
                   static_cast<ptrdiff_t>(x) * 4;
    const uint8_t* src = firstRow;
    for (int row = 0; row < h; ++row)
    {
        if (streaming)
            CopyRowStreaming(dst, src, rowBytes);
        else
            CopyRowPlain(dst, src, rowBytes);
        dst += image->bytes_per_line;
        src += stride;
    }
    if (streaming)
        _mm_sfence(); // the streamed rows are visible before the server is told to read them

    // One request for the whole block: splitting it into bands that the server could start on
    // while the rest is flipped measured no faster, with either path.
    if (shm)
    {
        XShmPutImage(m_display, m_window, m_gc, image, x, y, x, y, w, h, m_marker ? False : True);
        if (m_marker)
        {
            // Xlib keeps the GC's values and sends only the change, with the fill: no allocation.
            shm->marker = m_markerNext;
            m_markerNext = (m_markerNext + 1) & MARKER_MASK;
            XSetForeground(m_display, m_markerGc, shm->marker);
            XFillRectangle(m_display, m_marker, m_markerGc, 0, 0, 1, 1);
        }
        shm->pending = true;
    }
    else
        XPutImage(m_display, m_window, m_gc, image, x, y, x, y, w, h);
    XFlush(m_display);
    return true;
}

bool X11Window::Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h || !firstRow)
        return false;
    // A window that is not viewable has no contents to read: the server answers BadMatch.
    ErrorTrap trap(m_display);
    XImage* image = XGetImage(m_display, m_window, x, y, w, h, AllPlanes, ZPixmap);
    const int error = trap.End();
    if (!image || error != 0)
    {
        if (image)
            XDestroyImage(image);
        return false;
    }
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xFF0000 && image->green_mask == 0x00FF00 &&
                        image->blue_mask == 0x0000FF;
    uint8_t* dstRow = firstRow;
    for (int row = 0; row < h; ++row, dstRow += stride)
    {
        uint32_t* dst = reinterpret_cast<uint32_t*>(dstRow);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(image->data) +
                             static_cast<ptrdiff_t>(row) * image->bytes_per_line;
        for (int column = 0; column < w; ++column)
        {
            uint32_t pixel;
            if (direct)
                std::memcpy(&pixel, src + column * 4, 4);
            else
                pixel = static_cast<uint32_t>(XGetPixel(image, column, row));
            dst[column] = pixel & 0x00FFFFFF;
        }
    }
    XDestroyImage(image);
    return true;
}

long X11Window::ReadWmState()
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(m_display, m_window, m_wmState, 0, 2, False, m_wmState, &type, &format,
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
    switch (event.type)
    {
    case ClientMessage:
        if (event.xclient.message_type == m_wmProtocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_wmDeleteWindow)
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
        if (event.xproperty.atom != m_wmState || event.xproperty.state != PropertyNewValue)
            return false;
        m_wmStateSeen = true;
        return FollowWmState(out);
    case UnmapNotify:
    case MapNotify:
        // ICCCM 4.1.4: a managed window is unmapped when it goes iconic and mapped when it comes
        // back. With a window manager that reports WM_STATE, the state itself decides (it tells
        // an iconify from a withdrawal and covers a change missed while SetTitle wrote).
        if (m_wmStateSeen)
            return FollowWmState(out);
        // With none, an unmap we did not ask for is an iconify.
        if (event.type == UnmapNotify)
            return !m_selfHidden && SetIconified(true, out);
        return SetIconified(false, out);
    case MappingNotify:
        XRefreshKeyboardMapping(const_cast<XMappingEvent*>(&event.xmapping));
        return false;
    default:
        return false;
    }
}

bool X11Window::PollEvent(DisplayEvent* event)
{
    // XPending flushes and reads what has arrived without blocking.
    while (XPending(m_display) > 0)
    {
        XEvent next;
        XNextEvent(m_display, &next);
        if (NoteCompletion(next))
            continue;
        if (Translate(next, event))
            return true;
    }
    return false;
}

class X11Backend final : public DisplayBackend
{
public:
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        if (width <= 0 || height <= 0)
        {
            std::fprintf(stderr, "brindlework: cannot make a %dx%d window\n", width, height);
            return nullptr;
        }
        X11Window* window = new X11Window();
        if (!window->Open(width, height, title))
        {
            delete window;
            return nullptr;
        }
        return window;
    }
};

} // namespace

DisplayBackend* DisplayX11Backend()
{
    static X11Backend backend;
    return &backend;
}

bool X11DisplayUsesShm(const DisplayWindow* window)
{
    return static_cast<const X11Window*>(window)->UsesShm();
}

unsigned long X11DisplayWindowId(const DisplayWindow* window)
{
    return static_cast<const X11Window*>(window)->Id();
}

void X11DisplaySetFlip(DisplayWindow* window, X11Flip flip)
{
    static_cast<X11Window*>(window)->Flip().Force(flip);
}

X11Flip X11DisplayFlip(const DisplayWindow* window)
{
    return const_cast<X11Window*>(static_cast<const X11Window*>(window))->Flip().Chosen();
}

bool X11DisplayUsesMarker(const DisplayWindow* window)
{
    return static_cast<const X11Window*>(window)->UsesMarker();
}

void X11DisplayFreezeMarker(DisplayWindow* window)
{
    static_cast<X11Window*>(window)->FreezeMarker();
}

void X11DisplayRefuseNextShmAttach()
{
    g_refuseNextShmAttach = true;
}
