// Where the time of a changing frame goes: a bench-only presenter shaped like the program's
// (compose into the back buffer; wait until the image about to be reused is read; copy the rows
// into it; put it and flush), each step timed with the performance counter. The variants change one
// thing at a time from the program's shape: the image count, the stores, huge-page segments, the
// order the rows are written in, the frame copied and put in bands. Runs in interleaved rounds as
// the frame group does; each run reports "fps", the mean microseconds per frame of each step, and
// how often per frame the thread was preempted.
#include "app/scene.h"
#include "bench/bench_main.h"
#include "bench/bench_scene.h"
#include "bench/clock.h"
#include "bench/frame_bench.h"
#include "bench/raw_x11.h"
#include "pixels/row_copy.h"
#include "surface/surface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>

namespace
{

const int MAX_IMAGES = 3;

struct Shape
{
    const char* name;
    int images;
    RowStore store;
    bool hugePages;
    bool bottomUp; // rows written from the image's last row up, reading the back buffer forwards
    int bands;     // the frame copied and put in this many bands, each flushed as it is put
    bool hugeBack; // the back buffer in transparent huge pages (madvise) instead of calloc's
};

// The program's shape first (two images, rows top-down, ordinary pages), then one change each.
// clang-format off
const Shape SHAPES[] = {
    {"Split/2/plain",               2, ROW_STORE_PLAIN,     false, false, 1, false},
    {"Split/2/streaming",           2, ROW_STORE_STREAMING, false, false, 1, false},
    {"Split/1/plain",               1, ROW_STORE_PLAIN,     false, false, 1, false},
    {"Split/1/streaming",           1, ROW_STORE_STREAMING, false, false, 1, false},
    {"Split/3/plain",               3, ROW_STORE_PLAIN,     false, false, 1, false},
    {"Split/3/streaming",           3, ROW_STORE_STREAMING, false, false, 1, false},
    {"Split/2/plain/huge",          2, ROW_STORE_PLAIN,     true,  false, 1, false},
    {"Split/2/streaming/huge",      2, ROW_STORE_STREAMING, true,  false, 1, false},
    {"Split/2/plain/bottom-up",     2, ROW_STORE_PLAIN,     false, true,  1, false},
    {"Split/2/streaming/bottom-up", 2, ROW_STORE_STREAMING, false, true,  1, false},
    {"Split/2/plain/bands4",        2, ROW_STORE_PLAIN,     false, false, 4, false},
    {"Split/2/streaming/bands4",    2, ROW_STORE_STREAMING, false, false, 4, false},
    {"Split/1/plain/bands4",        1, ROW_STORE_PLAIN,     false, false, 4, false},
    {"Split/2/plain/huge-back",     2, ROW_STORE_PLAIN,     false, false, 1, true},
    {"Split/2/streaming/huge-back", 2, ROW_STORE_STREAMING, false, false, 1, true},
    {"Split/2/plain/huge/huge-back", 2, ROW_STORE_PLAIN,    true,  false, 1, true},
};
// clang-format on

// Puts the back buffer's pixels in memory the kernel backs with transparent huge pages; false
// when it will not.
bool MoveBackToHugePages(Surface* back)
{
    // madvise succeeds even where the kernel gives no huge pages; the setting says whether it does.
    char setting[128] = {};
    if (FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r"))
    {
        const size_t length = std::fread(setting, 1, sizeof setting - 1, file);
        std::fclose(file);
        setting[length] = 0;
    }
    if (!std::strstr(setting, "[always]") && !std::strstr(setting, "[madvise]"))
        return false;
    const size_t huge = size_t{2} << 20;
    const size_t bytes = size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4;
    void* pixels = std::aligned_alloc(huge, (bytes + huge - 1) / huge * huge);
    if (!pixels)
        return false;
    if (madvise(pixels, (bytes + huge - 1) / huge * huge, MADV_HUGEPAGE) != 0)
    {
        std::free(pixels);
        return false;
    }
    std::memcpy(pixels, back->Pixels(), bytes);
    back->Release();
    return back->CreateMemory(SCREEN_WIDTH, SCREEN_HEIGHT, static_cast<uint32_t*>(pixels)) != 0;
}

void RunShape(benchmark::State& state, const Shape& shape)
{
    Surface *back = nullptr, *tile = nullptr;
    if (!BenchMakeScene(&back, &tile))
    {
        state.SkipWithError("cannot make the back buffer or the tile");
        return;
    }
    if (shape.hugeBack && !MoveBackToHugePages(back))
    {
        state.SkipWithError("no huge pages for the back buffer (transparent huge pages off)");
        BenchFreeScene(&back, &tile);
        return;
    }
    RawDisplay raw;
    RawShmImage shm[MAX_IMAGES];
    std::string error = raw.Open(g_options.shmDisplay, true);
    for (int i = 0; i < shape.images && error.empty(); ++i)
    {
        error = shm[i].Create(raw, shape.hugePages);
        if (error.empty() && shape.hugePages && !shm[i].hugePages)
            error = "no huge pages for the segments (vm.nr_hugepages, or not allowed)";
    }
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        for (RawShmImage& s : shm)
            s.Free(raw);
        BenchFreeScene(&back, &tile);
        return;
    }
    const int completion = RawCompletionType(raw.display);
    const RowCopy copy = RowCopyFor(shape.store);
    const ptrdiff_t backStride = -ptrdiff_t{SCREEN_WIDTH} * 4; // top row first
    uint8_t* const backTop = back->Pixels() + (SCREEN_HEIGHT - 1) * -backStride;
    bool pending[MAX_IMAGES] = {};
    int next = 0;
    for (auto _ : state)
    {
        uint64_t compose = 0, wait = 0, flip = 0, put = 0;
        long frames = 0;
        FrameSpan span(XServerPid(g_options.shmDisplay));
        while (span.Next())
        {
            const bool counted = span.Counting();
            const uint64_t t0 = BenchNowNs();
            BenchComposeTiles(back, tile);
            const uint64_t t1 = BenchNowNs();
            RawShmImage& image = shm[next];
            if (pending[next])
            {
                // The oldest put in flight: its completion comes before any other's.
                RawWaitCompletion(raw.display, completion, image.segment.shmseg);
                pending[next] = false;
            }
            const uint64_t t2 = BenchNowNs();
            uint8_t* const top = reinterpret_cast<uint8_t*>(image.image->data);
            const ptrdiff_t line = image.image->bytes_per_line;
            uint64_t flipNs = 0, putNs = 0;
            if (shape.bottomUp)
            {
                copy(top + (SCREEN_HEIGHT - 1) * line, -line, back->Pixels(), -backStride,
                     SCREEN_WIDTH, SCREEN_HEIGHT);
                const uint64_t t3 = BenchNowNs();
                image.Put(raw);
                XFlush(raw.display);
                flipNs = t3 - t2;
                putNs = BenchNowNs() - t3;
            }
            else
            {
                // Band by band: the server may start on one while the next is copied. Only the
                // last put asks for a completion; the server handles them in order.
                uint64_t t = t2;
                for (int band = 0; band < shape.bands; ++band)
                {
                    const int y0 = SCREEN_HEIGHT * band / shape.bands;
                    const int y1 = SCREEN_HEIGHT * (band + 1) / shape.bands;
                    copy(top + y0 * line, line, backTop + y0 * backStride, backStride, SCREEN_WIDTH,
                         y1 - y0);
                    const uint64_t copied = BenchNowNs();
                    XShmPutImage(raw.display, raw.window, raw.gc, image.image, 0, y0, 0, y0,
                                 SCREEN_WIDTH, static_cast<unsigned>(y1 - y0),
                                 band == shape.bands - 1);
                    XFlush(raw.display);
                    const uint64_t put = BenchNowNs();
                    flipNs += copied - t;
                    putNs += put - copied;
                    t = put;
                }
            }
            pending[next] = true;
            next = (next + 1) % shape.images;
            if (counted)
            {
                compose += t1 - t0;
                wait += t2 - t1;
                flip += flipNs;
                put += putNs;
                ++frames;
            }
        }
        span.Report(state);
        if (frames > 0)
        {
            const double n = static_cast<double>(frames) * 1000.0;
            state.counters["compose_us"] = static_cast<double>(compose) / n;
            state.counters["wait_us"] = static_cast<double>(wait) / n;
            state.counters["flip_us"] = static_cast<double>(flip) / n;
            state.counters["put_us"] = static_cast<double>(put) / n;
        }
    }
    XSync(raw.display, False);
    for (RawShmImage& s : shm)
        s.Free(raw);
    BenchFreeScene(&back, &tile);
}

} // namespace

int main(int argc, char** argv)
{
    ParseFrameOptions(&argc, argv);
    // The program's own loop runs in the rounds too, with its own choice of stores and with each
    // kind fixed, to show how far the shapes stand from it.
    std::vector<FrameVariant> variants;
    for (const Shape& shape : SHAPES)
        variants.push_back(
            {shape.name, [&shape](benchmark::State& state) { RunShape(state, shape); }});
    variants.push_back({"FrameX11/shm", FrameX11Shm});
    variants.push_back({"FrameX11/shm/plain", FrameX11ShmPlain});
    variants.push_back({"FrameX11/shm/streaming", FrameX11ShmStreaming});
    RegisterRounds(variants);
    return RunBenchmarks(argc, argv);
}
