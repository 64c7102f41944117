// The measuring command beside the figure the program itself shows: brindlework-measure run as a
// user runs it, and the program's WinMain in this process with the numbers its title shows, both
// on the same X server. The command's own timing must cost at most 2 % of the program's rate.
#include "app/scene.h"
#include "bench/frame_bench.h"
#include "platform/display/display.h"
#include "platform/testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef BW_MEASURE_PATH
#error "the build passes the measuring command's path as BW_MEASURE_PATH"
#endif

namespace
{

// Each round counts this long (at least 2 s: the title changes once a second), after a warm-up
// of WARMUP seconds that both leave out (the program: its first title).
double CountedSeconds()
{
    return std::max(2.0, 3 * g_options.seconds);
}
const double WARMUP = 1.0;

struct TitleRun
{
    int lastCount = 0;
    bool closing = false;
    size_t wanted = 0;
    std::vector<double> figures; // the titles' numbers, the first (warm-up) one included
};

// Runs once per idle frame, so it does no more than compare the frame counter: the loop sets it to
// 0 right after it rewrites the title, and only then is the title read.
void TitleIdle(void* context)
{
    TitleRun* run = static_cast<TitleRun*>(context);
    if (run->closing)
        return;
    if (g_frameCount < run->lastCount)
    {
        char title[128] = "";
        GetWindowTextA(g_hWnd, title, sizeof title);
        if (const char* fps = std::strstr(title, "FPS:"))
            run->figures.push_back(std::strtod(fps + 4, nullptr));
        if (run->figures.size() >= run->wanted)
        {
            run->closing = true;
            PostMessageA(g_hWnd, WM_CLOSE, 0, 0);
        }
    }
    run->lastCount = g_frameCount;
}

// The mean of the titles' numbers: frames over the span they cover, as the command's own figure
// is (a median would pass over the slow seconds that the command's mean counts).
double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

// A number field of the command's JSON report; false when it is missing or null.
bool JsonNumber(const std::string& json, const char* field, double* value)
{
    const std::string key = std::string("\"") + field + "\": ";
    const size_t at = json.find(key);
    if (at == std::string::npos)
        return false;
    char* end = nullptr;
    const char* start = json.c_str() + at + key.size();
    *value = std::strtod(start, &end);
    return end != start;
}

} // namespace

void ProgramTitle(benchmark::State& state)
{
    if (!DisplayX11Backend() || g_options.shmDisplay.empty())
    {
        state.SkipWithError("no X11 backend or no X server with MIT-SHM");
        return;
    }
    for (auto _ : state)
    {
        TitleRun run;
        run.wanted = 1 + static_cast<size_t>(CountedSeconds());
        setenv("DISPLAY", g_options.shmDisplay.c_str(), 1);
        DisplayUseBackend(DisplayX11Backend());
        TestSetIdleHook(TitleIdle, &run);
        char commandLine[] = "";
        const int code = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
        TestSetIdleHook(nullptr, nullptr);
        DisplayUseBackend(nullptr);
        g_hWnd = nullptr;
        if (code != 0 || run.figures.size() < 2)
        {
            state.SkipWithError(("the program showed no frame rate in its title (exit " +
                                 std::to_string(code) + ", " + std::to_string(run.figures.size()) +
                                 " titles)")
                                    .c_str());
            return;
        }
        run.figures.erase(run.figures.begin()); // its span began with the window's start-up
        const double fps = Mean(run.figures);
        state.SetIterationTime(1.0 / fps);
        state.counters["fps"] = fps;
    }
}

void MeasureCommand(benchmark::State& state)
{
    if (g_options.shmDisplay.empty())
    {
        state.SkipWithError("no X server with MIT-SHM");
        return;
    }
    for (auto _ : state)
    {
        char command[1024];
        std::snprintf(command, sizeof command,
                      "DISPLAY='%s' '%s' --display x11 --seconds %.1f --warmup %.1f --json "
                      "2>/dev/null",
                      g_options.shmDisplay.c_str(), BW_MEASURE_PATH, CountedSeconds(), WARMUP);
        FILE* pipe = popen(command, "r");
        if (!pipe)
        {
            state.SkipWithError("cannot start brindlework-measure");
            return;
        }
        std::string json;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            json.append(buffer, n);
        const int status = pclose(pipe);
        double fps = 0;
        if (status != 0 || !JsonNumber(json, "fps", &fps) || fps <= 0 ||
            json.find("\"present_path\": \"MIT-SHM") == std::string::npos)
        {
            state.SkipWithError(("brindlework-measure failed or did not use MIT-SHM: " + json)
                                    .substr(0, 200)
                                    .c_str());
            return;
        }
        state.SetIterationTime(1.0 / fps);
        state.counters["fps"] = fps;
    }
}
