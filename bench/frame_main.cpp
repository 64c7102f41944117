// Frame group: full frames per second under an X server, the program's own loop beside bounds
// that do less work than it does and beside other ways of running the same frame. Each file
// measures one kind of thing: frame_program (the program), frame_bounds (bare Xlib loops),
// frame_sdl and frame_wine (the peers), frame_command (the measuring command beside the program's
// title); frame_measure holds the measuring loop they share.
#include "bench/bench_main.h"
#include "bench/frame_bench.h"

namespace
{

// The variants, in the order the rounds run them (see RegisterRounds). To add one: write a
// function that counts its frames with MeasureFrames (or FrameSpan, from inside a loop it does not
// own), declare it in frame_bench.h, add its file to bw_frame_bench in CMakeLists.txt (behind its
// library's check, with an #if here) and a line below; then give it a row in bench/report.py
// (frame_rows to judge it against a bound, or the list of plain rows below them).
// clang-format off
const std::vector<FrameVariant> VARIANTS = {
    {"FrameX11/shm", FrameX11Shm},
    {"FrameX11/noshm", FrameX11NoShm},
    {"FrameX11/shm-id", FrameX11ShmId},
    {"FrameX11/depth16", FrameX11Depth16},
    {"PutShmStatic", PutShmStatic},
    {"PutShmFresh/plain", PutShmFreshPlain},
    {"PutShmFresh/streaming", PutShmFreshStreaming},
    {"PutShmSerial/plain", PutShmSerialPlain},
    {"PutShmSerial/streaming", PutShmSerialStreaming},
    {"PutShmPipelined/plain", PutShmPipelinedPlain},
    {"PutShmPipelined/streaming", PutShmPipelinedStreaming},
    {"PutImageRoundTrip", PutImageRoundTrip},
#ifdef BW_HAVE_SDL
    {"FrameSDL", FrameSDL},
#endif
    {"FrameWine", FrameWine},
    {"ProgramTitle", ProgramTitle},
    {"MeasureCommand", MeasureCommand},
};

// The variants on a Wayland compositor, run instead of the ones above when --wayland-display is
// given: they run in a process of their own, as the compositor's user, so that the X11 build
// under its XWayland gets shared memory as a user's program does.
const std::vector<FrameVariant> WAYLAND_VARIANTS = {
#ifdef BW_HAVE_WAYLAND
    {"FrameWayland", FrameWayland},
    {"FrameWayland/unpaced", FrameWaylandUnpaced},
    {"CommitShmSerial", CommitShmSerial},
    {"CommitShmFresh", CommitShmFresh},
    {"CommitShmUnpaced", CommitShmUnpaced},
    {"FrameX11/xwayland", FrameX11XWayland},
#endif
};
// clang-format on

} // namespace

int main(int argc, char** argv)
{
    ParseFrameOptions(&argc, argv);
    RegisterRounds(g_options.waylandDisplay.empty() ? VARIANTS : WAYLAND_VARIANTS);
    const int status = RunBenchmarks(argc, argv);
    StopWine();
    return status;
}
