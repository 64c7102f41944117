// The benchmarks' one clock: the layer's performance counter (QueryPerformanceCounter), the clock
// the program and the measuring command time frames with. Natively it is the system's monotonic
// clock, one clock for every process of the machine, so times taken in two processes compare.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// Now on the performance counter, in nanoseconds.
inline int64_t BenchNowNs()
{
    static const int64_t frequency = []
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const int64_t ticks = static_cast<int64_t>(count.QuadPart);
    // Split so that the product never overflows, whatever the frequency.
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

// Now on the performance counter, in seconds.
inline double BenchNow()
{
    return static_cast<double>(BenchNowNs()) * 1e-9;
}
