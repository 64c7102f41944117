// The Wayland window: a wl_surface with its toplevel role, presented from shared-memory buffers,
// with its title, show state, events and the frames drawn and shown.
#include "platform/display/wayland/wayland_internal.h"

#include "pixels/row_copy.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace
{

// The longest title the window carries, in characters: what wsprintfA can make. In UTF-8 each
// Latin-1 character takes at most two bytes, well inside the protocol's message size.
const size_t TITLE_MAX = 1024;
// Feedback requests in flight at once. Paced by frame callbacks, a window commits once a repaint
// and a compositor answers each request by the next one or the one after; without the pacing
// (WaylandDisplayPaceCommits) frames past these go without a request.
const int FEEDBACK_SLOTS = 64;
// How long the first configure may take before the window is given up.
const int CONFIGURE_WAIT_MS = 5000;
// A frame that waited this long for the compositor to ask for it is not reaching the screen.
const int64_t SHOWN_WAIT_MS = 1000;

int64_t NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Latin-1 to UTF-8, cut at TITLE_MAX characters; `out` holds 2 * TITLE_MAX + 1 bytes.
void TitleToUtf8(const char* title, char* out)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(title ? title : "");
    size_t n = 0;
    for (size_t i = 0; in[i] && i < TITLE_MAX; ++i)
    {
        if (in[i] < 0x80)
            out[n++] = static_cast<char>(in[i]);
        else
        {
            out[n++] = static_cast<char>(0xC0 | (in[i] >> 6));
            out[n++] = static_cast<char>(0x80 | (in[i] & 0x3F));
        }
    }
    out[n] = '\0';
}

class WaylandWindow;

// One feedback request in flight, or a free slot (proxy null, linked through `nextFree`).
struct FeedbackSlot
{
    WaylandWindow* window = nullptr;
    struct wp_presentation_feedback* proxy = nullptr;
    int nextFree = -1;
};

// The request of the same name hides the type in C++.
using Feedback = struct wp_presentation_feedback;

void OnSyncOutput(void*, Feedback*, wl_output*) {}
void OnPresented(void* data, Feedback* feedback, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t, uint32_t);
void OnDiscarded(void* data, Feedback* feedback);

const wp_presentation_feedback_listener FEEDBACK_LISTENER = {OnSyncOutput, OnPresented,
                                                             OnDiscarded};

void OnFrameDone(void* data, wl_callback* callback, uint32_t);
const wl_callback_listener FRAME_LISTENER = {OnFrameDone};

void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale);
const wp_fractional_scale_v1_listener FRACTIONAL_LISTENER = {OnPreferredScale};

void OnSurfaceEnter(void* data, wl_surface*, wl_output* output);
void OnSurfaceLeave(void* data, wl_surface*, wl_output* output);
const wl_surface_listener SURFACE_LISTENER = {OnSurfaceEnter, OnSurfaceLeave};

class WaylandWindow final : public DisplayWindow
{
public:
    ~WaylandWindow() override;

    // Connects, makes the surface, its role and buffers, and waits for the first configure;
    // false after one line on stderr.
    bool Open(int width, int height, const char* title);

    void SetTitle(const char* title) override;
    void SetShow(DisplayShow show) override;
    bool Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) override;
    bool Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride) override;
    bool PollEvent(DisplayEvent* event) override;

    const char* PresentPath() const override { return "wayland-shm"; }
    // The commits the compositor put on an output (presentation feedback) where it reports
    // that, else the repaints the surface took part in (frame callbacks).
    bool FramesShown(uint64_t* count) const override
    {
        *count = PresentationCounts() ? m_presented : m_callbacks;
        return true;
    }
    const char* FramesShownSource() const override
    {
        return PresentationCounts() ? "presentation" : "frame-callbacks";
    }
    bool ShownRect(DisplayRect* rect) const override;

    WaylandDecorations Decorations() const { return m_decorations; }
    uint64_t Commits() const { return m_commits; }
    int BufferCount() const { return m_buffers->Count(); }
    int BufferScale() const { return m_scale; }
    void SurfaceSize(int* width, int* height) const
    {
        *width = m_surfaceWidth;
        *height = m_surfaceHeight;
    }
    void BreakNextPresent() { m_breakNext = true; }
    void SetPaced(bool paced) { m_paced = paced; }

    void OnFeedbackDone(FeedbackSlot* slot, bool presented);
    void OnFrameDone(wl_callback* callback);
    void OnOutput(wl_output* output, bool entered);
    void OnPreferredScale(uint32_t scale120) { m_scale120 = scale120 > 0 ? scale120 : 120; }

private:
    bool OpenShell();
    bool WaitConfigured();
    void RequestFeedback();
    void Commit(int index);
    int WantedScale() const;
    void WantedSize(int* width, int* height, int* scale) const;
    // Presentation feedback counts once the compositor has reported a frame presented: some
    // offer it and never answer (sway's headless outputs), and frame callbacks count there.
    bool PresentationCounts() const { return m_presented > 0; }

    WaylandConnection m_connection;
    WaylandEventQueue m_events;
    wl_surface* m_surface = nullptr;
    std::unique_ptr<WaylandBuffers> m_buffers;
    std::unique_ptr<WaylandShell> m_shell;
    std::unique_ptr<WaylandInput> m_input;
    int m_width = 0, m_height = 0;               // in buffer pixels: the client area
    int m_scale = 1;                             // the surface's buffer scale
    int m_surfaceWidth = 0, m_surfaceHeight = 0; // in the compositor's units (scale applied)
    // Where the compositor offers fractional scales: the preferred one, in 120ths, reached
    // through a viewport on a buffer of scale 1.
    wp_fractional_scale_v1* m_fractional = nullptr;
    wp_viewport* m_viewport = nullptr;
    uint32_t m_scale120 = 120;
    WaylandDecorations m_decorations = WAYLAND_DECORATIONS_NONE; // of the latest role
    WaylandDecorations m_forced = WAYLAND_DECORATIONS_AUTO;      // for the roles to come
    char m_title[2 * TITLE_MAX + 1] = {};

    int m_last = -1;                     // the buffer holding the newest frame
    DisplayRect m_damage = {0, 0, 0, 0}; // drawn since the last commit
    bool m_hidden = true;                // SetShow has not asked for the window to be seen
    bool m_mapped = false;               // a buffer is attached and the compositor shows the window
    bool m_minimise = false;             // minimise once mapped
    bool m_breakNext = false;            // see WaylandDisplayBreakNextPresent
    bool m_paced = true;                 // commit only when the compositor asks for a frame

    // The frame callback of the latest commit, until the compositor answers it; meanwhile frames
    // go into a buffer it does not hold, and the newest is committed once it asks.
    wl_callback* m_frameCallback = nullptr;
    int64_t m_callbackSinceMs = 0;
    bool m_frameWaiting = false; // a frame drawn since, not committed
    bool m_everEntered = false;  // the surface has been on an output

    // Fixed, so a frame's feedback request costs no allocation of ours; a free list makes taking
    // and giving back a slot O(1).
    FeedbackSlot m_feedback[FEEDBACK_SLOTS];
    int m_freeFeedback = -1;
    uint64_t m_commits = 0;
    uint64_t m_presented = 0;
    uint64_t m_callbacks = 0;
};

void OnPresented(void* data, Feedback*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t)
{
    FeedbackSlot* slot = static_cast<FeedbackSlot*>(data);
    slot->window->OnFeedbackDone(slot, true);
}

void OnDiscarded(void* data, Feedback*)
{
    FeedbackSlot* slot = static_cast<FeedbackSlot*>(data);
    slot->window->OnFeedbackDone(slot, false);
}

void OnFrameDone(void* data, wl_callback* callback, uint32_t)
{
    static_cast<WaylandWindow*>(data)->OnFrameDone(callback);
}

void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale)
{
    static_cast<WaylandWindow*>(data)->OnPreferredScale(scale);
}

void OnSurfaceEnter(void* data, wl_surface*, wl_output* output)
{
    static_cast<WaylandWindow*>(data)->OnOutput(output, true);
}

void OnSurfaceLeave(void* data, wl_surface*, wl_output* output)
{
    static_cast<WaylandWindow*>(data)->OnOutput(output, false);
}

WaylandWindow::~WaylandWindow()
{
    for (FeedbackSlot& slot : m_feedback)
        if (slot.proxy)
            wp_presentation_feedback_destroy(slot.proxy);
    if (m_frameCallback)
        wl_callback_destroy(m_frameCallback);
    // The role before the surface, the buffers once nothing shows them.
    m_input.reset();
    m_shell.reset();
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    if (m_fractional)
        wp_fractional_scale_v1_destroy(m_fractional);
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_buffers.reset();
    WaylandDisconnect(&m_connection);
}

bool WaylandWindow::Open(int width, int height, const char* title)
{
    m_width = width;
    m_height = height;
    for (int i = FEEDBACK_SLOTS - 1; i >= 0; --i)
    {
        m_feedback[i].window = this;
        m_feedback[i].nextFree = m_freeFeedback;
        m_freeFeedback = i;
    }
    if (!WaylandConnect(&m_connection))
        return false;
    m_buffers.reset(new WaylandBuffers());
    if (!m_buffers->Open(&m_connection, width, height))
        return false;
    m_surface = wl_compositor_create_surface(m_connection.compositor);
    wl_surface_add_listener(m_surface, &SURFACE_LISTENER, this);
    if (m_connection.fractionalScale)
    {
        m_fractional = wp_fractional_scale_manager_v1_get_fractional_scale(
            m_connection.fractionalScale, m_surface);
        wp_fractional_scale_v1_add_listener(m_fractional, &FRACTIONAL_LISTENER, this);
        m_viewport = wp_viewporter_get_viewport(m_connection.viewporter, m_surface);
    }
    WantedSize(&m_surfaceWidth, &m_surfaceHeight, &m_scale);
    if (m_scale != 1)
        wl_surface_set_buffer_scale(m_surface, m_scale);
    if (m_viewport && m_surfaceWidth != m_width)
        wp_viewport_set_destination(m_viewport, m_surfaceWidth, m_surfaceHeight);
    TitleToUtf8(title, m_title);
    if (!OpenShell())
        return false;
    m_input.reset(new WaylandInput());
    m_input->Open(&m_connection, &m_events);
    WaylandFlush(&m_connection);
    if (!WaitConfigured())
        return false;
    if (m_shell->RefusedServerSide() && m_forced == WAYLAND_DECORATIONS_AUTO)
    {
        // Asked to draw the frame, the compositor answered client-side (cage): a libdecor
        // frame instead, before anything is shown. The surface keeps its toplevel role.
        m_shell.reset();
        m_forced = WAYLAND_DECORATIONS_LIBDECOR;
        if (!OpenShell())
            return false;
        WaylandFlush(&m_connection);
        if (!WaitConfigured())
            return false;
    }
    return true;
}

// No buffer may be attached before the first configure; waiting here keeps the frame loop from
// ever waiting for it.
bool WaylandWindow::WaitConfigured()
{
    const int stepMs = 50;
    const int64_t end = NowMs() + CONFIGURE_WAIT_MS;
    while (!m_shell->Configured() && NowMs() < end)
        WaylandPump(&m_connection, stepMs);
    if (m_shell->Configured())
        return true;
    char socket[512];
    WaylandSocketName(socket, sizeof socket);
    std::fprintf(stderr, "brindlework: Wayland compositor '%s' never configured the window\n",
                 socket);
    return false;
}

bool WaylandWindow::OpenShell()
{
    m_shell.reset(new WaylandShell());
    if (!m_shell->Open(&m_connection, m_surface, m_surfaceWidth, m_surfaceHeight, m_title, m_forced,
                       &m_events))
        return false;
    m_decorations = m_shell->Decorations();
    return true;
}

void WaylandWindow::SetTitle(const char* title)
{
    TitleToUtf8(title, m_title);
    if (m_shell)
        m_shell->SetTitle(m_title);
    WaylandFlush(&m_connection);
}

void WaylandWindow::SetShow(DisplayShow show)
{
    if (show == DISPLAY_SHOW_HIDDEN)
    {
        if (m_mapped)
        {
            // A null buffer unmaps the surface, which drops the toplevel's title, sizes and
            // configure state; the role goes with it and a new one comes when the window is shown
            // (compositors differ in how they answer a re-used role: a new one is answered the
            // same everywhere).
            wl_surface_attach(m_surface, nullptr, 0, 0);
            wl_surface_commit(m_surface);
            m_shell.reset();
            // An unmapped surface takes part in no repaint: its callback may never come.
            if (m_frameCallback)
                wl_callback_destroy(m_frameCallback);
            m_frameCallback = nullptr;
            m_frameWaiting = false;
            WaylandFlush(&m_connection);
            m_mapped = false;
        }
        m_hidden = true;
        return;
    }
    m_hidden = false;
    if (!m_shell)
    {
        // Its configure arrives through PollEvent; until then Present keeps frames unshown.
        if (!OpenShell())
            WaylandFail(&m_connection);
        WaylandFlush(&m_connection);
    }
    if (show == DISPLAY_SHOW_MINIMISED)
    {
        m_minimise = true;
        if (m_mapped)
        {
            m_shell->Minimise();
            m_minimise = false;
            WaylandFlush(&m_connection);
        }
    }
}

void WaylandWindow::RequestFeedback()
{
    if (!m_connection.presentation)
        return;
    if (m_freeFeedback < 0)
    {
        // Every slot waits for an answer: this frame goes without one, and the count of frames
        // shown may come out low.
        return;
    }
    FeedbackSlot& slot = m_feedback[m_freeFeedback];
    m_freeFeedback = slot.nextFree;
    slot.proxy = wp_presentation_feedback(m_connection.presentation, m_surface);
    wp_presentation_feedback_add_listener(slot.proxy, &FEEDBACK_LISTENER, &slot);
}

void WaylandWindow::OnFeedbackDone(FeedbackSlot* slot, bool presented)
{
    wp_presentation_feedback_destroy(slot->proxy);
    slot->proxy = nullptr;
    slot->nextFree = m_freeFeedback;
    m_freeFeedback = static_cast<int>(slot - m_feedback);
    if (presented)
        ++m_presented;
}

void WaylandWindow::OnFrameDone(wl_callback* callback)
{
    wl_callback_destroy(callback);
    if (callback == m_frameCallback)
        m_frameCallback = nullptr;
    ++m_callbacks;
}

void WaylandWindow::OnOutput(wl_output* output, bool entered)
{
    if (WaylandOutput* entry = WaylandFindOutput(&m_connection, output))
        entry->entered = entered;
    m_everEntered = m_everEntered || entered;
}

// The scale of the outputs the surface is on (the largest; before it is on any, of all outputs,
// so that on one output even the first frame has it), lowered to one that divides the client
// area: a buffer must be a whole number of surface units.
int WaylandWindow::WantedScale() const
{
    bool entered = false;
    for (const WaylandOutput& output : m_connection.outputs)
        entered = entered || (output.output && output.entered);
    int scale = 1;
    for (const WaylandOutput& output : m_connection.outputs)
        if (output.output && (output.entered || !entered) && output.scale > scale)
            scale = output.scale;
    while (scale > 1 && (m_width % scale != 0 || m_height % scale != 0))
        --scale;
    return scale;
}

// The surface's size in the compositor's units and its buffer scale: with fractional scales the
// buffer at scale 1 and a viewport of the client area over the preferred scale (rounded: 640 x
// 480 at 1.5 is 427 x 320), else the integer scale of the outputs.
void WaylandWindow::WantedSize(int* width, int* height, int* scale) const
{
    if (m_fractional)
    {
        *scale = 1;
        *width =
            static_cast<int>((static_cast<int64_t>(m_width) * 120 + m_scale120 / 2) / m_scale120);
        *height =
            static_cast<int>((static_cast<int64_t>(m_height) * 120 + m_scale120 / 2) / m_scale120);
        *width = std::max(*width, 1);
        *height = std::max(*height, 1);
        return;
    }
    *scale = WantedScale();
    *width = m_width / *scale;
    *height = m_height / *scale;
}

bool WaylandWindow::ShownRect(DisplayRect* rect) const
{
    *rect = DisplayRect{0, 0, 0, 0};
    if (m_hidden || !m_mapped)
        return true;
    // Some compositors announce no output at all: only a surface that has been on one can be
    // seen to have left them all.
    bool onOutput = !m_everEntered;
    for (const WaylandOutput& output : m_connection.outputs)
        onOutput = onOutput || (output.output && output.entered);
    if (!onOutput)
        return true;
    // A frame waiting for a compositor that does not repaint the surface (scratchpad, covered,
    // stopped) does not reach the screen.
    if (m_frameCallback && m_frameWaiting && NowMs() - m_callbackSinceMs > SHOWN_WAIT_MS)
        return true;
    *rect = DisplayRect{0, 0, m_width, m_height};
    return true;
}

void WaylandWindow::Commit(int index)
{
    int width, height, scale;
    WantedSize(&width, &height, &scale);
    bool whole = false;
    if (scale != m_scale || width != m_surfaceWidth || height != m_surfaceHeight)
    {
        // Each buffer pixel one device pixel on the output: the surface is the buffer's size over
        // the output's scale, and the fixed size follows.
        if (scale != m_scale)
            wl_surface_set_buffer_scale(m_surface, scale);
        if (m_viewport)
        {
            if (width == m_width && height == m_height)
                wp_viewport_set_destination(m_viewport, -1, -1);
            else
                wp_viewport_set_destination(m_viewport, width, height);
        }
        m_scale = scale;
        m_surfaceWidth = width;
        m_surfaceHeight = height;
        m_shell->SetSize(width, height);
        whole = true;
    }
    wl_surface_attach(m_surface, m_buffers->Buffer(index), 0, 0);
    if (whole || !m_mapped)
        wl_surface_damage_buffer(m_surface, 0, 0, m_width, m_height);
    else
        wl_surface_damage_buffer(m_surface, m_damage.left, m_damage.top,
                                 m_damage.right - m_damage.left, m_damage.bottom - m_damage.top);
    m_damage = DisplayRect{0, 0, 0, 0};
    if (!m_frameCallback)
    {
        m_frameCallback = wl_surface_frame(m_surface);
        wl_callback_add_listener(m_frameCallback, &FRAME_LISTENER, this);
        m_callbackSinceMs = NowMs();
    }
    m_frameWaiting = false;
    RequestFeedback();
    wl_surface_commit(m_surface);
    m_buffers->MarkBusy(index);
    ++m_commits;
    if (!m_mapped)
    {
        m_mapped = true;
        if (m_minimise)
        {
            m_minimise = false;
            m_shell->Minimise();
        }
    }
    WaylandFlush(&m_connection);
}

// A frame: the events that came in are read, the rows go with one copy (that also turns
// bottom-up storage top-down) into a buffer the compositor does not hold, and that buffer is
// committed only when the compositor has asked for a frame (the surface's frame callback): the
// compositor sets the pace, as a desktop compositor does with a window's surface, and the loop
// never waits. Until it asks, every frame goes into the same free buffer, the newest winning.
// The copy uses plain stores: with streaming ones the loop reached 0.81 of a bare client doing the
// same work on sway, against 0.97 with plain ones (12 interleaved pairs); the compositor reads a
// buffer once a repaint at most, long after the stores have left the cache either way.
bool WaylandWindow::Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h || !firstRow)
        return false;
    if (m_breakNext)
    {
        m_breakNext = false;
        m_buffers->BreakProtocol();
        WaylandFlush(&m_connection);
    }
    WaylandPump(&m_connection, 0);
    const int index = m_buffers->Acquire(m_last);
    uint8_t* pixels = m_buffers->Pixels(index);
    const size_t bufferStride = m_buffers->Stride();
    const bool whole = x == 0 && y == 0 && w == m_width && h == m_height;
    // A buffer holds an older frame (or none); a part of a frame needs the newest one under it.
    if (!whole && m_last >= 0 && m_last != index)
        std::memcpy(pixels, m_buffers->Pixels(m_last),
                    bufferStride * static_cast<size_t>(m_height));
    CopyRows(pixels + static_cast<size_t>(y) * bufferStride + static_cast<size_t>(x) * 4,
             static_cast<ptrdiff_t>(bufferStride), firstRow, stride, w, h);
    m_last = index;
    if (m_damage.right <= m_damage.left)
        m_damage = DisplayRect{x, y, x + w, y + h};
    else
        m_damage = DisplayRect{std::min(m_damage.left, x), std::min(m_damage.top, y),
                               std::max(m_damage.right, x + w), std::max(m_damage.bottom, y + h)};
    // Hidden, or shown again and not yet configured: the frame is kept for Read and the next
    // frame, and nothing waits.
    if (m_hidden || !m_shell || !m_shell->Configured())
        return true;
    const bool configureWantsCommit = m_shell->TakeCommitWanted();
    if (m_paced && m_mapped && m_frameCallback && !configureWantsCommit)
    {
        m_frameWaiting = true;
        return true;
    }
    Commit(index);
    return true;
}

bool WaylandWindow::Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h || !firstRow)
        return false;
    // The compositor cannot be asked for what it shows; what it was last given is the newest
    // frame, and the window starts black.
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    uint8_t* dst = firstRow;
    for (int row = 0; row < h; ++row, dst += stride)
    {
        if (m_last < 0)
            std::memset(dst, 0, rowBytes);
        else
            std::memcpy(dst,
                        m_buffers->Pixels(m_last) +
                            static_cast<size_t>(y + row) * m_buffers->Stride() +
                            static_cast<size_t>(x) * 4,
                        rowBytes);
    }
    return true;
}

bool WaylandWindow::PollEvent(DisplayEvent* event)
{
    WaylandPump(&m_connection, 0);
    return m_events.Pop(event);
}

} // namespace

void WaylandEventQueue::Push(DisplayEventKind kind, int width, int height)
{
    if (m_count == CAPACITY)
        return;
    DisplayEvent& event = m_events[(m_head + m_count) % CAPACITY];
    event = DisplayEvent();
    event.kind = kind;
    event.width = width;
    event.height = height;
    ++m_count;
}

bool WaylandEventQueue::Pop(DisplayEvent* event)
{
    if (m_count == 0)
        return false;
    *event = m_events[m_head];
    m_head = (m_head + 1) % CAPACITY;
    --m_count;
    return true;
}

DisplayWindow* WaylandOpenWindow(int width, int height, const char* title)
{
    WaylandWindow* window = new (std::nothrow) WaylandWindow();
    if (!window)
    {
        std::fprintf(stderr, "brindlework: out of memory for a window\n");
        return nullptr;
    }
    if (!window->Open(width, height, title))
    {
        delete window;
        return nullptr;
    }
    return window;
}

WaylandDecorations WaylandDisplayDecorationsOf(const DisplayWindow* window)
{
    return static_cast<const WaylandWindow*>(window)->Decorations();
}

uint64_t WaylandDisplayCommits(const DisplayWindow* window)
{
    return static_cast<const WaylandWindow*>(window)->Commits();
}

int WaylandDisplayBufferScale(const DisplayWindow* window)
{
    return static_cast<const WaylandWindow*>(window)->BufferScale();
}

void WaylandDisplaySurfaceSize(const DisplayWindow* window, int* width, int* height)
{
    static_cast<const WaylandWindow*>(window)->SurfaceSize(width, height);
}

void WaylandDisplayPaceCommits(DisplayWindow* window, bool paced)
{
    static_cast<WaylandWindow*>(window)->SetPaced(paced);
}

int WaylandDisplayBufferCount(const DisplayWindow* window)
{
    return static_cast<const WaylandWindow*>(window)->BufferCount();
}

void WaylandDisplayBreakNextPresent(DisplayWindow* window)
{
    static_cast<WaylandWindow*>(window)->BreakNextPresent();
}
