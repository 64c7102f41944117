// The measuring command's output: the report for a person, the JSON object for a script, and the
// per-frame CSV.
#pragma once

#include "measure/stats.h"

#include <cstdint>
#include <string>
#include <vector>

struct MeasureResult
{
    std::string version;
    // What was asked for.
    int width = 0, height = 0;
    int tiles = 0;           // tile copies per frame
    double warmup = 0;       // seconds
    double secondsAsked = 0; // 0 when a frame count was asked for
    long long framesAsked = 0;
    bool allowHidden = false;
    // How it went.
    bool valid = true;
    std::string reason;   // why the figures are not valid; empty when they are
    bool complete = true; // false when the window was closed before the end
    bool hidden = false;  // the window was minimised or hidden while counting (--allow-hidden)
    FrameSummary summary;
    double memcpyUs = 0; // the same rows through memcpy, median of the reference runs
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
// The report as one JSON object (field names stable; see the README), ending in a newline.
std::string MeasureJson(const MeasureResult& result);
// The report for a person, ending in a newline.
std::string MeasureText(const MeasureResult& result);
// The CSV: a header, then per frame its index and its start, compose, present and frame times
// in microseconds (start from the start of counting).
std::string FrameCsv(const std::vector<FrameTimes>& frames, int64_t frequency);
