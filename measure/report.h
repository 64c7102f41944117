// The measuring command's output: the report for a person, the JSON object for a script, and the
// per-frame CSV. Each figure is named once, in a list of report fields that every output reads.
#pragma once

#include "measure/stats.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One counted run of a measurement.
struct RunResult
{
    FrameSummary summary;
    bool valid = true;
    bool complete = true;
};

struct MeasureResult
{
    std::string version;
    // What was asked for.
    int width = 0, height = 0;
    int tiles = 0;           // tile copies per frame
    double warmup = 0;       // seconds
    double secondsAsked = 0; // of each run; 0 when a frame count was asked for
    long long framesAsked = 0;
    int runsAsked = 1;
    bool allowHidden = false;
    std::string presentAsked; // "auto", "put", ...
    // How it went.
    bool valid = true;
    std::string reason;   // why the figures are not valid; empty when they are
    bool complete = true; // false when the measurement stopped before the asked time or count
    std::string stopped;  // why it stopped early; empty when it did not
    bool hidden = false;  // the window was not wholly shown while counting (--allow-hidden)
    FrameSummary summary; // every counted frame of every run
    std::vector<RunResult> runs;
    std::vector<double> memcpyPasses; // microseconds of each timed pass of the memcpy reference
    std::string presentPath;
    bool haveFramesShown = false;
    uint64_t framesShown = 0;      // while counting
    std::string framesShownSource; // "presentation", "frame-callbacks"; empty: not said
    // The machine.
    int cpus = 0;
    std::string os, display, displayName;
};

// Bytes one composed frame writes: every byte of the back buffer once.
double FrameBytes(const MeasureResult& result);
// The report as one JSON object (field names stable; see the documentation), ending in a newline.
std::string MeasureJson(const MeasureResult& result);
// The report for a person, ending in a newline.
std::string MeasureText(const MeasureResult& result);
// The warning lines of the report (runs far from the others), each ending in a newline; empty
// when there is nothing to warn of.
std::string MeasureWarnings(const MeasureResult& result);
// The names of the JSON object's fields, in their order.
std::vector<std::string> MeasureJsonFields();
// The CSV's header line, with its newline.
std::string FrameCsvHeader();
// Writes one CSV row per frame of `frames` (the counted run numbered `run` from 1) to `file`:
// its index, its start, compose, present and frame times in microseconds (start from the start
// of the run's counting) and the run. False when a write fails.
bool WriteFrameCsv(std::FILE* file, const FrameStore& frames, int run, int64_t frequency);
