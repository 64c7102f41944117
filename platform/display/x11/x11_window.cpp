// An X11 top-level window: its creation on the process's connection, the properties desktops
// look for, the title, showing and hiding, and presenting and reading its client area.
#include "platform/display/x11/x11_internal.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// What the window selects: exposes, map, unmap and size (structure), how much of it other windows
// cover (visibility), keys (Alt+F4), and property changes for WM_STATE, through which a window
// manager reports iconify and restore.
const long WINDOW_EVENTS =
    ExposureMask | StructureNotifyMask | VisibilityChangeMask | KeyPressMask | PropertyChangeMask;

// The longest title the window carries, in characters: what wsprintfA can make.
const size_t TITLE_MAX = 1024;

// _MOTIF_WM_HINTS: what the window manager may offer (move, minimise, close: no resize or
// maximise) and which decorations it draws (border, title, menu, minimise button).
const unsigned long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
const unsigned long MWM_FUNC_MOVE = 4, MWM_FUNC_MINIMIZE = 8, MWM_FUNC_CLOSE = 32;
const unsigned long MWM_DECOR_BORDER = 2, MWM_DECOR_TITLE = 8, MWM_DECOR_MENU = 16,
                    MWM_DECOR_MINIMIZE = 32;

} // namespace

X11Window::~X11Window()
{
    if (!m_connection)
        return;
    m_presenter.reset();
    if (m_gc)
        XFreeGC(m_display, m_gc);
    if (m_window)
    {
        X11NoteWindow(m_window, false);
        XDestroyWindow(m_display, m_window);
    }
    if (m_cursor)
        XFreeCursor(m_display, m_cursor);
    if (m_colormap)
        XFreeColormap(m_display, m_colormap);
    if (m_connection->users > 1)
        DropQueuedEvents();
    X11ReleaseConnection(m_connection);
}

bool X11Window::Open(int width, int height, const char* title)
{
    m_width = m_clientWidth = width;
    m_height = m_clientHeight = height;
    m_connection = X11AcquireConnection();
    if (!m_connection)
        return false;
    m_display = m_connection->display;

    const int screen = m_connection->screen;
    const Window root = RootWindow(m_display, screen);
    m_colormap = XCreateColormap(m_display, root, m_connection->visual, AllocNone);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0; // black: 0x000000 in a TrueColor visual
    attributes.border_pixel = 0;
    attributes.colormap = m_colormap;
    attributes.event_mask = WINDOW_EVENTS;
    m_window = XCreateWindow(m_display, root, 0, 0, width, height, 0, m_connection->depth,
                             InputOutput, m_connection->visual,
                             CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    X11NoteWindow(m_window, true);
    m_cursor = XCreateFontCursor(m_display, XC_left_ptr);
    XDefineCursor(m_display, m_window, m_cursor);

    XGCValues gcValues = {};
    gcValues.graphics_exposures = False;
    m_gc = XCreateGC(m_display, m_window, GCGraphicsExposures, &gcValues);

    SetProperties(title);

    // A path asked for by name is taken or the window fails: figures said to be of one path must
    // not be of another.
    const X11PathChoice asked = X11AskedPath();
    const X11ShmChoice shm = asked == X11_PATH_SHM_FD   ? X11_SHM_FD
                             : asked == X11_PATH_SHM_ID ? X11_SHM_ID
                             : asked == X11_PATH_PUT    ? X11_SHM_OFF
                                                        : m_connection->shm;
    const X11Target target = {m_connection, m_window, m_gc, width, height, shm};
    m_presenter = X11OpenShmPresenter(target);
    m_usesShm = m_presenter != nullptr;
    if (!m_presenter && (asked == X11_PATH_SHM_FD || asked == X11_PATH_SHM_ID))
    {
        std::fprintf(stderr, "brindlework: display '%s' cannot take frames by %s\n",
                     X11ShownDisplayName(m_display),
                     asked == X11_PATH_SHM_FD ? "MIT-SHM fd" : "MIT-SHM id");
        return false;
    }
    if (!m_presenter)
        m_presenter = X11OpenPutPresenter(target);
    if (!m_presenter)
    {
        std::fprintf(stderr, "brindlework: cannot make a %dx%d image for display '%s'\n", width,
                     height, X11ShownDisplayName(m_display));
        return false;
    }
    // Which way the frames go, for anyone who asks (xprop -id WINDOW _BRINDLEWORK_PRESENT).
    const char* path = m_presenter->Path();
    XChangeProperty(m_display, m_window, m_connection->atoms.brindleworkPresent, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(path),
                    static_cast<int>(std::strlen(path)));
    XFlush(m_display);
    return true;
}

void X11Window::SetProperties(const char* title)
{
    const X11Atoms& atoms = m_connection->atoms;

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

    Atom deleteWindow = atoms.wmDeleteWindow;
    XSetWMProtocols(m_display, m_window, &deleteWindow, 1);

    const long pid = static_cast<long>(getpid());
    XChangeProperty(m_display, m_window, atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);

    const long motif[5] = {
        static_cast<long>(MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS),
        static_cast<long>(MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE),
        static_cast<long>(MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU | MWM_DECOR_MINIMIZE),
        0, 0};
    XChangeProperty(m_display, m_window, atoms.motifWmHints, atoms.motifWmHints, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);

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
    const X11Atoms& atoms = m_connection->atoms;

    // Each change comes back as a PropertyNotify, which PollEvent passes over. Deselecting
    // property changes meanwhile would spare reading them but could lose a WM_STATE change
    // another client makes at the same time.
    XChangeProperty(m_display, m_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin,
                    static_cast<int>(latinLength));
    XChangeProperty(m_display, m_window, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, latin,
                    static_cast<int>(latinLength));
    XChangeProperty(m_display, m_window, atoms.netWmName, atoms.utf8String, 8, PropModeReplace, utf,
                    static_cast<int>(utf8Length));
    XChangeProperty(m_display, m_window, atoms.netWmIconName, atoms.utf8String, 8, PropModeReplace,
                    utf, static_cast<int>(utf8Length));
    XFlush(m_display);
}

void X11Window::SetShow(DisplayShow show)
{
    const int screen = m_connection->screen;
    switch (show)
    {
    case DISPLAY_SHOW_NORMAL:
        // Mapping an iconic window asks the window manager to restore it (ICCCM 4.1.4).
        m_selfHidden = false;
        m_mapAsked = !m_mapped;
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
            XIconifyWindow(m_display, m_window, screen);
        break;
    case DISPLAY_SHOW_HIDDEN:
        m_selfHidden = true;
        m_mapAsked = false;
        XWithdrawWindow(m_display, m_window, screen);
        break;
    }
    XFlush(m_display);
}

bool X11Window::CompositingManagerRuns() const
{
    return XGetSelectionOwner(m_display, m_connection->atoms.compositingManager) != None;
}

// Answered from the server each time (three round trips): the caller asks about once a second,
// and the window's place and the screen's size come with no event of their own (a window
// manager's frame moves without telling the window inside it, a screen is resized by RandR).
bool X11Window::ShownRect(DisplayRect* rect) const
{
    *rect = DisplayRect{0, 0, 0, 0};
    // Between our map and the server's word of it (a window manager may take a while to frame the
    // window), nothing is known yet.
    if (!m_mapped && m_mapAsked && !m_iconified)
        return false;
    if (!m_mapped || m_iconified)
        return true;
    // A compositing manager has the server draw the whole window into an image of its own,
    // covered or off the screen alike; so every frame costs what it would cost in full view.
    if (CompositingManagerRuns())
    {
        *rect = DisplayRect{0, 0, m_clientWidth, m_clientHeight};
        return true;
    }
    if (m_visibility == VisibilityFullyObscured)
        return true;
    const Window root = RootWindow(m_display, m_connection->screen);
    int x = 0, y = 0;
    Window child = 0;
    Window rootOfScreen = 0;
    int rootX = 0, rootY = 0;
    unsigned int rootWidth = 0, rootHeight = 0, border = 0, depth = 0;
    if (!XTranslateCoordinates(m_display, m_window, root, 0, 0, &x, &y, &child) ||
        !XGetGeometry(m_display, root, &rootOfScreen, &rootX, &rootY, &rootWidth, &rootHeight,
                      &border, &depth))
        return false;
    // The client area's part inside the screen, in client coordinates.
    const int left = x < 0 ? -x : 0, top = y < 0 ? -y : 0;
    const long right = std::min<long>(m_clientWidth, static_cast<long>(rootWidth) - x);
    const long bottom = std::min<long>(m_clientHeight, static_cast<long>(rootHeight) - y);
    if (right > left && bottom > top)
        *rect = DisplayRect{left, top, static_cast<int>(right), static_cast<int>(bottom)};
    return true;
}

bool X11Window::ShownCovered() const
{
    // The server calls a window partly obscured for what lies off the screen as well: only a
    // window wholly on it is known to be partly under another.
    if (!m_mapped || m_iconified || m_visibility != VisibilityPartiallyObscured ||
        CompositingManagerRuns())
        return false;
    DisplayRect rect;
    return ShownRect(&rect) && rect.left == 0 && rect.top == 0 && rect.right == m_clientWidth &&
           rect.bottom == m_clientHeight;
}

bool X11Window::Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h || !firstRow)
        return false;
    m_presenter->Present(x, y, w, h, firstRow, stride);
    return true;
}

bool X11Window::Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h || !firstRow)
        return false;
    // A window that is not viewable has no contents to read: the server answers BadMatch.
    X11ErrorTrap trap(m_display);
    XImage* image = XGetImage(m_display, m_window, x, y, w, h, AllPlanes, ZPixmap);
    const int error = trap.End();
    if (!image || error != 0)
    {
        if (image)
            XDestroyImage(image);
        return false;
    }
    const PixelFormat& format = m_connection->format;
    const bool direct =
        image->bits_per_pixel == 32 && image->byte_order == LSBFirst && PixelFormatIsXrgb(format);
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
            {
                std::memcpy(&pixel, src + column * 4, 4);
                pixel &= 0x00FFFFFF;
            }
            else
                pixel = RgbFromPixel(format, static_cast<uint32_t>(XGetPixel(image, column, row)));
            dst[column] = pixel;
        }
    }
    XDestroyImage(image);
    return true;
}
