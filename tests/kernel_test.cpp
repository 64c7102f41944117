// The performance counter, on the system (under Wine) and on the layer alike.
#include "platform/win32.h"

#include <gtest/gtest.h>

namespace
{

int64_t Counter()
{
    LARGE_INTEGER count;
    EXPECT_TRUE(QueryPerformanceCounter(&count));
    return count.QuadPart;
}

TEST(KernelTest, PerformanceCounterRunsAtItsFrequencyAlongsideTheTickCount)
{
    LARGE_INTEGER frequency, again;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceFrequency(&again));
    ASSERT_GT(frequency.QuadPart, 1000000) << "finer than a microsecond";
    EXPECT_EQ(again.QuadPart, frequency.QuadPart) << "fixed for the process";

    // Until the tick count has moved on by 50 ms, the counter never goes back.
    const DWORD firstTick = GetTickCount();
    const int64_t first = Counter();
    int64_t last = first;
    DWORD tick;
    while ((tick = GetTickCount()) - firstTick < 50)
    {
        const int64_t now = Counter();
        ASSERT_GE(now, last);
        last = now;
    }
    const int64_t now = Counter();
    const double counterMs = static_cast<double>(now - first) * 1000.0 / frequency.QuadPart;
    // The tick count steps by up to 16 ms on the system; a loaded machine may stop us between
    // the two reads, which only makes the counter's figure larger.
    EXPECT_GE(counterMs, static_cast<double>(tick - firstTick) - 17);
    EXPECT_LE(counterMs, static_cast<double>(tick - firstTick) + 250);
}

} // namespace
