// A measuring run: the program's window and scene at the asked size, frames drawn through the
// program's own compose and present steps, timed one by one, for one or more counted runs after
// one warm-up.
#pragma once

#include "measure/options.h"
#include "measure/report.h"
#include "measure/stats.h"

#include <cstdint>
#include <vector>

// What a measurement leaves besides the report's fields.
struct MeasureFrames
{
    std::vector<FrameStore> runs; // the counted frames of each run, in order
    int64_t frequency = 1;        // the counter's ticks per second
    int signal = 0;               // the signal that ended the measurement; 0: none
    bool outOfMemory = false;     // it stopped because the frame times could not grow
};

// Asks the measurement under way to end as a close does; safe in a signal handler.
void StopMeasure(int signal);

// Runs as `options` ask; fills in the run's part of *result (validity, completeness, the runs,
// the memcpy reference, the present path) and *frames. False, after one line on stderr naming
// what failed (the display, the window, the buffer), when nothing could be measured.
bool RunMeasure(const MeasureOptions& options, MeasureResult* result, MeasureFrames* frames);
