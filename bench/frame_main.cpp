// Frame group: full frames per second under an X server, the program's own loop beside bounds
// that do less work than it does and beside other ways of running the same frame. Each file
// measures one kind of thing: frame_program (the program), frame_bounds (bare Xlib loops),
// frame_sdl and frame_wine (the peers); frame_measure holds the measuring loop they share.
#include "bench/frame_bench.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{

struct Variant
{
    const char* name; // the row scripts/bench reads
    void (*run)(benchmark::State&);
};

// The variants, in the order each round runs them. To add one: write a function that counts its
// frames with MeasureFrames (or FrameSpan, from inside a loop it does not own), declare it in
// frame_bench.h, add its file to bw_frame_bench in CMakeLists.txt (behind its library's check,
// with an #if here) and a line below; then give scripts/bench a row that reads its name.
const Variant VARIANTS[] = {
    {"FrameX11/shm", FrameX11Shm},  {"FrameX11/noshm", FrameX11NoShm},
    {"PutShmStatic", PutShmStatic}, {"PutImageRoundTrip", PutImageRoundTrip},
#ifdef BW_HAVE_SDL
    {"FrameSDL", FrameSDL},
#endif
    {"FrameWine", FrameWine},
};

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
    // Registered in round order: Google Benchmark runs them as registered.
    for (int round = 0; round < g_options.rounds; ++round)
        for (const Variant& v : VARIANTS)
            benchmark::RegisterBenchmark(v.name, v.run)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopWine();
    return 0;
}
