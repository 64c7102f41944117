#include "measure/run.h"

#include "app/main_window.h"
#include "app/scene.h"
#include "measure/host.h"
#include "surface/loader.h"
#include "surface/surface.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{

const char* const PROGRAM = "brindlework-measure";
// Counted milliseconds between two timed passes of the memcpy reference; each pass runs between
// frames and outside the counted time, so the reference meets the conditions the frames meet.
const int REFERENCE_EVERY_MS = 50;
// Untimed passes before each timed one: the compose runs frame after frame, so its back buffer,
// its rows and the core are in a steady state; a single pass after 50 ms of frames took up to 2.5
// times as long, and fewer than 6 passes left the ratio to the compose moving by 0.3 from run to
// run on one machine.
const int REFERENCE_WARM_PASSES = 6;

// What the window procedure learns while the run goes on.
struct RunState
{
    int width = 0, height = 0;
    bool created = false; // WM_CREATE came: the display gave a window
    bool sceneMade = false;
    bool hidden = false; // minimised or hidden: nothing of the window reaches the screen
    bool wrongSize = false;
    int clientWidth = 0, clientHeight = 0;
    bool sizeMove = false;
    std::string notShown; // why the client area is not wholly shown, when it was found so
    bool closing = false;
    int64_t closeTicks = 0;
};
RunState g_run;
volatile std::sig_atomic_t g_stopSignal = 0;

int64_t Now()
{
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

void NoteClientSize(int width, int height)
{
    if (width == g_run.width && height == g_run.height)
        return;
    g_run.wrongSize = true;
    g_run.clientWidth = width;
    g_run.clientHeight = height;
}

// The program's own window procedure, with the scene built at the asked size and what a
// measurement must know noted on the way.
LRESULT CALLBACK MeasureWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CREATE:
        g_run.created = true;
        g_run.sceneMade = InitSceneOfSize(g_run.width, g_run.height) != 0;
        return g_run.sceneMade ? 0 : -1;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED)
            g_run.hidden = true;
        else
            NoteClientSize(LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_ENTERSIZEMOVE:
        g_run.sizeMove = true;
        break;
    case WM_CLOSE:
        // The close ends the counted time now; destroying the window may take a while.
        if (!g_run.closing)
        {
            g_run.closing = true;
            g_run.closeTicks = Now();
        }
        break;
    }
    return WndProc(hwnd, message, wParam, lParam);
}

// The rows ComposeFrame copies, through memcpy, into a buffer of the frame's size that nothing
// else reads or writes: the limit the blitter is held to.
class MemcpyReference
{
public:
    // False when the buffer cannot be had.
    bool Make(int width, int height)
    {
        m_width = width;
        m_height = height;
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        m_pixels.reset(new (std::nothrow) uint8_t[bytes]);
        if (!m_pixels)
            return false;
        std::memset(m_pixels.get(), 0, bytes); // its pages faulted in now, not in a timed pass
        return true;
    }

    // Microseconds of one timed pass, after REFERENCE_WARM_PASSES untimed ones.
    double Time(int64_t frequency)
    {
        for (int pass = 0; pass < REFERENCE_WARM_PASSES; ++pass)
            Pass();
        const int64_t before = Now();
        Pass();
        return static_cast<double>(Now() - before) * 1e6 / static_cast<double>(frequency);
    }

private:
    void Pass()
    {
        const uint8_t* const tile = g_pTileSurface->Pixels();
        const ptrdiff_t stride = ptrdiff_t{m_width} * 4;
        const ptrdiff_t tileStride = ptrdiff_t{TILE_SIZE} * 4;
        for (int y = 0; y < m_height; y += TILE_SIZE)
            for (int x = 0; x < m_width; x += TILE_SIZE)
            {
                const int w = std::min(TILE_SIZE, m_width - x);
                const int h = std::min(TILE_SIZE, m_height - y);
                // Both bottom-up: row y of the frame sits (height - 1 - y) rows into the storage.
                uint8_t* dst = m_pixels.get() + (m_height - 1 - y) * stride + x * 4;
                const uint8_t* src = tile + (TILE_SIZE - 1) * tileStride;
                // A whole row's constant size lets the compiler inline the copy, as the
                // benchmarks' MemcpyRows does; the library call costs several times more.
                if (w == TILE_SIZE)
                    for (int i = 0; i < h; ++i, dst -= stride, src -= tileStride)
                        std::memcpy(dst, src, TILE_SIZE * 4);
                else
                    for (int i = 0; i < h; ++i, dst -= stride, src -= tileStride)
                        std::memcpy(dst, src, static_cast<size_t>(w) * 4);
            }
    }

    int m_width = 0, m_height = 0;
    std::unique_ptr<uint8_t[]> m_pixels;
};

// Handles every waiting message, as the program's loop does before each frame; false once the
// quit message came.
bool Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
            return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

// The program's window at the asked size, shown; null after one line naming what failed.
HWND OpenWindow(const MeasureOptions& options)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    g_hInstance = instance;
    // The program's class, with this command's procedure in front of the program's own.
    WNDCLASSA wndClass;
    FillMainClass(&wndClass, instance, MeasureWndProc);
    if (!RegisterClassA(&wndClass))
    {
        std::fprintf(stderr, "%s: cannot register the window class\n", PROGRAM);
        return nullptr;
    }
    RECT frame;
    SetRect(&frame, 0, 0, options.width, options.height);
    AdjustWindowRect(&frame, WINDOW_STYLE, FALSE);
    HWND hwnd = CreateWindowExA(0, PROGRAM_NAME, PROGRAM_NAME, WS_VISIBLE | WINDOW_STYLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
    {
        if (!g_run.created)
            std::fprintf(stderr, "%s: the display gave no %dx%d window\n", PROGRAM, options.width,
                         options.height);
        else
            std::fprintf(stderr, "%s: cannot make the %dx%d back buffer and the tile\n", PROGRAM,
                         options.width, options.height);
        return nullptr;
    }
    g_hWnd = hwnd;
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    UpdateWindow(hwnd);
    return hwnd;
}

// Asks the display, as a Windows program would (the window DC's clip box against the client area),
// whether the whole client area reaches the screen. A frame of which the server copies only a
// part costs less, so a window partly off the screen, covered or resized by another client gives
// figures that are not the program's; with --allow-hidden the run goes on and is marked hidden.
void CheckWhollyShown(HWND hwnd, bool allowHidden)
{
    RECT client, box;
    if (!g_run.notShown.empty() || IsIconic(hwnd) || !GetClientRect(hwnd, &client))
        return;
    HDC hdc = GetDC(hwnd);
    if (!hdc)
        return;
    const int kind = GetClipBox(hdc, &box);
    ReleaseDC(hwnd, hdc);
    const bool whole = kind == SIMPLEREGION && box.left <= client.left && box.top <= client.top &&
                       box.right >= client.right && box.bottom >= client.bottom;
    if (kind == ERROR || whole)
        return;
    if (allowHidden)
    {
        g_run.hidden = true;
        return;
    }
    const std::string size = std::to_string(client.right - client.left) + "x" +
                             std::to_string(client.bottom - client.top);
    if (kind == NULLREGION)
        g_run.notShown = "the window is not wholly shown: none of its " + size +
                         " client area reaches the screen";
    else if (kind == COMPLEXREGION)
        g_run.notShown = "the window is not wholly shown: another window covers part of it";
    else
        g_run.notShown = "the window is not wholly shown: only (" + std::to_string(box.left) + "," +
                         std::to_string(box.top) + ")-(" + std::to_string(box.right) + "," +
                         std::to_string(box.bottom) + ") of its " + size +
                         " client area is on the screen";
}

// "SIGINT", or "signal N" for one without a name here.
std::string SignalName(int signal)
{
    switch (signal)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    }
    return "signal " + std::to_string(signal);
}

std::string Printed(const char* format, double a)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// Why the figures stop being valid now, or empty while they are.
std::string Invalidity(const MeasureOptions& options)
{
    if (g_run.wrongSize)
        return "the client area is " + std::to_string(g_run.clientWidth) + "x" +
               std::to_string(g_run.clientHeight) + ", not " + std::to_string(options.width) + "x" +
               std::to_string(options.height);
    if (g_run.hidden && !options.allowHidden)
        return "the window was minimised or hidden";
    if (!g_run.notShown.empty())
        return g_run.notShown;
    if (g_run.sizeMove)
        return "the window was being moved or sized";
    return std::string();
}

// One frame, as RenderIdleFrame draws it, with its two steps timed apart; `start` is when it
// began in raw ticks.
FrameTimes DrawFrame(HWND hwnd, int64_t start)
{
    ComposeFrame();
    const int64_t composed = Now();
    HDC hdc = GetDC(hwnd);
    PresentFrame(hdc);
    ReleaseDC(hwnd, hdc);
    const int64_t presented = Now();
    ++g_frameCount;
    return {0, composed - start, presented - composed, 0};
}

// The measurement as it goes: the window, the clock, the title's count and why it ended.
class Measurement
{
public:
    Measurement(const MeasureOptions& options, HWND hwnd, int64_t frequency,
                MemcpyReference* reference, MeasureResult* result)
        : m_options(options), m_hwnd(hwnd), m_frequency(frequency), m_reference(reference),
          m_result(result)
    {
    }

    // Draws uncounted frames for the warm-up; false when the measurement ended in it.
    bool WarmUp()
    {
        const int64_t start = Now();
        const int64_t ticks =
            static_cast<int64_t>(m_options.warmup * static_cast<double>(m_frequency));
        m_secondEnd = start + m_frequency;
        for (int64_t now = start; now - start < ticks; now = Now())
        {
            if (Ended() || !(m_reason = Invalidity(m_options)).empty())
                return false;
            if (now >= m_secondEnd)
            {
                Second(false, nullptr);
                continue;
            }
            DrawFrame(m_hwnd, now);
            ++m_secondFrames;
        }
        return true;
    }

    // One counted run into *frames; false when the measurement ended before its end.
    bool Count(FrameStore* frames, RunResult* run, int number)
    {
        m_runLabel = m_options.runs > 1 ? "run " + std::to_string(number) + ", " : "";
        m_countStart = Now();
        m_nextReference = 0;
        m_paused = 0;
        m_secondEnd = m_frequency;
        m_secondFrames = 0;
        m_secondsCounted = 0;
        const int64_t countTicks =
            static_cast<int64_t>(m_options.seconds * static_cast<double>(m_frequency));
        for (;;)
        {
            const bool ended = Ended();
            // A close ends the counted time when it came, not when its message was handled.
            const int64_t now = g_run.closing ? g_run.closeTicks : Now();
            if (frames->Empty() && !g_run.closing)
                m_countStart = now - m_paused; // the counted time starts with the first frame
            const int64_t counted = now - m_countStart - m_paused;
            if (!frames->Empty())
                CloseFrame(&frames->Back(), counted);
            if (ended || !m_reason.empty() || !(m_reason = Invalidity(m_options)).empty())
                break;
            if (m_options.frames ? static_cast<long long>(frames->Size()) >= m_options.frames
                                 : counted >= countTicks)
            {
                Finish(*frames, run, true);
                return true;
            }
            if (counted >= m_secondEnd)
            {
                Second(true, frames);
                continue; // a title change may bring messages; take them before the next frame
            }
            // Each frame starts where the last one ended, so the frame times add up to the run.
            FrameTimes frame = DrawFrame(m_hwnd, now);
            frame.start = counted;
            ++m_secondFrames;
            if (!frames->Push(frame))
            {
                m_outOfMemory = true;
                m_reason =
                    "no memory left for the times of frame " + std::to_string(frames->Size() + 1);
                break;
            }
            if (counted >= m_nextReference)
                Reference(counted);
        }
        Finish(*frames, run, false);
        return false;
    }

    const std::string& Reason() const { return m_reason; }
    bool OutOfMemory() const { return m_outOfMemory; }

    // Why the measurement ended early as a close does (a close, a signal), or empty.
    std::string Stopped() const
    {
        if (g_stopSignal)
            return "ended by " + SignalName(g_stopSignal);
        if (!m_open || g_run.closing)
            return "the window was closed";
        return std::string();
    }

private:
    // Handles the waiting messages; true when the measurement must end as a close.
    bool Ended()
    {
        if (m_open)
            m_open = Pump();
        return !m_open || g_run.closing || g_stopSignal;
    }

    // The last frame lasts until `counted`; one that took over a second makes the run invalid.
    void CloseFrame(FrameTimes* last, int64_t counted)
    {
        last->duration = std::max<int64_t>(counted - last->start, 0);
        if (last->duration > m_frequency && m_reason.empty())
            m_reason = "one frame took " +
                       Printed("%.0f", static_cast<double>(last->duration) * 1000.0 /
                                           static_cast<double>(m_frequency)) +
                       " ms (a drag, a modal loop or a stalled display)";
    }

    // A second ended: the title as the program writes it, and while counting the progress line,
    // outside the counted time (a slow console costs no frames).
    void Second(bool counting, const FrameStore* frames)
    {
        char title[128];
        wsprintfA(title, "%s FPS:%d", PROGRAM_NAME, static_cast<int>(m_secondFrames));
        SetWindowTextA(m_hwnd, title);
        if (IsIconic(m_hwnd) || !IsWindowVisible(m_hwnd))
            g_run.hidden = true;
        CheckWhollyShown(m_hwnd, m_options.allowHidden);
        const long long secondFrames = m_secondFrames;
        m_secondFrames = 0;
        m_secondEnd += m_frequency;
        if (!counting)
        {
            if (m_secondEnd <= Now()) // a stall longer than a second; the next one starts now
                m_secondEnd = Now() + m_frequency;
            return;
        }
        const int64_t pauseStart = Now();
        const int64_t counted = pauseStart - m_countStart - m_paused;
        ++m_secondsCounted;
        std::fprintf(stderr, "%s: %s%d s: %lld frames in that second, %.1f frames/s so far\n",
                     PROGRAM, m_runLabel.c_str(), m_secondsCounted, secondFrames,
                     static_cast<double>(frames->Size()) * static_cast<double>(m_frequency) /
                         static_cast<double>(std::max<int64_t>(counted, 1)));
        std::fflush(stderr);
        m_paused += Now() - pauseStart;
        if (m_secondEnd <= counted)
            m_secondEnd = counted + m_frequency;
    }

    // One timed pass of the reference after the frame that started at `counted`, left out of
    // the counted time.
    void Reference(int64_t counted)
    {
        const int64_t before = Now();
        m_result->memcpyPasses.push_back(m_reference->Time(m_frequency));
        m_paused += Now() - before;
        m_nextReference = counted + m_frequency * REFERENCE_EVERY_MS / 1000;
    }

    void Finish(const FrameStore& frames, RunResult* run, bool whole)
    {
        run->summary = Summarise(frames, m_frequency, m_outOfMemory);
        run->valid = m_reason.empty() && !frames.Empty();
        run->complete = whole;
    }

    const MeasureOptions& m_options;
    HWND m_hwnd;
    int64_t m_frequency;
    MemcpyReference* m_reference;
    MeasureResult* m_result;
    bool m_open = true;
    int64_t m_countStart = 0, m_paused = 0, m_secondEnd = 0;
    int64_t m_nextReference = 0; // counted ticks
    long long m_secondFrames = 0;
    int m_secondsCounted = 0;
    std::string m_reason;
    std::string m_runLabel; // "run 2, " in the progress lines of several runs
    bool m_outOfMemory = false;
};

// The messages that close a measurement.
void Explain(const MeasureResult& result, const MeasureOptions& options)
{
    if (!result.valid)
        std::fprintf(stderr, "%s: stopped: %s; the figures are not valid%s\n", PROGRAM,
                     result.reason.c_str(),
                     (g_run.hidden || !g_run.notShown.empty()) && !options.allowHidden
                         ? " (--allow-hidden measures a hidden window)"
                         : "");
    else if (!result.complete)
        std::fprintf(stderr, "%s: %s; the figures so far follow\n", PROGRAM,
                     result.stopped.c_str());
    if (result.hidden)
        std::fprintf(stderr, "%s: the window was hidden while counting (--allow-hidden)\n",
                     PROGRAM);
}

} // namespace

void StopMeasure(int signal)
{
    g_stopSignal = signal;
}

bool RunMeasure(const MeasureOptions& options, MeasureResult* result, MeasureFrames* out)
{
    LARGE_INTEGER counts;
    QueryPerformanceFrequency(&counts);
    out->frequency = counts.QuadPart;
    g_run = RunState();
    g_run.width = options.width;
    g_run.height = options.height;

    MemcpyReference reference;
    if (!reference.Make(options.width, options.height))
    {
        std::fprintf(stderr, "%s: cannot make a %dx%d buffer for the memcpy reference\n", PROGRAM,
                     options.width, options.height);
        return false;
    }
    HWND hwnd = OpenWindow(options);
    if (!hwnd)
        return false;
    Pump();
    RECT client;
    if (GetClientRect(hwnd, &client))
        NoteClientSize(client.right - client.left, client.bottom - client.top);
    if (IsIconic(hwnd))
        g_run.hidden = true;
    result->presentPath = HostPresentPath(hwnd);
    if (!HostPresentMatches(options.present.c_str(), result->presentPath.c_str()))
    {
        std::fprintf(stderr, "%s: --present %s: the display gives '%s' instead\n", PROGRAM,
                     options.present.c_str(), result->presentPath.c_str());
        return false;
    }

    std::fprintf(stderr, "%s: %dx%d, warming up for %.1f s, then counting %s%s\n", PROGRAM,
                 options.width, options.height, options.warmup,
                 options.frames ? (std::to_string(options.frames) + " frames").c_str()
                                : Printed("for %.1f s", options.seconds).c_str(),
                 options.runs > 1 ? (", " + std::to_string(options.runs) + " times").c_str() : "");

    Measurement measurement(options, hwnd, out->frequency, &reference, result);
    out->runs.clear();
    out->runs.reserve(static_cast<size_t>(options.runs));
    bool going = measurement.WarmUp();
    // Counting starts only with the whole client area shown; frames shown count from here too.
    if (going)
        CheckWhollyShown(hwnd, options.allowHidden);
    uint64_t shownAtStart = 0;
    const bool haveShownAtStart = HostFramesShown(hwnd, &shownAtStart);
    const char* sourceAtStart = HostFramesShownSource(hwnd);
    const std::string shownSourceAtStart = sourceAtStart ? sourceAtStart : "";
    for (int i = 0; going && i < options.runs; ++i)
    {
        out->runs.emplace_back();
        result->runs.emplace_back();
        going = measurement.Count(&out->runs.back(), &result->runs.back(), i + 1);
    }

    std::vector<const FrameStore*> stores;
    for (const FrameStore& run : out->runs)
        stores.push_back(&run);
    result->summary = Summarise(stores, out->frequency, measurement.OutOfMemory());
    result->reason = measurement.Reason();
    if (result->reason.empty() && result->summary.frames == 0)
        result->reason = "no frame was counted";
    result->valid = result->reason.empty();
    result->stopped = going ? std::string() : measurement.Stopped();
    if (!going && result->stopped.empty())
        result->stopped = result->reason;
    result->complete = going;
    result->hidden = g_run.hidden && options.allowHidden;
    out->signal = g_stopSignal;
    out->outOfMemory = measurement.OutOfMemory();
    Explain(*result, options);
    result->haveFramesShown = IsWindow(hwnd) && HostFramesShown(hwnd, &result->framesShown);
    if (result->haveFramesShown)
    {
        const char* source = HostFramesShownSource(hwnd);
        result->framesShownSource = source ? source : "";
        // A display that changed its source meanwhile counts from zero in the new one.
        if (haveShownAtStart && result->framesShownSource == shownSourceAtStart)
            result->framesShown -= std::min(result->framesShown, shownAtStart);
    }
    // The window goes before the report is written, with what the display holds for it.
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    return true;
}
