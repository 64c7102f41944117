// The layer's one monotonic clock: GetTickCount and QueryPerformanceCounter read it, and so does
// any part of the layer that times itself.
#pragma once

#include <cstdint>

// Nanoseconds since a fixed point in the past; never goes back.
uint64_t KernelClockNs();
