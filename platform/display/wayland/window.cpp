// The Wayland window: a wl_surface with its toplevel role, presented from shared-memory buffers,
// with its title, show state, events and the frames drawn and shown.
#include "platform/display/wayland/wayland_internal.h"

#include "pixels/row_copy.h"
#include "platform/display/common/title.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace
{

// Feedback requests in flight at once. A compositor may answer them only at its next repaint
// (sway does), so this many commits fit in one repaint: 1,024 covers 60,000 frames/s at 60 Hz.
const int FEEDBACK_SLOTS = 1024;
// How long the first configure may take before the window is given up.
const int CONFIGURE_WAIT_MS = 10000;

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
    // Counted from wp_presentation feedback: the commits the compositor put on an output.
    bool FramesShown(uint64_t* count) const override
    {
        if (!m_connection.presentation)
            return false;
        *count = m_framesShown;
        return true;
    }

#if BW_LAYER_HOOKS
    friend WaylandDecorations(::WaylandDisplayDecorationsOf)(const DisplayWindow* window);
    friend uint64_t(::WaylandDisplayFramesDrawn)(const DisplayWindow* window);
    friend int(::WaylandDisplayBufferCount)(const DisplayWindow* window);
    friend void(::WaylandDisplayBreakNextPresent)(DisplayWindow* window);
#endif

    void OnFeedbackDone(FeedbackSlot* slot, bool presented);

private:
    bool OpenShell();
    void RequestFeedback();

    WaylandConnection m_connection;
    WaylandEventQueue m_events;
    wl_surface* m_surface = nullptr;
    std::unique_ptr<WaylandBuffers> m_buffers;
    std::unique_ptr<WaylandShell> m_shell;
    std::unique_ptr<WaylandInput> m_input;
    int m_width = 0, m_height = 0;
    WaylandDecorations m_decorations = WAYLAND_DECORATIONS_NONE; // of the latest role
    char m_title[DISPLAY_TITLE_UTF8_BYTES] = {};

    int m_last = -1;         // the buffer holding the newest frame
    bool m_hidden = true;    // SetShow has not asked for the window to be seen
    bool m_mapped = false;   // a buffer is attached and the compositor shows the window
    bool m_minimise = false; // minimise once mapped
#if BW_LAYER_HOOKS
    bool m_breakNext = false; // see WaylandDisplayBreakNextPresent
#endif

    // Fixed, so a frame's feedback request costs no allocation of ours; a free list makes taking
    // and giving back a slot O(1).
    FeedbackSlot m_feedback[FEEDBACK_SLOTS];
    int m_freeFeedback = -1;
    uint64_t m_framesDrawn = 0;
    uint64_t m_framesShown = 0;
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

WaylandWindow::~WaylandWindow()
{
    for (FeedbackSlot& slot : m_feedback)
        if (slot.proxy)
            wp_presentation_feedback_destroy(slot.proxy);
    // The role before the surface, the buffers once nothing shows them.
    m_input.reset();
    m_shell.reset();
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
    DisplayTitleToUtf8(title, m_title);
    if (!OpenShell())
        return false;
    m_input.reset(new WaylandInput());
    m_input->Open(&m_connection, &m_events);
    WaylandFlush(&m_connection);
    // No buffer may be attached before the first configure; waiting here keeps the frame loop
    // from ever waiting for it.
    const int stepMs = 50;
    for (int waited = 0; !m_shell->Configured() && waited < CONFIGURE_WAIT_MS; waited += stepMs)
        WaylandPump(&m_connection, stepMs);
    if (!m_shell->Configured())
    {
        char socket[512];
        WaylandSocketName(socket, sizeof socket);
        DisplayErrorLine("Wayland compositor '%s' never configured the window", socket);
        return false;
    }
    return true;
}

bool WaylandWindow::OpenShell()
{
    m_shell.reset(new WaylandShell());
    if (!m_shell->Open(&m_connection, m_surface, m_width, m_height, m_title,
                       WAYLAND_DECORATIONS_AUTO, &m_events))
        return false;
    m_decorations = m_shell->Decorations();
    return true;
}

void WaylandWindow::SetTitle(const char* title)
{
    DisplayTitleToUtf8(title, m_title);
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
        ++m_framesShown;
}

// A frame: the releases that came in are read, a buffer the compositor does not hold is taken
// (the pool grows when every one is held), the rows go in with one copy that also turns
// bottom-up storage top-down, and the buffer is attached, damaged and committed without waiting
// for anything. No frame callback is asked for: a hidden or minimised window would never get one.
// The copy uses plain stores: with streaming ones the loop reached 0.81 of a bare client doing the
// same work on sway, against 0.97 with plain ones (12 interleaved pairs); the compositor reads a
// buffer once a repaint at most, long after the stores have left the cache either way.
bool WaylandWindow::Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > m_width - w || y > m_height - h || !firstRow)
        return false;
#if BW_LAYER_HOOKS
    if (m_breakNext)
    {
        m_breakNext = false;
        m_buffers->BreakProtocol();
        WaylandFlush(&m_connection);
    }
#endif
    WaylandPump(&m_connection, 0);
    const int index = m_buffers->Acquire();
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
    // Hidden, or shown again and not yet configured: the frame is kept for Read and the next
    // frame, and nothing waits.
    if (m_hidden || !m_shell || !m_shell->Configured())
        return true;

    wl_surface_attach(m_surface, m_buffers->Buffer(index), 0, 0);
    wl_surface_damage_buffer(m_surface, x, y, w, h);
    RequestFeedback();
    wl_surface_commit(m_surface);
    m_buffers->MarkBusy(index);
    ++m_framesDrawn;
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

DisplayWindow* WaylandOpenWindow(int width, int height, const char* title)
{
    WaylandWindow* window = new (std::nothrow) WaylandWindow();
    if (!window)
    {
        DisplayErrorLine("out of memory for a window");
        return nullptr;
    }
    if (!window->Open(width, height, title))
    {
        delete window;
        return nullptr;
    }
    return window;
}

#if BW_LAYER_HOOKS
WaylandDecorations WaylandDisplayDecorationsOf(const DisplayWindow* window)
{
    return static_cast<const WaylandWindow*>(window)->m_decorations;
}

uint64_t WaylandDisplayFramesDrawn(const DisplayWindow* window)
{
    return static_cast<const WaylandWindow*>(window)->m_framesDrawn;
}

int WaylandDisplayBufferCount(const DisplayWindow* window)
{
    return static_cast<const WaylandWindow*>(window)->m_buffers->Count();
}

void WaylandDisplayBreakNextPresent(DisplayWindow* window)
{
    static_cast<WaylandWindow*>(window)->m_breakNext = true;
}
#endif
