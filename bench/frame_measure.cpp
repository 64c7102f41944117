// The frame group's one measuring loop and its options.
#include "bench/bench_main.h"
#include "bench/clock.h"
#include "bench/frame_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// Times a run of frames by being asked before each one whether to go on, then turns the count into
// benchmark counters. A span passes from warm-up to counting to stopped through successive Next
// calls, and Report reads what the last of them left. Options parsed at start-up land in
// g_options, which RegisterRounds and the spans read later, so parsing has to come first.
FrameOptions g_options;

double Now()
{
    return BenchNow();
}

// Counts involuntary context switches of the calling thread alone, so both readings of a span must
// come from the same thread.
long Preemptions()
{
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// User plus system time in seconds, or -1 if the process can't be read. At 100 ticks a second,
// utime 250 and stime 50 give 3.0.
double ProcessCpuSeconds(int pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* file = std::fopen(path, "r");
    if (!file)
        return -1;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = 0;
    // The name, in parentheses, may hold spaces; the fields after it are fixed: utime and stime
    // are the 12th and 13th after the closing parenthesis.
    const char* field = std::strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    if (!field || std::sscanf(field + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                              &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Call it once before each frame; false means stop drawing. The first call only sets the end of
// the warm-up, and a negative m_frames marks that phase.
bool FrameSpan::Next()
{
    const double now = Now();
    if (m_warmEnd == 0)
    {
        m_warmEnd = now + WARMUP_SECONDS;
        return true;
    }
    if (m_frames < 0)
    {
        if (now >= m_warmEnd)
        {
            // The frame that crossed the warm-up's end stays uncounted; counting starts at a frame
            // boundary.
            m_frames = 0;
            m_start = now;
            m_preemptedAtStart = Preemptions();
            if (m_serverPid > 0)
                m_serverAtStart = ProcessCpuSeconds(m_serverPid);
            m_end = now + g_options.seconds;
        }
        return true;
    }
    if (m_stop != 0)
        return false;
    // The frame drawn since the last call is done: it counts, and the span ends with it.
    ++m_frames;
    if (now < m_end)
        return true;
    // The stop is the real time, not m_end: a 2 s span whose last frame ends at 2.004 s is divided
    // by 2.004, so only whole frames enter the rate.
    m_stop = now;
    m_preempted = Preemptions() - m_preemptedAtStart;
    if (m_serverPid > 0 && m_serverAtStart >= 0)
    {
        const double cpu = ProcessCpuSeconds(m_serverPid);
        m_serverCpu = cpu >= 0 ? cpu - m_serverAtStart : -1;
    }
    return false;
}

void FrameSpan::Report(benchmark::State& state) const
{
    ReportFrames(state, m_frames, m_stop - m_start);
    if (m_frames > 0)
        state.counters["preempted"] =
            static_cast<double>(m_preempted) / static_cast<double>(m_frames);
    if (m_frames > 0 && m_serverCpu >= 0 && m_stop > m_start)
    {
        // A share of one core: 1.0 means the server kept a full core busy.
        state.counters["server_busy"] = m_serverCpu / (m_stop - m_start);
        state.counters["server_us"] = m_serverCpu * 1e6 / static_cast<double>(m_frames);
    }
}

void RegisterRounds(const std::vector<FrameVariant>& variants)
{
    for (int round = 0; round < g_options.rounds; ++round)
        for (size_t i = 0; i < variants.size(); ++i)
        {
            // Odd rounds run backwards (A B C, then C B A), so slow drift of the machine doesn't
            // always favour the same variant.
            const FrameVariant& v = variants[round % 2 ? variants.size() - 1 - i : i];
            benchmark::RegisterBenchmark(v.name.c_str(), v.run)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
}

void ReportFrames(benchmark::State& state, long frames, double seconds)
{
    // Also keeps a zero rate from reaching the division in ReportRate.
    if (frames <= 0 || seconds <= 0)
    {
        state.SkipWithError("no frame was measured");
        return;
    }
    ReportRate(state, static_cast<double>(frames) / seconds);
    state.counters["frames"] = static_cast<double>(frames);
}

void ReportRate(benchmark::State& state, double fps)
{
    // Manual timing takes seconds per frame: 500 fps gives 0.002, shown as 2000 us. The rate must
    // be above zero.
    state.SetIterationTime(1.0 / fps);
    state.counters["fps"] = fps;
}

void ParseFrameOptions(int* argc, char** argv)
{
    auto text = [&](const char* prefix, std::string* out)
    {
        if (const char* value = TakeOption(argc, argv, prefix))
            *out = value;
    };
    text("--shm-display=", &g_options.shmDisplay);
    text("--plain-display=", &g_options.plainDisplay);
    text("--depth16-display=", &g_options.depth16Display);
    text("--wine-exe=", &g_options.wineExe);
    text("--wine-prefix=", &g_options.winePrefix);
    text("--wayland-display=", &g_options.waylandDisplay);
    text("--xwayland-display=", &g_options.xwaylandDisplay);
    // Text that isn't a number parses as 0 and is raised to one round.
    if (const char* value = TakeOption(argc, argv, "--rounds="))
        g_options.rounds = std::max(1, std::atoi(value));
    if (const char* value = TakeOption(argc, argv, "--seconds="))
        g_options.seconds = std::atof(value);
    if (const char* value = TakeOption(argc, argv, "--wine-seconds="))
        g_options.wineSeconds = std::atof(value);
    if (g_options.shmDisplay.empty() && std::getenv("DISPLAY"))
        g_options.shmDisplay = std::getenv("DISPLAY");
    // Comes after the DISPLAY fallback so that it inherits that too.
    if (g_options.plainDisplay.empty())
        g_options.plainDisplay = g_options.shmDisplay;
}
