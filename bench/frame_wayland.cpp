// The program on a Wayland compositor: its own loop (WinMain in this process) on the layer's
// Wayland backend, committing at the compositor's pace or (unpaced) every frame as it once did,
// and the same loop on the X11 backend under that compositor's XWayland, the way a Wayland
// desktop ran it before it had a backend of its own.
#include "bench/frame_bench.h"
#include "bench/recording_backend.h"
#include "platform/display/display.h"
#include "platform/display/wayland/wayland_display.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

RecordingBackend g_waylandBackend(DisplayWaylandBackend);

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
    setenv("WAYLAND_DISPLAY", g_options.waylandDisplay.c_str(), 1);
    RunProgramInProcess(state, &g_waylandBackend, 0,
                        [paced](DisplayWindow* window) -> std::string
                        {
                            if (!window || std::strcmp(window->PresentPath(), "wayland-shm") != 0)
                                return "the window does not present through wl_shm";
                            WaylandDisplayPaceCommits(window, paced);
                            return "";
                        });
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
