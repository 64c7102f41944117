#include "measure/run.h"

#include "app/main_window.h"
#include "app/scene.h"
#include "measure/host.h"
#include "surface/loader.h"
#include "surface/surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

const char* const PROGRAM = "brindlework-measure";
// The memcpy reference runs at least this many times, and for at least this long.
const int REFERENCE_RUNS = 31;
const double REFERENCE_SECONDS = 0.2;
// Room for this many frames is made before counting whatever the estimate.
const size_t MIN_RESERVE = 4096;
const size_t MAX_RESERVE = 4000000;

// What the window procedure learns while the run goes on.
struct RunState
{
    int width = 0, height = 0;
    bool sceneMade = false;
    bool minimised = false;
    bool wrongSize = false;
    int clientWidth = 0, clientHeight = 0;
    bool sizeMove = false;
    std::string notShown; // why the client area is not wholly shown, when it was found so
    bool closing = false;
    int64_t closeTicks = 0;
};
RunState g_run;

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
        g_run.sceneMade = InitSceneOfSize(g_run.width, g_run.height) != 0;
        return g_run.sceneMade ? 0 : -1;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED)
            g_run.minimised = true;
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

// The rows ComposeFrame copies, through memcpy: the limit the blitter is held to. Median
// microseconds of one pass.
double MemcpyReferenceUs(int width, int height, int64_t frequency)
{
    uint8_t* const back = g_pBackSurface->Pixels();
    const uint8_t* const tile = g_pTileSurface->Pixels();
    const ptrdiff_t backStride = ptrdiff_t{width} * 4;
    const ptrdiff_t tileStride = ptrdiff_t{TILE_SIZE} * 4;
    std::vector<double> runs;
    const int64_t start = Now();
    while (static_cast<int>(runs.size()) < REFERENCE_RUNS ||
           Now() - start < static_cast<int64_t>(REFERENCE_SECONDS * frequency))
    {
        const int64_t before = Now();
        for (int y = 0; y < height; y += TILE_SIZE)
            for (int x = 0; x < width; x += TILE_SIZE)
            {
                const int w = std::min(TILE_SIZE, width - x), h = std::min(TILE_SIZE, height - y);
                // Both bottom-up: row y of the frame sits (height - 1 - y) rows into the storage.
                uint8_t* dst = back + (height - 1 - y) * backStride + x * 4;
                const uint8_t* src = tile + (TILE_SIZE - 1) * tileStride;
                // A whole row's constant size lets the compiler inline the copy, as the
                // benchmarks' MemcpyRows does; the library call costs several times more.
                if (w == TILE_SIZE)
                    for (int i = 0; i < h; ++i, dst -= backStride, src -= tileStride)
                        std::memcpy(dst, src, TILE_SIZE * 4);
                else
                    for (int i = 0; i < h; ++i, dst -= backStride, src -= tileStride)
                        std::memcpy(dst, src, static_cast<size_t>(w) * 4);
            }
        runs.push_back(static_cast<double>(Now() - before) * 1e6 / static_cast<double>(frequency));
        if (runs.size() > 100000)
            break;
    }
    return Median(runs);
}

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
        std::fprintf(stderr, "%s: cannot make a %dx%d %s\n", PROGRAM, options.width, options.height,
                     g_run.sceneMade ? "window" : "back buffer and tile");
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
        g_run.minimised = true;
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

std::string Printed(const char* format, double a, double b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Why the figures stop being valid now, or empty while they are.
std::string Invalidity(const MeasureOptions& options)
{
    if (g_run.wrongSize)
        return "the client area is " + std::to_string(g_run.clientWidth) + "x" +
               std::to_string(g_run.clientHeight) + ", not " + std::to_string(options.width) + "x" +
               std::to_string(options.height);
    if (g_run.minimised && !options.allowHidden)
        return "the window was minimised or hidden";
    if (!g_run.notShown.empty())
        return g_run.notShown;
    if (g_run.sizeMove)
        return "the window was being moved or sized";
    return std::string();
}

} // namespace

bool RunMeasure(const MeasureOptions& options, MeasureResult* result,
                std::vector<FrameTimes>* frames, int64_t* frequency)
{
    LARGE_INTEGER counts;
    QueryPerformanceFrequency(&counts);
    const int64_t f = counts.QuadPart;
    *frequency = f;
    g_run = RunState();
    g_run.width = options.width;
    g_run.height = options.height;
    frames->clear();

    HWND hwnd = OpenWindow(options);
    if (!hwnd)
        return false;
    bool open = Pump();
    RECT client;
    if (GetClientRect(hwnd, &client))
        NoteClientSize(client.right - client.left, client.bottom - client.top);
    if (IsIconic(hwnd))
        g_run.minimised = true;

    result->memcpyUs = MemcpyReferenceUs(options.width, options.height, f);
    result->presentPath = HostPresentPath(hwnd);

    std::fprintf(stderr, "%s: %dx%d, warming up for %.1f s, then counting %s\n", PROGRAM,
                 options.width, options.height, options.warmup,
                 options.frames ? (std::to_string(options.frames) + " frames").c_str()
                                : Printed("for %.1f s", options.seconds).c_str());

    char title[128];
    const int64_t warmupTicks = static_cast<int64_t>(options.warmup * static_cast<double>(f));
    const int64_t countTicks = static_cast<int64_t>(options.seconds * static_cast<double>(f));
    int64_t phaseStart = Now();
    bool counting = false;
    uint64_t shownAtStart = 0;
    bool haveShownAtStart = false;
    std::string shownSourceAtStart;
    int64_t countStart = 0;
    int64_t secondEnd = phaseStart + f;
    long long secondFrames = 0, warmupFrames = 0;
    int secondsCounted = 0;
    std::string reason;

    for (;;)
    {
        if (open)
            open = Pump();
        int64_t now = Now();
        const bool closed = !open || g_run.closing;
        if (g_run.closing)
            now = g_run.closeTicks;
        if (counting && !frames->empty())
        {
            FrameTimes& last = frames->back();
            last.frame = now - countStart - last.start;
            if (last.frame > f && reason.empty())
                reason = "one frame took " +
                         Printed("%.0f", static_cast<double>(last.frame) * 1000.0 /
                                             static_cast<double>(f)) +
                         " ms (a drag, a modal loop or a stalled display)";
        }
        if (closed)
        {
            result->complete = false;
            break;
        }
        if (reason.empty())
            reason = Invalidity(options);
        if (!reason.empty())
            break;

        if (now >= secondEnd)
        {
            // Frames started in the second that just ended, as the program's title counts them.
            wsprintfA(title, "%s FPS:%d", PROGRAM_NAME, static_cast<int>(secondFrames));
            SetWindowTextA(hwnd, title);
            if (counting)
            {
                ++secondsCounted;
                std::fprintf(stderr, "%s: %d s: %lld frames in that second, %.1f frames/s so far\n",
                             PROGRAM, secondsCounted, secondFrames,
                             static_cast<double>(frames->size()) * static_cast<double>(f) /
                                 static_cast<double>(now - countStart));
            }
            if (IsIconic(hwnd) || !IsWindowVisible(hwnd))
                g_run.minimised = true;
            CheckWhollyShown(hwnd, options.allowHidden);
            secondFrames = 0;
            secondEnd += f;
            if (secondEnd <= now) // a stall longer than a second; the next second starts now
                secondEnd = now + f;
            continue; // a title change may bring messages; take them before the next frame
        }
        if (!counting && now - phaseStart >= warmupTicks)
        {
            CheckWhollyShown(hwnd, options.allowHidden);
            if (!g_run.notShown.empty())
                continue;
            counting = true;
            countStart = now;
            // Frames shown count from here, as frames do.
            shownAtStart = 0;
            haveShownAtStart = HostFramesShown(hwnd, &shownAtStart);
            const char* source = HostFramesShownSource(hwnd);
            shownSourceAtStart = source ? source : "";
            secondEnd = now + f;
            secondFrames = 0;
            size_t expected = options.frames ? static_cast<size_t>(options.frames) : 0;
            if (!expected)
            {
                const double rate = warmupTicks > 0 ? static_cast<double>(warmupFrames) *
                                                          static_cast<double>(f) /
                                                          static_cast<double>(now - phaseStart)
                                                    : 0;
                expected = static_cast<size_t>(rate * options.seconds * 1.25);
            }
            frames->reserve(std::min(std::max(expected, MIN_RESERVE), MAX_RESERVE));
        }
        if (counting && (options.frames ? static_cast<long long>(frames->size()) >= options.frames
                                        : now - countStart >= countTicks))
            break;

        // One frame, as RenderIdleFrame draws it, with its two steps timed apart.
        const int64_t start = now;
        ComposeFrame();
        const int64_t composed = Now();
        HDC hdc = GetDC(hwnd);
        PresentFrame(hdc);
        ReleaseDC(hwnd, hdc);
        const int64_t presented = Now();
        ++g_frameCount;
        ++secondFrames;
        if (counting)
            frames->push_back({start - countStart, composed - start, presented - composed, 0});
        else
            ++warmupFrames;
    }

    result->valid = reason.empty();
    result->reason = reason;
    result->hidden = g_run.minimised && options.allowHidden;
    if (!reason.empty())
        std::fprintf(stderr, "%s: stopped: %s; the figures are not valid%s\n", PROGRAM,
                     reason.c_str(),
                     (g_run.minimised || !g_run.notShown.empty()) && !options.allowHidden
                         ? " (--allow-hidden measures a hidden window)"
                         : "");
    else if (!result->complete)
        std::fprintf(stderr, "%s: the window was closed; the figures so far follow\n", PROGRAM);
    if (result->hidden)
        std::fprintf(stderr, "%s: the window was hidden while counting (--allow-hidden)\n",
                     PROGRAM);
    result->haveFramesShown = IsWindow(hwnd) && HostFramesShown(hwnd, &result->framesShown);
    if (result->haveFramesShown)
    {
        const char* source = HostFramesShownSource(hwnd);
        result->framesShownSource = source ? source : "";
        // A display that changed its source meanwhile counts from zero in the new one.
        if (haveShownAtStart && result->framesShownSource == shownSourceAtStart)
            result->framesShown -= std::min(result->framesShown, shownAtStart);
    }
    return true;
}
