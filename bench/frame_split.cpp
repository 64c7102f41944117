// Where the time of a changing frame goes: a bench-only presenter shaped like the program's
// (compose into the back buffer; wait until the image about to be reused is read; copy the rows
// into it; put it and flush), each step timed with the monotonic clock. The variants change one
// thing at a time from the program's shape: the image count, the stores, huge-page segments, the
// order the rows are written in. Runs in interleaved rounds as the frame group does; each run
// reports "fps" and the mean microseconds per frame of each step.
#include "app/scene.h"
#include "bench/bench_scene.h"
#include "bench/frame_bench.h"
#include "bench/raw_x11.h"
#include "pixels/row_copy.h"
#include "surface/surface.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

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
};

// The program's shape first (two images, rows top-down, ordinary pages), then one change each.
// clang-format off
const Shape SHAPES[] = {
    {"Split/2/plain",            2, ROW_STORE_PLAIN,     false, false},
    {"Split/2/streaming",        2, ROW_STORE_STREAMING, false, false},
    {"Split/1/plain",            1, ROW_STORE_PLAIN,     false, false},
    {"Split/1/streaming",        1, ROW_STORE_STREAMING, false, false},
    {"Split/3/plain",            3, ROW_STORE_PLAIN,     false, false},
    {"Split/3/streaming",        3, ROW_STORE_STREAMING, false, false},
    {"Split/2/plain/huge",       2, ROW_STORE_PLAIN,     true,  false},
    {"Split/2/streaming/huge",   2, ROW_STORE_STREAMING, true,  false},
    {"Split/2/plain/bottom-up",  2, ROW_STORE_PLAIN,     false, true},
    {"Split/2/streaming/bottom-up", 2, ROW_STORE_STREAMING, false, true},
};
// clang-format on

uint64_t NowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Matches the completion of the put from one segment.
struct CompletionWanted
{
    int type;
    ShmSeg segment;
};

Bool IsWantedCompletion(Display*, XEvent* event, XPointer argument)
{
    const CompletionWanted* wanted = reinterpret_cast<const CompletionWanted*>(argument);
    return event->type == wanted->type &&
                   reinterpret_cast<const XShmCompletionEvent*>(event)->shmseg == wanted->segment
               ? True
               : False;
}

void RunShape(benchmark::State& state, const Shape& shape)
{
    Surface *back = nullptr, *tile = nullptr;
    if (!BenchMakeScene(&back, &tile))
    {
        state.SkipWithError("cannot make the back buffer or the tile");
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
        FrameSpan span;
        while (span.Next())
        {
            const bool counted = span.Counting();
            const uint64_t t0 = NowNs();
            BenchComposeTiles(back, tile);
            const uint64_t t1 = NowNs();
            RawShmImage& image = shm[next];
            if (pending[next])
            {
                CompletionWanted wanted = {completion, image.segment.shmseg};
                XEvent event;
                XIfEvent(raw.display, &event, IsWantedCompletion,
                         reinterpret_cast<XPointer>(&wanted));
                pending[next] = false;
            }
            const uint64_t t2 = NowNs();
            uint8_t* const top = reinterpret_cast<uint8_t*>(image.image->data);
            const ptrdiff_t line = image.image->bytes_per_line;
            if (shape.bottomUp)
                copy(top + (SCREEN_HEIGHT - 1) * line, -line, back->Pixels(), -backStride,
                     SCREEN_WIDTH, SCREEN_HEIGHT);
            else
                copy(top, line, backTop, backStride, SCREEN_WIDTH, SCREEN_HEIGHT);
            const uint64_t t3 = NowNs();
            image.Put(raw);
            XFlush(raw.display);
            pending[next] = true;
            next = (next + 1) % shape.images;
            const uint64_t t4 = NowNs();
            if (counted)
            {
                compose += t1 - t0;
                wait += t2 - t1;
                flip += t3 - t2;
                put += t4 - t3;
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
    struct Program
    {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Program programs[] = {{"FrameX11/shm", FrameX11Shm},
                                {"FrameX11/shm/plain", FrameX11ShmPlain},
                                {"FrameX11/shm/streaming", FrameX11ShmStreaming}};
    auto add = [](benchmark::internal::Benchmark* b)
    { b->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond); };
    for (int round = 0; round < g_options.rounds; ++round)
    {
        for (const Shape& shape : SHAPES)
            add(benchmark::RegisterBenchmark(shape.name, [&shape](benchmark::State& state)
                                             { RunShape(state, shape); }));
        for (const Program& program : programs)
            add(benchmark::RegisterBenchmark(program.name, program.run));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
