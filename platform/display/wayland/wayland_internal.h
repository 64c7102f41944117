// The Wayland backend's parts and what they share: the connection and its globals
// (connection.cpp), the toplevel role with its decorations (decorations.cpp), the shared-memory
// buffers (buffers.cpp), the keyboard (input.cpp) and the window that ties them together
// (window.cpp). Only the files of this folder include it.
#pragma once

#include "platform/display/display.h"
#include "platform/display/wayland/wayland_display.h"

#include "fractional-scale-v1-client-protocol.h"
#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

struct libdecor;
struct libdecor_frame;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// Events waiting for PollEvent, filled by the listeners of every part. Fixed size: listeners run
// inside the client library's dispatch, where nothing of ours may allocate.
class WaylandEventQueue
{
public:
    // Queues an event of `kind` (for DISPLAY_EVENT_EXPOSE, the whole area); drops it when full.
    void Push(DisplayEventKind kind, int width = 0, int height = 0);
    // Takes the oldest event; false when none is waiting.
    bool Pop(DisplayEvent* event);

private:
    static const int CAPACITY = 64;
    DisplayEvent m_events[CAPACITY] = {};
    int m_head = 0;
    int m_count = 0;
};

// An output the compositor offers, and whether the window's surface is on it.
struct WaylandOutput
{
    wl_output* output = nullptr; // null: a free entry
    uint32_t name = 0;           // the registry's name for it
    int scale = 1;               // the scale it last announced as done
    int pendingScale = 1;        // announced, not yet done
    bool entered = false;        // the window's surface is on it (wl_surface.enter/leave)
};

// One connection to the compositor and the globals the window uses.
struct WaylandConnection
{
    static const int OUTPUTS_MAX = 16;

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorationManager = nullptr;
    wp_presentation* presentation = nullptr;
    // Both or neither: a fractional scale reaches the screen through a viewport.
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScale = nullptr;
    wl_seat* seat = nullptr;
    bool hasXrgb8888 = false;
    // Outputs beyond OUTPUTS_MAX are not seen: a surface on one of them counts as on none.
    WaylandOutput outputs[OUTPUTS_MAX];
    // The window's libdecor context while it has one: the pump dispatches through it.
    libdecor* decor = nullptr;
};

// How long connecting and each of the first round trips may wait for the compositor.
const int WAYLAND_ANSWER_MS = 3000;

// Where the compositor's socket is (for messages): $WAYLAND_DISPLAY, made absolute with
// $XDG_RUNTIME_DIR as the client library does. Writes at most `size` bytes, NUL included.
void WaylandSocketName(char* out, size_t size);
// Connects to the compositor and binds its globals, waiting WAYLAND_ANSWER_MS at most for each
// round trip; false after one line on stderr naming the socket and the cause (no answer, a
// missing global). `connection` is left for WaylandDisconnect either way.
bool WaylandConnect(WaylandConnection* connection);
// Ends everything WaylandConnect made.
void WaylandDisconnect(WaylandConnection* connection);
// A round trip that waits `timeoutMs` at most: 1 when the compositor answered, 0 when it did not
// in time, -1 on a lost connection or a protocol error (wl_display_get_error tells which).
int WaylandRoundtrip(wl_display* display, int timeoutMs);
// The output entry of `output`; null for one the connection does not know.
WaylandOutput* WaylandFindOutput(WaylandConnection* connection, wl_output* output);
// Reads and dispatches what the compositor sent, waiting up to `timeoutMs` (-1: until something
// arrives, 0: not at all), through libdecor while the window has a libdecor frame. A lost
// connection or a protocol error ends the process after one line.
void WaylandPump(WaylandConnection* connection, int timeoutMs);
// Sends everything queued, waiting for room in the socket when it is full; ends the process as
// WaylandPump does when the connection is gone.
void WaylandFlush(WaylandConnection* connection);
// Ends the process after one line: the protocol error the compositor reported, or the lost
// connection.
[[noreturn]] void WaylandFail(WaylandConnection* connection);

// The surface's toplevel role and its frame: xdg-shell with server-side decorations where the
// compositor offers xdg-decoration, else a libdecor frame (client-side), else a bare toplevel.
class WaylandShell
{
public:
    WaylandShell() = default;
    WaylandShell(const WaylandShell&) = delete;
    WaylandShell& operator=(const WaylandShell&) = delete;
    ~WaylandShell();

    // Gives `surface` a fixed-size toplevel role titled `utf8Title` and sends the first commit;
    // the configure that answers it comes later through the connection. `forced` (if not
    // WAYLAND_DECORATIONS_AUTO) names the way to take. False after one line on stderr.
    bool Open(WaylandConnection* connection, wl_surface* surface, int width, int height,
              const char* utf8Title, WaylandDecorations forced, WaylandEventQueue* events);
    // Sets the title (UTF-8).
    void SetTitle(const char* utf8Title);
    // Makes the fixed size width x height in surface coordinates (the buffer's size over its
    // scale); takes effect with the next commit.
    void SetSize(int width, int height);
    // True once after a configure that the next commit must carry (the first one excepted).
    bool TakeCommitWanted();
    // Asks the compositor to minimise the window.
    void Minimise();
    // True once the compositor's latest configure has been acknowledged, so a buffer may follow.
    bool Configured() const { return m_configured; }
    WaylandDecorations Decorations() const { return m_mode; }
    // True when xdg-decoration was asked for server-side decorations and the compositor
    // answered client-side: the frame has to come from libdecor.
    bool RefusedServerSide() const { return m_refused; }

    // For the listeners.
    void OnConfigure(uint32_t serial);
    void OnClose();
    void OnDecorationMode(uint32_t mode);
    void OnCommitRequest() { m_commitWanted = true; }
#ifdef BW_HAVE_LIBDECOR
    void OnLibdecorConfigure(struct libdecor_configuration* configuration);
#endif

private:
    bool OpenXdg(const char* utf8Title, bool serverDecorations);
    bool OpenLibdecor(const char* utf8Title);

    WaylandConnection* m_connection = nullptr;
    wl_surface* m_surface = nullptr;
    WaylandEventQueue* m_events = nullptr;
    int m_width = 0, m_height = 0;
    xdg_surface* m_xdgSurface = nullptr;
    xdg_toplevel* m_toplevel = nullptr;
    zxdg_toplevel_decoration_v1* m_decoration = nullptr;
    libdecor* m_libdecor = nullptr;
    libdecor_frame* m_frame = nullptr;
    WaylandDecorations m_mode = WAYLAND_DECORATIONS_NONE;
    bool m_configured = false;
    bool m_exposeSent = false;
    bool m_commitWanted = false;
    bool m_refused = false;
};

// The wl_shm buffers one window presents from: one memfd pool, mapped once at its largest size,
// holding at first BUFFERS_INITIAL buffers and growing by one whenever every buffer is held by
// the compositor, up to BUFFERS_MAX. Committed once a repaint, a window needs two or three; the
// growth is for a compositor that holds buffers longer.
class WaylandBuffers
{
public:
    static const int BUFFERS_INITIAL = 3;
    static const int BUFFERS_MAX = 16;

    WaylandBuffers() = default;
    WaylandBuffers(const WaylandBuffers&) = delete;
    WaylandBuffers& operator=(const WaylandBuffers&) = delete;
    ~WaylandBuffers();

    // Makes the pool and its first buffers for width x height XRGB8888 pixels, and waits until
    // the compositor has accepted them; false after one line on stderr.
    bool Open(WaylandConnection* connection, int width, int height);
    // A buffer the compositor does not hold (index): `preferred` when it is free, else another,
    // growing the pool when every buffer is held and, at the cap, sleeping until the compositor
    // releases one. The contents are what it held when last written.
    int Acquire(int preferred);
    // The pixels of buffer `index`: top-down rows of Stride() bytes.
    uint8_t* Pixels(int index) const
    {
        return m_pixels + static_cast<size_t>(index) * m_bufferBytes;
    }
    size_t Stride() const { return m_stride; }
    wl_buffer* Buffer(int index) const { return m_buffers[index].buffer; }
    // Marks buffer `index` held by the compositor until its release event.
    void MarkBusy(int index) { m_buffers[index].busy = true; }
    bool IsBusy(int index) const { return m_buffers[index].busy; }
    int Count() const { return m_count; }

    // Sends a buffer request the compositor must refuse (a zero stride): a protocol error.
    void BreakProtocol();

    // For the release listener.
    void OnRelease(wl_buffer* buffer);

private:
    bool AddBuffer();

    struct Entry
    {
        wl_buffer* buffer = nullptr;
        bool busy = false;
    };

    WaylandConnection* m_connection = nullptr;
    int m_fd = -1;
    wl_shm_pool* m_pool = nullptr;
    uint8_t* m_pixels = nullptr;
    size_t m_mapBytes = 0;
    size_t m_bufferBytes = 0;
    size_t m_stride = 0;
    int m_width = 0, m_height = 0;
    Entry m_buffers[BUFFERS_MAX];
    int m_count = 0;
};

// The seat's keyboard, read through xkbcommon for the one combination the window acts on.
class WaylandInput
{
public:
    WaylandInput() = default;
    WaylandInput(const WaylandInput&) = delete;
    WaylandInput& operator=(const WaylandInput&) = delete;
    ~WaylandInput();

    // Listens to the connection's seat, if it has one; Alt+F4 then queues DISPLAY_EVENT_ALT_F4.
    void Open(WaylandConnection* connection, WaylandEventQueue* events);

    // For the listeners.
    void OnCapabilities(uint32_t capabilities);
    void OnKeymap(uint32_t format, int fd, uint32_t size);
    void OnKey(uint32_t key, uint32_t state);
    void OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);

private:
    WaylandConnection* m_connection = nullptr;
    WaylandEventQueue* m_events = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
};

// Opens a window of width x height titled `title` (Latin-1); null after one line on stderr.
DisplayWindow* WaylandOpenWindow(int width, int height, const char* title);
