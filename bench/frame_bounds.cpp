// The frame group's bounds: loops that present 640 x 480 frames through bare Xlib with less work
// than the program does, so the program's rate can be read against them.
#include "app/scene.h"
#include "bench/frame_bench.h"
#include "bench/raw_x11.h"

#include <cstdlib>

// The static bound: one finished image put again and again through MIT-SHM, each put waited for
// through its completion event. Nothing in the image changes, so the server reads lines nobody
// writes; a changing frame cannot reach this rate.
void PutShmStatic(benchmark::State& state)
{
    RawDisplay raw;
    RawShmImage shm;
    std::string error = raw.Open(g_options.shmDisplay, true);
    if (error.empty())
        error = shm.Create(raw);
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const int completion = RawCompletionType(raw.display);
    MeasureFrames(state,
                  [&]
                  {
                      shm.Put(raw);
                      RawWaitCompletion(raw.display, completion);
                  });
    shm.Free(raw);
}

// XPutImage of the same image, then XSync: one round trip a frame, with the socket's default
// send buffer. Not a bound: the program, which keeps the put in flight while it composes the next
// frame, beats it.
void PutImageRoundTrip(benchmark::State& state)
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
    MeasureFrames(state,
                  [&]
                  {
                      XPutImage(raw.display, raw.window, raw.gc, image, 0, 0, 0, 0, SCREEN_WIDTH,
                                SCREEN_HEIGHT);
                      XSync(raw.display, False);
                  });
    XDestroyImage(image); // frees `pixels` too
}
