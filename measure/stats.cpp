#include "measure/stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace
{

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

} // namespace

double NearestRank(std::vector<double>* values, double p)
{
    if (values->empty())
        return NOT_A_NUMBER;
    const size_t n = values->size();
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(n)));
    rank = std::min(std::max<size_t>(rank, 1), n);
    std::nth_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(rank - 1),
                     values->end());
    return (*values)[rank - 1];
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return NOT_A_NUMBER;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double StudentT95(int df)
{
    static const double TABLE[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306,
                                   2.262,  2.228, 2.201, 2.179, 2.160, 2.145, 2.131, 2.120,
                                   2.110,  2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064,
                                   2.060,  2.056, 2.052, 2.048, 2.045, 2.042};
    if (df < 1)
        return NOT_A_NUMBER;
    if (df <= 30)
        return TABLE[df - 1];
    // The first term of the expansion in 1/df around the normal's 1.960; within 0.003 past 30.
    return 1.95996 + 2.372 / df;
}

FrameSummary Summarise(const std::vector<FrameTimes>& frames, int64_t frequency)
{
    FrameSummary s;
    s.frames = static_cast<long long>(frames.size());
    const double tick = 1.0 / static_cast<double>(frequency);
    int64_t total = 0;
    std::vector<double> frameUs, composeUs, presentUs;
    frameUs.reserve(frames.size());
    composeUs.reserve(frames.size());
    presentUs.reserve(frames.size());
    for (const FrameTimes& f : frames)
    {
        total += f.frame;
        frameUs.push_back(static_cast<double>(f.frame) * tick * 1e6);
        composeUs.push_back(static_cast<double>(f.compose) * tick * 1e6);
        presentUs.push_back(static_cast<double>(f.present) * tick * 1e6);
    }
    s.seconds = static_cast<double>(total) * tick;
    s.fps = s.seconds > 0 ? static_cast<double>(s.frames) / s.seconds : 0;

    // Frames by the whole second their start falls in.
    const int64_t wholeSeconds = frequency > 0 ? total / frequency : 0;
    s.perSecond.assign(static_cast<size_t>(wholeSeconds), 0.0);
    for (const FrameTimes& f : frames)
    {
        const int64_t second = f.start / frequency;
        if (second >= 0 && second < wholeSeconds)
            s.perSecond[static_cast<size_t>(second)] += 1;
    }
    const size_t n = s.perSecond.size();
    if (n >= 1)
    {
        double sum = 0;
        for (double r : s.perSecond)
            sum += r;
        s.perSecondMean = sum / static_cast<double>(n);
        s.perSecondMin = *std::min_element(s.perSecond.begin(), s.perSecond.end());
        s.perSecondMax = *std::max_element(s.perSecond.begin(), s.perSecond.end());
        s.perSecondMedian = Median(s.perSecond);
    }
    else
        s.perSecondMean = s.perSecondMin = s.perSecondMedian = s.perSecondMax = NOT_A_NUMBER;
    if (n >= 2)
    {
        double squares = 0;
        for (double r : s.perSecond)
            squares += (r - s.perSecondMean) * (r - s.perSecondMean);
        const double sd = std::sqrt(squares / static_cast<double>(n - 1));
        const double half = StudentT95(static_cast<int>(n - 1)) * sd / std::sqrt(double(n));
        s.ci95Low = s.perSecondMean - half;
        s.ci95High = s.perSecondMean + half;
    }
    else
        s.ci95Low = s.ci95High = NOT_A_NUMBER;

    s.frameP50 = NearestRank(&frameUs, 50);
    s.frameP95 = NearestRank(&frameUs, 95);
    s.frameP99 = NearestRank(&frameUs, 99);
    s.frameMax = NearestRank(&frameUs, 100);
    s.composeP50 = NearestRank(&composeUs, 50);
    s.presentP50 = NearestRank(&presentUs, 50);
    s.composeShare = s.frameP50 > 0 ? s.composeP50 / s.frameP50 : NOT_A_NUMBER;
    return s;
}
