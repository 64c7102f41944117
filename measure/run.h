// A measuring run: the program's window and scene at the asked size, frames drawn through the
// program's own compose and present steps, timed one by one.
#pragma once

#include "measure/options.h"
#include "measure/report.h"
#include "measure/stats.h"

#include <cstdint>
#include <vector>

// Runs as `options` ask; fills in the run's part of *result (validity, completeness, the memcpy
// reference, the present path), the counted frames and the counter's ticks per second. False,
// after one line on stderr, when the window or its scene cannot be made.
bool RunMeasure(const MeasureOptions& options, MeasureResult* result,
                std::vector<FrameTimes>* frames, int64_t* frequency);
