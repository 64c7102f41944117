// The frame group's bounds: loops that present 640 x 480 frames through bare Xlib with less work
// than the program does, so the program's rate can be read against them.
#include "app/scene.h"
#include "bench/bench_scene.h"
#include "bench/frame_bench.h"
#include "bench/raw_x11.h"
#include "pixels/row_copy.h"
#include "surface/surface.h"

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
    MeasureFrames(
        state,
        [&]
        {
            shm.Put(raw);
            RawWaitCompletion(raw.display, completion);
        },
        XServerPid(g_options.shmDisplay));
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
    MeasureFrames(
        state,
        [&]
        {
            XPutImage(raw.display, raw.window, raw.gc, image, 0, 0, 0, 0, SCREEN_WIDTH,
                      SCREEN_HEIGHT);
            XSync(raw.display, False);
        },
        XServerPid(g_options.plainDisplay));
    XDestroyImage(image); // frees `pixels` too
}

namespace
{

// The least a changing frame costs: its rows written fresh into a shared image, put, and the put
// waited for, on one thread with one image, so nothing overlaps. With `compose`, the program's
// 300 tile copies into the back buffer come first (the serial bound); without, the rows come from
// two finished frames in turn, so each frame's source differs from the last. The rows go top-down
// from the bottom-up back buffer, as the program's present turns them.
//
// With two `images` and no compose, the rows go into one image while the server still copies the
// other, and an image is waited for only when it is about to be reused: the client does so little
// that the server's own copy of fresh rows sets the rate.
void ChangingFrames(benchmark::State& state, bool compose, RowStore store, int images = 1)
{
    Surface *back[2] = {}, *tile[2] = {};
    if (!BenchMakeScene(&back[0], &tile[0]) ||
        (!compose && !BenchMakeScene(&back[1], &tile[1], BENCH_TILE_PATTERN)))
    {
        state.SkipWithError("cannot make the back buffer or the tile");
        for (int i = 0; i < 2; ++i)
            BenchFreeScene(&back[i], &tile[i]);
        return;
    }
    for (int i = 0; i < (compose ? 1 : 2); ++i)
        BenchComposeTiles(back[i], tile[i]);
    RawDisplay raw;
    RawShmImage shm[2];
    std::string error = raw.Open(g_options.shmDisplay, true);
    for (int i = 0; i < images && error.empty(); ++i)
        error = shm[i].Create(raw);
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        for (RawShmImage& s : shm)
            s.Free(raw);
        for (int i = 0; i < 2; ++i)
            BenchFreeScene(&back[i], &tile[i]);
        return;
    }
    const int completion = RawCompletionType(raw.display);
    const RowCopy copy = RowCopyFor(store);
    const ptrdiff_t srcStride = -ptrdiff_t{SCREEN_WIDTH} * 4;
    int next = 0, image = 0, inFlight = 0;
    MeasureFrames(
        state,
        [&]
        {
            Surface* source = back[next];
            if (compose)
                BenchComposeTiles(source, tile[0]);
            else
                next ^= 1;
            // The server answers in order, so the oldest put's completion frees this image.
            if (inFlight == images)
            {
                RawWaitCompletion(raw.display, completion);
                --inFlight;
            }
            RawShmImage& target = shm[image];
            image = (image + 1) % images;
            copy(reinterpret_cast<uint8_t*>(target.image->data), target.image->bytes_per_line,
                 source->Pixels() + (SCREEN_HEIGHT - 1) * -srcStride, srcStride, SCREEN_WIDTH,
                 SCREEN_HEIGHT);
            target.Put(raw);
            ++inFlight;
            if (images == 1)
            {
                RawWaitCompletion(raw.display, completion);
                --inFlight;
            }
            else
                XFlush(raw.display);
        },
        XServerPid(g_options.shmDisplay));
    for (; inFlight > 0; --inFlight)
        RawWaitCompletion(raw.display, completion);
    for (RawShmImage& s : shm)
        s.Free(raw);
    for (int i = 0; i < 2; ++i)
        BenchFreeScene(&back[i], &tile[i]);
}

} // namespace

void PutShmFreshPlain(benchmark::State& state)
{
    ChangingFrames(state, false, ROW_STORE_PLAIN);
}

void PutShmFreshStreaming(benchmark::State& state)
{
    ChangingFrames(state, false, ROW_STORE_STREAMING);
}

void PutShmSerialPlain(benchmark::State& state)
{
    ChangingFrames(state, true, ROW_STORE_PLAIN);
}

void PutShmSerialStreaming(benchmark::State& state)
{
    ChangingFrames(state, true, ROW_STORE_STREAMING);
}

void PutShmPipelinedPlain(benchmark::State& state)
{
    ChangingFrames(state, false, ROW_STORE_PLAIN, 2);
}

void PutShmPipelinedStreaming(benchmark::State& state)
{
    ChangingFrames(state, false, ROW_STORE_STREAMING, 2);
}
