/*
 * Turns the stored tick times of one or more runs into rates, percentiles and spreads. Summarise
 * adds up the durations and has AddPerSecond append a count for each whole second, run after run;
 * those counts are the samples that Spread works on. Percentiles then handles the frame, compose
 * and present times in turn, either through one shared scratch copy or through RankByCounting,
 * which needs no copy. Figures that lack samples come out as NaN rather than 0, so they cannot
 * pass for measurements.
 */
#include "measure/stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace
{

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
// The MAD of a normal distribution times this is its standard deviation.
const double MAD_SCALE = 1.4826;
const double OUTLIER_MADS = 3;

// The frames started in each whole second of `run`.
void AddPerSecond(const FrameStore& run, int64_t frequency, std::vector<double>* perSecond)
{
    int64_t total = 0;
    for (size_t i = 0; i < run.Size(); ++i)
        total += run[i].duration;
    // Counts of earlier runs may already be in the vector, so this run's seconds are written from
    // this offset on.
    const size_t first = perSecond->size();
    // Rounds down: at 10 ticks per second, 25 ticks give 2 whole seconds, and frames starting at
    // ticks 20 to 24 are not counted.
    const int64_t whole = frequency > 0 ? total / frequency : 0;
    // The zero fill matters: a second in which no frame started, because one frame spanned it,
    // stays in the samples as 0.
    perSecond->resize(first + static_cast<size_t>(whole), 0.0);
    for (size_t i = 0; i < run.Size(); ++i)
    {
        const int64_t second = run[i].start / frequency;
        if (second >= 0 && second < whole)
            (*perSecond)[first + static_cast<size_t>(second)] += 1;
    }
}

// The nearest-rank percentile p of one of the frame's times over every run, found without a copy
// of them: a search over the tick values, counting the times at or below each.
int64_t RankByCounting(const std::vector<const FrameStore*>& runs, int64_t FrameTimes::*field,
                       long long count, double p)
{
    // Starting from the smallest and largest stored time keeps the search range tight. There must
    // be at least one frame; Percentiles returns earlier when there is none.
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (const FrameStore* run : runs)
        for (size_t i = 0; i < run->Size(); ++i)
        {
            low = std::min(low, (*run)[i].*field);
            high = std::max(high, (*run)[i].*field);
        }
    // Rounds up to a rank counted from 1: p 50 of 5 times is 2.5, so the third smallest.
    long long rank = static_cast<long long>(std::ceil(p / 100.0 * static_cast<double>(count)));
    rank = std::min(std::max(rank, 1LL), count);
    // The wanted time stays within low..high throughout. The count only changes at stored values,
    // so the range closes on one of them: for times 3, 7, 9 and rank 2, middle 6 counts 1 and low
    // becomes 7, then middles 8 and 7 both count 2 and high comes down to 7.
    while (low < high)
    {
        // Rounds down, so middle is below high and each pass shrinks the range.
        const int64_t middle = low + (high - low) / 2;
        long long atOrBelow = 0;
        for (const FrameStore* run : runs)
            for (size_t i = 0; i < run->Size(); ++i)
                atOrBelow += (*run)[i].*field <= middle;
        if (atOrBelow >= rank)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The percentiles `ps` of one of the frame's times over every run into *outs, in microseconds:
// through a copy in *scratch, or without one when `copyFree` or when the copy does not fit.
void Percentiles(const std::vector<const FrameStore*>& runs, int64_t FrameTimes::*field,
                 long long count, double tickUs, bool copyFree, std::vector<double>* scratch,
                 const double* ps, double** outs, size_t n)
{
    if (count == 0)
    {
        for (size_t k = 0; k < n; ++k)
            *outs[k] = NOT_A_NUMBER;
        return;
    }
    if (!copyFree)
    {
        // Reserving the full count here keeps the later push_back calls, which are outside this
        // try, from allocating. After clear the capacity remains, so later calls with the same
        // count reuse it.
        try
        {
            scratch->clear();
            scratch->reserve(static_cast<size_t>(count));
        }
        catch (const std::bad_alloc&)
        {
            copyFree = true;
        }
    }
    if (copyFree)
    {
        // Ranks are found in ticks and converted afterwards; scaling by a positive factor keeps
        // the order, so the result matches the copying path.
        for (size_t k = 0; k < n; ++k)
            *outs[k] = static_cast<double>(RankByCounting(runs, field, count, ps[k])) * tickUs;
        return;
    }
    for (const FrameStore* run : runs)
        for (size_t i = 0; i < run->Size(); ++i)
            scratch->push_back(static_cast<double>((*run)[i].*field) * tickUs);
    // NearestRank reorders scratch but keeps its contents, so the same copy serves every
    // percentile.
    for (size_t k = 0; k < n; ++k)
        *outs[k] = NearestRank(scratch, ps[k]);
}

} // namespace

bool FrameStore::Push(const FrameTimes& frame) noexcept
{
    // Also true for an empty store (0 == 0), so the first Push allocates the first block. Frame
    // index 32768 opens the second.
    if (m_size == m_blocks.size() * BLOCK)
    {
        std::unique_ptr<FrameTimes[]> block(new (std::nothrow) FrameTimes[BLOCK]);
        if (!block)
            return false;
        // Growing the list of block pointers can itself run out of memory. The exception must not
        // leave this noexcept function; the new block is freed by its unique_ptr and m_size is
        // unchanged.
        try
        {
            m_blocks.push_back(std::move(block));
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    (*this)[m_size++] = frame;
    return true;
}

double NearestRank(std::vector<double>* values, double p)
{
    if (values->empty())
        return NOT_A_NUMBER;
    const size_t n = values->size();
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(n)));
    rank = std::min(std::max<size_t>(rank, 1), n);
    // Puts only the element of that rank in its sorted place, which is cheaper than a full sort;
    // rank counts from 1, hence the minus 1.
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
    // Entry 0 is for df 1, so 5 samples (df 4) read TABLE[3], 2.776.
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

SampleSpread Spread(const std::vector<double>& samples)
{
    SampleSpread s;
    const size_t n = samples.size();
    // Set up front so that each early return below leaves the figures it did not reach as NaN.
    s.mean = s.sd = s.cv = s.ci95Low = s.ci95High = s.median = s.mad = NOT_A_NUMBER;
    if (n == 0)
        return s;
    double sum = 0;
    for (double x : samples)
        sum += x;
    s.mean = sum / static_cast<double>(n);
    s.median = Median(samples);
    std::vector<double> deviations;
    for (double x : samples)
        deviations.push_back(std::fabs(x - s.median));
    // Median sorts its own copy, so deviations[i] still belongs to samples[i] when outliers are
    // picked.
    s.mad = Median(deviations);
    // With a MAD of 0 the limit would be 0 and any sample off the median would be flagged. For 10,
    // 10, 11, 12, 30 the median is 11, the MAD 1 and the limit about 4.45, so only index 4 is
    // listed.
    if (s.mad > 0)
        for (size_t i = 0; i < n; ++i)
            if (deviations[i] > OUTLIER_MADS * MAD_SCALE * s.mad)
                s.outliers.push_back(i);
    if (n < 2)
        return s;
    // The divisor is n - 1 because the mean comes from the same samples; one sample would divide
    // by zero, hence the return above.
    double squares = 0;
    for (double x : samples)
        squares += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt(squares / static_cast<double>(n - 1));
    s.cv = s.mean != 0 ? s.sd / s.mean : NOT_A_NUMBER;
    if (n < MIN_INTERVAL_SAMPLES)
        return s;
    // For 5 samples with sd 2 this is 2.776 * 2 / sqrt(5), about 2.48 either side of the mean.
    const double half = StudentT95(static_cast<int>(n - 1)) * s.sd / std::sqrt(double(n));
    s.ci95Low = s.mean - half;
    s.ci95High = s.mean + half;
    return s;
}

FrameSummary Summarise(const std::vector<const FrameStore*>& runs, int64_t frequency, bool copyFree)
{
    FrameSummary s;
    const double tickUs = 1e6 / static_cast<double>(frequency);
    int64_t total = 0;
    for (const FrameStore* run : runs)
    {
        s.frames += static_cast<long long>(run->Size());
        for (size_t i = 0; i < run->Size(); ++i)
            total += (*run)[i].duration;
        AddPerSecond(*run, frequency, &s.perSecond);
    }
    s.seconds = static_cast<double>(total) / static_cast<double>(frequency);
    s.fps = s.frames && s.seconds > 0 ? static_cast<double>(s.frames) / s.seconds : NOT_A_NUMBER;

    // Each whole second is one sample here, so runs that all last under a second leave these
    // figures NaN even though fps has a value.
    const SampleSpread seconds = Spread(s.perSecond);
    s.perSecondMean = seconds.mean;
    s.ci95Low = seconds.ci95Low;
    s.ci95High = seconds.ci95High;
    s.perSecondMedian = seconds.median;
    s.perSecondMin = s.perSecond.empty()
                         ? NOT_A_NUMBER
                         : *std::min_element(s.perSecond.begin(), s.perSecond.end());
    s.perSecondMax = s.perSecond.empty()
                         ? NOT_A_NUMBER
                         : *std::max_element(s.perSecond.begin(), s.perSecond.end());

    std::vector<double> scratch;
    const double framePs[] = {50, 95, 99, 100};
    // Paired by index with framePs; percentile 100 takes the last rank, which is the maximum.
    double* frameOuts[] = {&s.frameP50, &s.frameP95, &s.frameP99, &s.frameMax};
    Percentiles(runs, &FrameTimes::duration, s.frames, tickUs, copyFree, &scratch, framePs,
                frameOuts, 4);
    const double medianP[] = {50};
    double* composeOut[] = {&s.composeP50};
    Percentiles(runs, &FrameTimes::compose, s.frames, tickUs, copyFree, &scratch, medianP,
                composeOut, 1);
    double* presentOut[] = {&s.presentP50};
    Percentiles(runs, &FrameTimes::present, s.frames, tickUs, copyFree, &scratch, medianP,
                presentOut, 1);
    // A ratio of two medians, which may come from different frames, not the median of each frame's
    // own share.
    s.composeShare = s.frameP50 > 0 ? s.composeP50 / s.frameP50 : NOT_A_NUMBER;
    return s;
}

FrameSummary Summarise(const FrameStore& run, int64_t frequency, bool copyFree)
{
    return Summarise(std::vector<const FrameStore*>{&run}, frequency, copyFree);
}
