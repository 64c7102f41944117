// Frame group: full frames per second under an X server, the program's own loop beside the raw
// limits of the two ways of putting an image and beside two other ways of running the same frame.
//
// Every variant runs once per round and the rounds follow one another (A B C ... A B C ...), so a
// slow spell of the machine hits all variants alike; the figures are the medians over the rounds,
// taken by scripts/bench from the JSON. Each run reports its rate as the counter "fps".
//
// Unlike surface/ and app/, this file talks to the X server directly: measuring the raw limits
// means using Xlib with nothing of ours in between.
#include "app/scene.h"
#include "bench/bench_scene.h"
#include "platform/display/display.h"
#include "platform/testing.h"
#include "surface/surface.h"

#if __has_include("platform/display/x11/x11_display.h")
#include "platform/display/x11/x11_display.h"
#define BW_HAVE_X11_HOOKS 1
#endif

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#ifdef BW_HAVE_SDL
#include <SDL.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

struct Options
{
    std::string shmDisplay;   // an X server with MIT-SHM
    std::string plainDisplay; // the same kind of server started without it
    int rounds = 10;
    double seconds = 1.0;     // measured time per variant and round (Wine: its own span below)
    double wineSeconds = 5.0; // span of Wine titles read per round
    std::string wineExe;      // the Windows build of the program; empty: FrameWine is skipped
    std::string winePrefix;   // WINEPREFIX for it; empty: Wine's default
};
Options g_options;

const double WARMUP_SECONDS = 0.1;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Records one run's outcome: the rate as "fps", the time per frame as the run's own time.
void Report(benchmark::State& state, long frames, double elapsed)
{
    if (frames <= 0 || elapsed <= 0)
    {
        state.SkipWithError("no frame was measured");
        return;
    }
    state.SetIterationTime(elapsed / static_cast<double>(frames));
    state.counters["fps"] = static_cast<double>(frames) / elapsed;
    state.counters["frames"] = static_cast<double>(frames);
}

// ---------------------------------------------------------------------------------------------
// A bare Xlib window, for the raw limits and for reading another program's title.

struct RawDisplay
{
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;

    ~RawDisplay()
    {
        if (!display)
            return;
        if (gc)
            XFreeGC(display, gc);
        if (window)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    // Connects; with `makeWindow`, maps a 640 x 480 window on a 24-bit TrueColor visual and waits
    // until it is shown. An empty string on success, else why not.
    std::string Open(const std::string& name, bool makeWindow)
    {
        display = XOpenDisplay(name.c_str());
        if (!display)
            return "cannot open display '" + name + "'";
        if (!makeWindow)
            return "";
        const int screen = DefaultScreen(display);
        XVisualInfo info;
        if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info))
            return "no 24-bit TrueColor visual";
        visual = info.visual;
        depth = info.depth;
        const Window root = RootWindow(display, screen);
        XSetWindowAttributes attributes = {};
        attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
        attributes.event_mask = StructureNotifyMask | ExposureMask;
        window = XCreateWindow(display, root, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, depth,
                               InputOutput, visual, CWColormap | CWEventMask, &attributes);
        XGCValues values = {};
        values.graphics_exposures = False;
        gc = XCreateGC(display, window, GCGraphicsExposures, &values);
        XMapWindow(display, window);
        for (XEvent event;;)
        {
            XNextEvent(display, &event);
            if (event.type == Expose)
                break;
        }
        return "";
    }
};

void FillPattern(XImage* image)
{
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
        {
            const uint32_t p = BenchTilePixel(x % TILE_SIZE, y % TILE_SIZE);
            std::memcpy(image->data + y * image->bytes_per_line + x * 4, &p, 4);
        }
}

// The present limit with shared memory: one finished 640 x 480 image put again and again, each
// put waited for through its completion event, nothing else.
void PutShmRaw(benchmark::State& state)
{
    RawDisplay raw;
    std::string error = raw.Open(g_options.shmDisplay, true);
    if (error.empty() && !XShmQueryExtension(raw.display))
        error = "the server has no MIT-SHM";
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    XShmSegmentInfo segment = {};
    XImage* image = XShmCreateImage(raw.display, raw.visual, raw.depth, ZPixmap, nullptr, &segment,
                                    SCREEN_WIDTH, SCREEN_HEIGHT);
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
                           IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(raw.display, &segment);
    XSync(raw.display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr); // freed once both sides detach
    FillPattern(image);
    const int completion = XShmGetEventBase(raw.display) + ShmCompletion;

    auto putAndWait = [&]
    {
        XShmPutImage(raw.display, raw.window, raw.gc, image, 0, 0, 0, 0, SCREEN_WIDTH,
                     SCREEN_HEIGHT, True);
        for (XEvent event;;)
        {
            XNextEvent(raw.display, &event);
            if (event.type == completion)
                return;
        }
    };
    for (auto _ : state)
    {
        const double warm = Now() + WARMUP_SECONDS;
        while (Now() < warm)
            putAndWait();
        long frames = 0;
        const double start = Now();
        const double end = start + g_options.seconds;
        double now = start;
        while (now < end)
        {
            putAndWait();
            ++frames;
            now = Now();
        }
        Report(state, frames, now - start);
    }
    XShmDetach(raw.display, &segment);
    XSync(raw.display, False);
    XDestroyImage(image);
    shmdt(segment.shmaddr);
}

// The present limit through the socket: XPutImage of the same image, then XSync.
void PutRaw(benchmark::State& state)
{
    RawDisplay raw;
    const std::string error = raw.Open(g_options.plainDisplay, true);
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    char* pixels = static_cast<char*>(std::malloc(size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4));
    XImage* image = XCreateImage(raw.display, raw.visual, raw.depth, ZPixmap, 0, pixels,
                                 SCREEN_WIDTH, SCREEN_HEIGHT, 32, 0);
    FillPattern(image);
    auto putAndSync = [&]
    {
        XPutImage(raw.display, raw.window, raw.gc, image, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        XSync(raw.display, False);
    };
    for (auto _ : state)
    {
        const double warm = Now() + WARMUP_SECONDS;
        while (Now() < warm)
            putAndSync();
        long frames = 0;
        const double start = Now();
        const double end = start + g_options.seconds;
        double now = start;
        while (now < end)
        {
            putAndSync();
            ++frames;
            now = Now();
        }
        Report(state, frames, now - start);
    }
    XDestroyImage(image); // frees `pixels` too
}

// ---------------------------------------------------------------------------------------------
// The program's own loop: WinMain in this process, on the layer's X11 backend.

// Passes windows through from the X11 backend and keeps the last one, so the run can check which
// way it presents.
class RecordingBackend final : public DisplayBackend
{
public:
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        DisplayBackend* x11 = DisplayX11Backend();
        m_last = x11 ? x11->OpenWindow(width, height, title) : nullptr;
        return m_last;
    }
    DisplayWindow* m_last = nullptr;
};
RecordingBackend g_recordingBackend;

// What the idle hook needs: it runs each time the loop finds its queue empty, just before the
// loop draws an idle frame, so the calls between two instants count the frames between them.
struct LoopRun
{
    bool wantShm = true;
    double warmEnd = 0, start = 0, end = 0, stop = 0;
    long frames = -1; // -1 until the measured span starts
    bool closing = false;
    std::string error;
    Surface* patternTile = nullptr; // stands in for the resource tile when that is missing
    Surface* patternBack = nullptr;
};

void CloseLoop(LoopRun* run)
{
    run->closing = true;
    PostMessageA(g_hWnd, WM_CLOSE, 0, 0);
}

void LoopIdle(void* context)
{
    LoopRun* run = static_cast<LoopRun*>(context);
    if (run->closing)
        return;
    const double now = Now();
    if (run->warmEnd == 0)
    {
        // First idle moment: the window is made and painted once.
#ifdef BW_HAVE_X11_HOOKS
        if (!g_recordingBackend.m_last)
            run->error = "the window did not come from the X11 backend";
        else if (X11DisplayUsesShm(g_recordingBackend.m_last) != run->wantShm)
            run->error = run->wantShm ? "the window does not present through MIT-SHM"
                                      : "the window presents through MIT-SHM";
        if (!run->error.empty())
        {
            CloseLoop(run);
            return;
        }
#endif
        if (!g_pTileSurface || g_pTileSurface->Width() != TILE_SIZE)
        {
            // Built without the bitmap resource: tile with the benchmarks' pattern instead.
            BenchMakeScene(&run->patternBack, &run->patternTile, BENCH_TILE_PATTERN);
            g_pTileSurface = run->patternTile;
        }
        run->warmEnd = now + WARMUP_SECONDS;
        return;
    }
    if (run->frames < 0)
    {
        if (now < run->warmEnd)
            return;
        run->frames = 0;
        run->start = now;
        run->end = now + g_options.seconds;
        return;
    }
    if (now >= run->end)
    {
        run->stop = now;
        CloseLoop(run);
        return;
    }
    ++run->frames;
}

void RunProgramLoop(benchmark::State& state, const std::string& display, bool wantShm)
{
    if (!DisplayX11Backend())
    {
        state.SkipWithError("built without the X11 backend");
        return;
    }
    if (display.empty())
    {
        state.SkipWithError("no X server given");
        return;
    }
    for (auto _ : state)
    {
        LoopRun run;
        run.wantShm = wantShm;
        setenv("DISPLAY", display.c_str(), 1);
        DisplayUseBackend(&g_recordingBackend);
        TestSetIdleHook(LoopIdle, &run);
        char commandLine[] = "";
        const int code = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
        TestSetIdleHook(nullptr, nullptr);
        DisplayUseBackend(nullptr);
        g_hWnd = nullptr;
        g_recordingBackend.m_last = nullptr;
        if (run.patternTile)
            BenchFreeScene(&run.patternBack, &run.patternTile);
        if (code != 0 && run.error.empty())
            run.error = "the program's loop ended with " + std::to_string(code);
        if (!run.error.empty())
        {
            state.SkipWithError(run.error.c_str());
            return;
        }
        Report(state, run.frames, run.stop - run.start);
    }
}

void FrameX11Shm(benchmark::State& state)
{
    RunProgramLoop(state, g_options.shmDisplay, true);
}

void FrameX11NoShm(benchmark::State& state)
{
    RunProgramLoop(state, g_options.plainDisplay, false);
}

// ---------------------------------------------------------------------------------------------
#ifdef BW_HAVE_SDL
// SDL2's full frame: 300 blits into the window surface, then SDL_UpdateWindowSurface, with
// events polled each frame as a program loop would. SDL_FRAMEBUFFER_ACCELERATION=0 keeps it on
// its own shared-memory framebuffer instead of a texture drawn in software.
void FrameSDL(benchmark::State& state)
{
    if (g_options.shmDisplay.empty())
    {
        state.SkipWithError("no X server given");
        return;
    }
    setenv("DISPLAY", g_options.shmDisplay.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window =
        SDL_CreateWindow("FrameSDL", 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, SDL_WINDOW_SHOWN);
    SDL_Surface* target = window ? SDL_GetWindowSurface(window) : nullptr;
    SDL_Surface* tile =
        SDL_CreateRGBSurfaceWithFormat(0, TILE_SIZE, TILE_SIZE, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!target || !tile)
    {
        state.SkipWithError(SDL_GetError());
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        return;
    }
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x)
        {
            const uint32_t p = BenchTilePixel(x, y);
            std::memcpy(static_cast<uint8_t*>(tile->pixels) + y * tile->pitch + x * 4, &p, 4);
        }
    SDL_SetSurfaceBlendMode(tile, SDL_BLENDMODE_NONE);
    auto frame = [&]
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
        }
        for (int y = 0; y < SCREEN_HEIGHT; y += TILE_SIZE)
            for (int x = 0; x < SCREEN_WIDTH; x += TILE_SIZE)
            {
                SDL_Rect to = {x, y, TILE_SIZE, TILE_SIZE};
                SDL_BlitSurface(tile, nullptr, target, &to);
            }
        SDL_UpdateWindowSurface(window);
    };
    for (auto _ : state)
    {
        const double warm = Now() + WARMUP_SECONDS;
        while (Now() < warm)
            frame();
        long frames = 0;
        const double start = Now();
        const double end = start + g_options.seconds;
        double now = start;
        while (now < end)
        {
            frame();
            ++frames;
            now = Now();
        }
        Report(state, frames, now - start);
    }
    state.SetLabel(SDL_GetPixelFormatName(target->format->format));
    SDL_FreeSurface(tile);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
#endif

// ---------------------------------------------------------------------------------------------
// The Windows build of the program under Wine on the same server. Wine starts once, at its first
// round, and is stopped (SIGSTOP) between its rounds so that it takes no processor time from the
// other variants; each round lets it run, drops the first title (its span includes the pause)
// and reads the titles that follow for wineSeconds. A title "Brindlework FPS:N" counts the frames
// since the one before, so the rate is the counts' sum over the span the titles cover, timed by
// the server's own timestamps on the title changes.

class WineProgram
{
public:
    ~WineProgram() { Stop(); }

    // Starts Wine and waits for the program's window; an empty string on success.
    std::string Start()
    {
        if (m_failed)
            return m_error;
        if (m_pid > 0)
            return "";
        m_failed = true;
        if (g_options.wineExe.empty() || access(g_options.wineExe.c_str(), R_OK) != 0)
            return m_error = "no Windows build of the program to run";
        if (!m_raw.display)
        {
            m_error = m_raw.Open(g_options.shmDisplay, false);
            if (!m_error.empty())
                return m_error;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WINEDEBUG=", 10) != 0 &&
                std::strncmp(*e, "WINEPREFIX=", 11) != 0)
                env.push_back(*e);
        env.push_back("DISPLAY=" + g_options.shmDisplay);
        env.push_back("WINEDEBUG=-all");
        if (!g_options.winePrefix.empty())
            env.push_back("WINEPREFIX=" + g_options.winePrefix);
        std::vector<char*> envp;
        for (std::string& s : env)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
        std::string exe = g_options.wineExe;
        char wine[] = "wine";
        char* argv[] = {wine, &exe[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "wine", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            m_pid = 0;
            return m_error = "cannot run wine: " + std::string(std::strerror(spawned));
        }
        // A new prefix is set up on first use, which takes a while.
        const double deadline = Now() + 180;
        while (!m_window && Now() < deadline)
        {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = 0;
                return m_error = "wine ended before the program's window appeared";
            }
            FindWindow();
            if (!m_window)
                usleep(100 * 1000);
        }
        if (!m_window)
            return m_error = "the program's window did not appear under wine";
        // Wait for its first frame-rate title, so the program is in its loop.
        XSelectInput(m_raw.display, m_window, PropertyChangeMask | StructureNotifyMask);
        XSync(m_raw.display, False);
        double unused;
        long count;
        if (!NextTitle(Now() + 10, &count, &unused))
            return m_error = "the program under wine showed no frame rate";
        kill(m_processId, SIGSTOP);
        m_failed = false;
        return "";
    }

    // One round: frames per second over wineSeconds; <= 0 on failure.
    double Round()
    {
        kill(m_processId, SIGCONT);
        long count = 0;
        double first = 0;
        double fps = -1;
        if (NextTitle(Now() + 5, &count, &first))
        {
            long frames = 0;
            double last = first;
            const double end = Now() + g_options.wineSeconds;
            double when = 0;
            while (Now() < end && NextTitle(Now() + 5, &count, &when))
            {
                frames += count;
                last = when;
            }
            if (last > first)
                fps = static_cast<double>(frames) / (last - first);
        }
        kill(m_processId, SIGSTOP);
        return fps;
    }

    // Closes the program as a window manager would and waits for it.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_processId, SIGCONT);
        if (m_window)
        {
            XEvent event = {};
            event.xclient.type = ClientMessage;
            event.xclient.window = m_window;
            event.xclient.message_type = XInternAtom(m_raw.display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = XInternAtom(m_raw.display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_raw.display, m_window, False, NoEventMask, &event);
            XSync(m_raw.display, False);
        }
        for (int i = 0; i < 100 && waitpid(m_pid, nullptr, WNOHANG) != m_pid; ++i)
            usleep(100 * 1000);
        if (waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
        m_window = 0;
    }

private:
    // Looks among the top-level windows for one titled "Brindlework...".
    void FindWindow()
    {
        Window root = DefaultRootWindow(m_raw.display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_raw.display, root, &root, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count && !m_window; ++i)
        {
            char* name = nullptr;
            if (XFetchName(m_raw.display, children[i], &name) && name)
            {
                if (std::strncmp(name, "Brindlework", 11) == 0)
                    m_window = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        if (!m_window)
            return;
        // Wine names the process that owns the window; that is the one to stop and go on.
        m_processId = m_pid;
        const Atom pidAtom = XInternAtom(m_raw.display, "_NET_WM_PID", False);
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_raw.display, m_window, pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32)
            m_processId = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
    }

    // Waits for the next change of WM_NAME to a frame-rate title; its count, and the server's
    // time of the change in seconds.
    bool NextTitle(double deadline, long* count, double* when)
    {
        Display* d = m_raw.display;
        while (Now() < deadline)
        {
            while (XPending(d))
            {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type != PropertyNotify || event.xproperty.atom != XA_WM_NAME)
                    continue;
                char* name = nullptr;
                if (!XFetchName(d, m_window, &name) || !name)
                    continue;
                const char* fps = std::strstr(name, "FPS:");
                const bool ok = fps != nullptr;
                if (ok)
                    *count = std::strtol(fps + 4, nullptr, 10);
                XFree(name);
                if (ok)
                {
                    *when = static_cast<double>(event.xproperty.time) / 1000.0;
                    return true;
                }
            }
            pollfd fd = {ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return false;
    }

    RawDisplay m_raw;
    pid_t m_pid = 0;
    pid_t m_processId = 0;
    Window m_window = 0;
    bool m_failed = false;
    std::string m_error;
};
WineProgram g_wine;

void FrameWine(benchmark::State& state)
{
    const std::string error = g_wine.Start();
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
    {
        const double fps = g_wine.Round();
        if (fps <= 0)
        {
            state.SkipWithError("no frame-rate title under wine in this round");
            return;
        }
        state.SetIterationTime(1.0 / fps);
        state.counters["fps"] = fps;
    }
}

// Takes our own options out of argv, leaving Google Benchmark's.
void ParseOptions(int* argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < *argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&](const char* name, std::string* out)
        {
            const std::string prefix = std::string(name) + "=";
            if (arg.compare(0, prefix.size(), prefix) != 0)
                return false;
            *out = arg.substr(prefix.size());
            return true;
        };
        std::string text;
        if (value("--shm-display", &g_options.shmDisplay) ||
            value("--plain-display", &g_options.plainDisplay) ||
            value("--wine-exe", &g_options.wineExe) ||
            value("--wine-prefix", &g_options.winePrefix))
            continue;
        if (value("--rounds", &text))
            g_options.rounds = std::max(1, std::atoi(text.c_str()));
        else if (value("--seconds", &text))
            g_options.seconds = std::atof(text.c_str());
        else if (value("--wine-seconds", &text))
            g_options.wineSeconds = std::atof(text.c_str());
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
    if (g_options.shmDisplay.empty() && std::getenv("DISPLAY"))
        g_options.shmDisplay = std::getenv("DISPLAY");
    if (g_options.plainDisplay.empty())
        g_options.plainDisplay = g_options.shmDisplay;
}

} // namespace

int main(int argc, char** argv)
{
    ParseOptions(&argc, argv);
    struct Variant
    {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Variant variants[] = {
        {"FrameX11/shm", FrameX11Shm}, {"FrameX11/noshm", FrameX11NoShm},
        {"PutShmRaw", PutShmRaw},      {"PutRaw", PutRaw},
#ifdef BW_HAVE_SDL
        {"FrameSDL", FrameSDL},
#endif
        {"FrameWine", FrameWine},
    };
    // Registered in round order: Google Benchmark runs them as registered.
    for (int round = 0; round < g_options.rounds; ++round)
        for (const Variant& v : variants)
            benchmark::RegisterBenchmark(v.name, v.run)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_wine.Stop();
    return 0;
}
