// The figures of a measuring run, worked out from its per-frame times.
#pragma once

#include <cstdint>
#include <vector>

// One counted frame, in performance-counter ticks.
struct FrameTimes
{
    int64_t start;   // when composing began, from the start of counting
    int64_t compose; // composing the back buffer
    int64_t present; // getting the window's DC, the copy to it, releasing the DC
    int64_t frame;   // from this frame's start to the next one's (or to the end of the run)
};

struct FrameSummary
{
    long long frames = 0;
    double seconds = 0; // the counted time: the frame times added up
    double fps = 0;     // frames / seconds; 0 without frames
    // Frames started in each whole second of the counted time (a last, partial second is left out).
    std::vector<double> perSecond;
    // From perSecond; NaN when there are too few seconds (2 for the interval, 1 for the rest).
    double perSecondMean = 0, ci95Low = 0, ci95High = 0;
    double perSecondMin = 0, perSecondMedian = 0, perSecondMax = 0;
    // Microseconds; NaN without frames.
    double frameP50 = 0, frameP95 = 0, frameP99 = 0, frameMax = 0;
    double composeP50 = 0, presentP50 = 0;
    double composeShare = 0; // composeP50 / frameP50
};

// The value at percentile p (0 < p <= 100) of `values` by nearest rank: the smallest value with at
// least p % of them at or below it. NaN for no values. Reorders `values`.
double NearestRank(std::vector<double>* values, double p);
// The median (the mean of the two middle values for an even count); NaN for no values.
double Median(std::vector<double> values);
// Student's t for a two-sided 95 % interval with `df` degrees of freedom (df >= 1).
double StudentT95(int df);
// The summary of `frames` timed with a counter of `frequency` ticks per second.
FrameSummary Summarise(const std::vector<FrameTimes>& frames, int64_t frequency);
