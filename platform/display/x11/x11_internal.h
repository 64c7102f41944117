// What the X11 backend's files share; private to platform/display/x11/. The backend is a window
// (x11_window.cpp, its events x11_events.cpp) on the process's one connection
// (x11_connection.cpp), drawing through one presenter chosen when the window opens: shared images
// (x11_present_shm.cpp) or XPutImage (x11_present_put.cpp). x11_backend.cpp makes the windows and
// holds the test hooks of x11_display.h.
#pragma once

#include "pixels/pixel_format.h"
#include "pixels/row_store_chooser.h"
#include "platform/display/display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>

// The atoms the windows use, interned once per connection.
struct X11Atoms
{
    Atom wmProtocols, wmDeleteWindow, wmState, netWmName, netWmIconName, utf8String, netWmPid,
        motifWmHints, brindleworkPresent;
    Atom compositingManager; // _NET_WM_CM_S<screen>: owned while a compositing manager runs
};

// Which shared memory the presenters may use, from BRINDLEWORK_X11_SHM.
enum X11ShmChoice
{
    X11_SHM_AUTO, // unset or "auto": segments passed by file descriptor, else by id, else none
    X11_SHM_ID,   // "id": segments named by SysV id only (tests of the path older servers get)
    X11_SHM_OFF,  // "off": XPutImage only
    X11_SHM_FD,   // segments passed by file descriptor only (a present path asked for by name)
};

// The present path a caller asked for by name (X11DisplayUsePresentPath).
enum X11PathChoice
{
    X11_PATH_AUTO,   // "auto": as BRINDLEWORK_X11_SHM says, falling back as far as XPutImage
    X11_PATH_SHM_FD, // "shm-fd": MIT-SHM by file descriptor, or no window
    X11_PATH_SHM_ID, // "shm-id": MIT-SHM by SysV id, or no window
    X11_PATH_PUT,    // "put": XPutImage
};
// The path windows opened from now on take.
X11PathChoice X11AskedPath();

// The process's one connection to the server, shared by all its windows (X programs keep one:
// a second connection races the reset of a server that has no other client).
struct X11Connection
{
    Display* display;
    int screen;
    Visual* visual; // TrueColor, of depth 15, 16, 24, 30 or 32
    int depth;
    PixelFormat format; // how the visual stores a pixel (16 or 32 bits)
    bool local;         // a Unix-domain socket: the server runs on this machine
    X11ShmChoice shm;
    X11Atoms atoms;
    int users; // windows open on it
};

// The connection for a new window, opened by the first one; null after one line on stderr that
// names the cause.
X11Connection* X11AcquireConnection();
// Makes the connections opened from now on take a TrueColor visual of `depth` (0: the default
// visual); the test hook X11DisplayTakeVisualOfDepth.
void X11TakeVisualOfDepth(int depth);
// A window's hold given back; the last one closes the connection.
void X11ReleaseConnection(X11Connection* connection);
// The name of the display as messages show it (escaped, cut short: DisplayShownValue), in a
// buffer the next call reuses.
const char* X11ShownDisplayName(Display* display);
// Makes `window` one of the process's own, so an error about it is reported as its loss (see
// X11WindowLost); `live` false forgets it again.
void X11NoteWindow(Window window, bool live);
// The window was destroyed by another client: one line on stderr, and the process ends with
// status 1, as for a lost connection (every later request about the window would fail).
[[noreturn]] void X11WindowLost(Display* display, Window window);

// Catches the X errors of the requests made between its construction and End, instead of the
// process's handler, which ends the program with one line; both ends sync, so the errors are
// exactly theirs.
class X11ErrorTrap
{
public:
    explicit X11ErrorTrap(Display* display);
    // Waits until the server has answered everything sent so far; the first error code, or 0.
    int End();
    ~X11ErrorTrap();

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*);
};

// Where a presenter draws: the window, its GC and its client area.
struct X11Target
{
    X11Connection* connection;
    Window window;
    GC gc;
    int width, height;
    X11ShmChoice shm; // which shared memory the presenter may use
};

// Copies frames into an image the server can read and has it put on the window.
class X11Presenter
{
public:
    virtual ~X11Presenter() = default;
    // Puts the w x h block of rows (clipped by the caller, laid out as for DisplayWindow::Present)
    // at (x, y) and flushes.
    virtual void Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) = 0;
    // Takes `event` when it is the presenter's own (a completion); false leaves it to the window.
    virtual bool TakeEvent(const XEvent& event) = 0;
    // How the frames reach the server: "MIT-SHM fd" (memory passed by file descriptor), "MIT-SHM
    // id" (SysV segments) or "XPutImage"; the window's PresentPath and _BRINDLEWORK_PRESENT.
    virtual const char* Path() const = 0;
    // The chooser of the row stores, for tests; null when the presenter has none.
    virtual RowStoreChooser* StoreChooser() { return nullptr; }
};

// Shared images for `target`: memory passed by file descriptor where the server offers MIT-SHM
// 1.2, else SysV segments that the server is shown to see as we do (target.shm narrows that to one
// of the two). Null when the connection is not local, the server has no MIT-SHM, refuses the
// memory or sees other memory under our segments' ids, or target.shm is X11_SHM_OFF (then nothing
// is left behind).
std::unique_ptr<X11Presenter> X11OpenShmPresenter(const X11Target& target);
// An image in this process sent through the socket; null when it cannot be made.
std::unique_ptr<X11Presenter> X11OpenPutPresenter(const X11Target& target);
// Makes the next X11OpenShmPresenter name a segment the server cannot attach; one shot.
void X11RefuseNextShmAttach();

class X11Window final : public DisplayWindow
{
public:
    X11Window() = default;
    ~X11Window() override;

    // Creates the window on the process's connection; false after one line on stderr.
    bool Open(int width, int height, const char* title);

    void SetTitle(const char* title) override;
    void SetShow(DisplayShow show) override;
    bool Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) override;
    bool Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride) override;
    bool PollEvent(DisplayEvent* event) override;
    const char* PresentPath() const override { return m_presenter->Path(); }
    bool ShownRect(DisplayRect* rect) const override;
    bool ShownCovered() const override;

    // For the test hooks.
    bool UsesShm() const { return m_usesShm; }
    Window Id() const { return m_window; }
    X11Presenter* Presenter() { return m_presenter.get(); }
    Display* Connection() const { return m_connection ? m_connection->display : nullptr; }

private:
    void SetProperties(const char* title);
    bool Translate(const XEvent& event, DisplayEvent* out);
    bool SetIconified(bool iconified, DisplayEvent* out);
    bool FollowWmState(DisplayEvent* out);
    long ReadWmState();
    void DropQueuedEvents();
    bool CompositingManagerRuns() const;

    X11Connection* m_connection = nullptr;
    Display* m_display = nullptr; // m_connection->display
    Colormap m_colormap = 0;
    Window m_window = 0;
    GC m_gc = nullptr;
    Cursor m_cursor = 0;
    int m_width = 0, m_height = 0; // of the presenter's images: the size the window opened with
    int m_clientWidth = 0, m_clientHeight = 0; // the window's size now, from the server
    std::unique_ptr<X11Presenter> m_presenter;
    bool m_usesShm = false;

    bool m_everMapped = false;
    bool m_selfHidden = false;  // unmapped by SetShow(HIDDEN), not by a window manager
    bool m_wmStateSeen = false; // a window manager manages us and reports iconify via WM_STATE
    bool m_iconified = false;
    bool m_wmStateChanged = false; // WM_STATE changed since it was last read
    bool m_mapped = false;         // the server's last word: mapped (though maybe not viewable)
    bool m_mapAsked = false;       // mapped by SetShow, and the server has not said so yet
    int m_visibility = VISIBILITY_UNKNOWN; // the server's last VisibilityNotify since the map
    static const int VISIBILITY_UNKNOWN = -1;
};
