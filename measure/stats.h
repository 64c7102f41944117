// The figures of a measuring run, worked out from its per-frame times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One counted frame, in performance-counter ticks of counted time.
struct FrameTimes
{
    int64_t start;    // when composing began, from the start of counting
    int64_t compose;  // composing the back buffer
    int64_t present;  // getting the window's DC, the copy to it, releasing the DC
    int64_t duration; // from this frame's start to the next one's (or to the end of the run)
};

// The counted frames of one run, in blocks allocated as the run goes on: growing never moves or
// copies what is stored, and never throws.
class FrameStore
{
public:
    // Appends `frame`; false, storing nothing, when no memory is left for it.
    bool Push(const FrameTimes& frame) noexcept;
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    FrameTimes& operator[](size_t i) { return m_blocks[i / BLOCK][i % BLOCK]; }
    const FrameTimes& operator[](size_t i) const { return m_blocks[i / BLOCK][i % BLOCK]; }
    FrameTimes& Back() { return (*this)[m_size - 1]; }

private:
    static const size_t BLOCK = 32768; // 1 MB of frames
    std::vector<std::unique_ptr<FrameTimes[]>> m_blocks;
    size_t m_size = 0;
};

// Fewer samples than this give no 95 % interval (the t factor makes it meaningless).
const size_t MIN_INTERVAL_SAMPLES = 5;

struct FrameSummary
{
    long long frames = 0;
    double seconds = 0; // the counted time: the frame times added up
    double fps = 0;     // frames / seconds; NaN without frames
    // Frames started in each whole second of the counted time (a last, partial second of each
    // run is left out).
    std::vector<double> perSecond;
    // From perSecond; NaN with too few seconds (MIN_INTERVAL_SAMPLES for the interval, 1 for the
    // rest).
    double perSecondMean = 0, ci95Low = 0, ci95High = 0;
    double perSecondMin = 0, perSecondMedian = 0, perSecondMax = 0;
    // Microseconds; NaN without frames.
    double frameP50 = 0, frameP95 = 0, frameP99 = 0, frameMax = 0;
    double composeP50 = 0, presentP50 = 0;
    double composeShare = 0; // composeP50 / frameP50
};

// Mean, spread and 95 % interval of a few samples, and those far from the rest.
struct SampleSpread
{
    double mean = 0, sd = 0, cv = 0;  // NaN: no samples (mean), fewer than 2 (sd, cv)
    double ci95Low = 0, ci95High = 0; // NaN with fewer than MIN_INTERVAL_SAMPLES
    double median = 0, mad = 0;       // the median and the median absolute deviation from it
    std::vector<size_t> outliers;     // indices more than 3 scaled MADs from the median
};

// The value at percentile p (0 < p <= 100) of `values` by nearest rank: the smallest value with at
// least p % of them at or below it. NaN for no values. Reorders `values`.
double NearestRank(std::vector<double>* values, double p);
// The median (the mean of the two middle values for an even count); NaN for no values.
double Median(std::vector<double> values);
// Student's t for a two-sided 95 % interval with `df` degrees of freedom (df >= 1).
double StudentT95(int df);
// The spread of `samples`; outliers by the scaled MAD (1.4826 MAD), none when the MAD is 0.
SampleSpread Spread(const std::vector<double>& samples);
// The summary of the frames of every store in `runs`, timed with a counter of `frequency` ticks
// per second; the per-second counts of the runs follow one another. The percentiles come from a
// copy of the times, or, with `copyFree` (after the memory ran out) or when the copy does not fit,
// from counting passes over them: the same figures, slower, with no memory of their own.
FrameSummary Summarise(const std::vector<const FrameStore*>& runs, int64_t frequency,
                       bool copyFree = false);
// The summary of one run.
FrameSummary Summarise(const FrameStore& run, int64_t frequency, bool copyFree = false);
