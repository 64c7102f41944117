// The frame group's one measuring loop and its options.
#include "bench/frame_bench.h"

#include <chrono>

FrameOptions g_options;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
            m_frames = 0;
            m_start = now;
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
    m_stop = now;
    return false;
}

void FrameSpan::Report(benchmark::State& state) const
{
    ReportFrames(state, m_frames, m_stop - m_start);
}

void ReportFrames(benchmark::State& state, long frames, double seconds)
{
    if (frames <= 0 || seconds <= 0)
    {
        state.SkipWithError("no frame was measured");
        return;
    }
    state.SetIterationTime(seconds / static_cast<double>(frames));
    state.counters["fps"] = static_cast<double>(frames) / seconds;
    state.counters["frames"] = static_cast<double>(frames);
}
