// The program's own loop: WinMain in this process, on the layer's X11 backend, with its frames
// counted by an idle hook.
#include "app/scene.h"
#include "bench/bench_scene.h"
#include "bench/frame_bench.h"
#include "bench/raw_x11.h"
#include "bench/recording_backend.h"
#include "platform/display/display.h"
#include "platform/display/x11/x11_display.h"
#include "platform/hooks/layer_hooks.h"
#include "surface/surface.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace
{

// What the idle hook needs: it runs each time the loop finds its queue empty, just before the
// loop draws an idle frame, so it is asked once per frame.
struct LoopRun
{
    RecordingBackend* backend = nullptr;
    const std::function<std::string(DisplayWindow*)>* start = nullptr;
    bool started = false; // the window is made and painted once
    FrameSpan span;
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
    if (!run->started)
    {
        run->started = true;
        run->error = (*run->start)(run->backend->m_last);
        if (!run->error.empty())
        {
            CloseLoop(run);
            return;
        }
        if (!g_pTileSurface || g_pTileSurface->Width() != TILE_SIZE)
        {
            // Built without the bitmap resource: tile with the benchmarks' pattern instead.
            BenchMakeScene(&run->patternBack, &run->patternTile, BENCH_TILE_PATTERN);
            g_pTileSurface = run->patternTile;
        }
    }
    if (!run->span.Next())
        CloseLoop(run);
}

} // namespace

void RunProgramInProcess(benchmark::State& state, RecordingBackend* backend, int serverPid,
                         const std::function<std::string(DisplayWindow*)>& start)
{
    for (auto _ : state)
    {
        LoopRun run;
        run.backend = backend;
        run.start = &start;
        run.span = FrameSpan(serverPid);
        DisplayUseBackend(backend);
        TestSetIdleHook(LoopIdle, &run);
        char commandLine[] = "";
        const int code = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
        TestSetIdleHook(nullptr, nullptr);
        DisplayUseBackend(nullptr);
        g_hWnd = nullptr;
        backend->m_last = nullptr;
        if (run.patternTile)
            BenchFreeScene(&run.patternBack, &run.patternTile);
        if (code != 0 && run.error.empty())
            run.error = "the program's loop ended with " + std::to_string(code);
        if (!run.error.empty())
        {
            state.SkipWithError(run.error.c_str());
            return;
        }
        run.span.Report(state);
    }
}

namespace
{

RecordingBackend g_recordingBackend(DisplayX11Backend);

// `shm` is BRINDLEWORK_X11_SHM for the run (null: unset), `wantPath` the PresentPath the window
// must then take, `forceStore` a RowStore it must copy with (-1: its own choice).
void RunProgramLoop(benchmark::State& state, const std::string& display, const char* shm,
                    const char* wantPath, int forceStore = -1)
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
    setenv("DISPLAY", display.c_str(), 1);
    // Read when the connection opens, which each run's window does anew.
    if (shm)
        setenv("BRINDLEWORK_X11_SHM", shm, 1);
    else
        unsetenv("BRINDLEWORK_X11_SHM");
    RunProgramInProcess(state, &g_recordingBackend, XServerPid(display),
                        [&](DisplayWindow* window) -> std::string
                        {
                            if (!window)
                                return "the window did not come from the X11 backend";
                            if (std::strcmp(window->PresentPath(), wantPath) != 0)
                                return std::string("the window presents through ") +
                                       window->PresentPath() + ", not " + wantPath;
                            if (forceStore >= 0)
                                X11DisplayForceRowStore(window, static_cast<RowStore>(forceStore));
                            return "";
                        });
    unsetenv("BRINDLEWORK_X11_SHM");
}

} // namespace

void FrameX11Shm(benchmark::State& state)
{
    RunProgramLoop(state, g_options.shmDisplay, nullptr, "MIT-SHM fd");
}

void FrameX11NoShm(benchmark::State& state)
{
    RunProgramLoop(state, g_options.plainDisplay, nullptr, "XPutImage");
}

void FrameX11ShmPlain(benchmark::State& state)
{
    RunProgramLoop(state, g_options.shmDisplay, nullptr, "MIT-SHM fd", ROW_STORE_PLAIN);
}

void FrameX11ShmStreaming(benchmark::State& state)
{
    RunProgramLoop(state, g_options.shmDisplay, nullptr, "MIT-SHM fd", ROW_STORE_STREAMING);
}

void FrameX11ShmId(benchmark::State& state)
{
    RunProgramLoop(state, g_options.shmDisplay, "id", "MIT-SHM id");
}

void FrameX11Depth16(benchmark::State& state)
{
    RunProgramLoop(state, g_options.depth16Display, nullptr, "MIT-SHM fd");
}
