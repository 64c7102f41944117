// The program on a Wayland compositor: its own loop (WinMain in this process) on the layer's
// Wayland backend, committing at the compositor's pace or (unpaced) every frame as it once did,
// and the same loop on the X11 backend under that compositor's XWayland, the way a Wayland
// desktop ran it before it had a backend of its own.
#include "app/scene.h"
#include "bench/bench_scene.h"
#include "bench/frame_bench.h"
#include "bench/recording_backend.h"
#include "platform/display/display.h"
#include "platform/display/wayland/wayland_display.h"
#include "platform/hooks/layer_hooks.h"
#include "surface/surface.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

RecordingBackend g_waylandBackend(DisplayWaylandBackend);

struct WaylandRun
{
    bool started = false;
    bool closing = false;
    bool paced = true;
    FrameSpan span;
    std::string error;
    Surface* patternTile = nullptr;
    Surface* patternBack = nullptr;
};

void CloseRun(WaylandRun* run)
{
    run->closing = true;
    PostMessageA(g_hWnd, WM_CLOSE, 0, 0);
}

// Runs once per frame, just before the loop draws an idle frame.
void WaylandIdle(void* context)
{
    WaylandRun* run = static_cast<WaylandRun*>(context);
    if (run->closing)
        return;
    if (!run->started)
    {
        run->started = true;
        if (!g_waylandBackend.m_last ||
            std::strcmp(g_waylandBackend.m_last->PresentPath(), "wayland-shm") != 0)
        {
            run->error = "the window does not present through wl_shm";
            CloseRun(run);
            return;
        }
        WaylandDisplayPaceCommits(g_waylandBackend.m_last, run->paced);
        if (!g_pTileSurface || g_pTileSurface->Width() != TILE_SIZE)
        {
            BenchMakeScene(&run->patternBack, &run->patternTile, BENCH_TILE_PATTERN);
            g_pTileSurface = run->patternTile;
        }
    }
    if (!run->span.Next())
        CloseRun(run);
}

} // namespace

namespace
{

void RunFrameWayland(benchmark::State& state, bool paced)
{
    if (!DisplayWaylandBackend())
    {
        state.SkipWithError("built without the Wayland backend");
        return;
    }
    if (g_options.waylandDisplay.empty())
    {
        state.SkipWithError("no Wayland compositor given");
        return;
    }
    for (auto _ : state)
    {
        WaylandRun run;
        run.paced = paced;
        setenv("WAYLAND_DISPLAY", g_options.waylandDisplay.c_str(), 1);
        DisplayUseBackend(&g_waylandBackend);
        TestSetIdleHook(WaylandIdle, &run);
        char commandLine[] = "";
        const int code = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
        TestSetIdleHook(nullptr, nullptr);
        DisplayUseBackend(nullptr);
        g_hWnd = nullptr;
        g_waylandBackend.m_last = nullptr;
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

} // namespace

void FrameWayland(benchmark::State& state)
{
    RunFrameWayland(state, true);
}

void FrameWaylandUnpaced(benchmark::State& state)
{
    RunFrameWayland(state, false);
}

void FrameX11XWayland(benchmark::State& state)
{
    if (g_options.xwaylandDisplay.empty())
    {
        state.SkipWithError("no XWayland display given");
        return;
    }
    // The program's X11 loop, exactly as FrameX11/shm runs it, on the compositor's XWayland.
    const std::string shm = g_options.shmDisplay;
    g_options.shmDisplay = g_options.xwaylandDisplay;
    FrameX11Shm(state);
    g_options.shmDisplay = shm;
}
