// Pictures of a measurement, drawn as one self-contained SVG (no fonts, scripts or links outside
// it): a run's frame times against time, its per-second frame counts and a histogram of its frame
// times; or several reports side by side.
#pragma once

#include "measure/compare.h"
#include "measure/report.h"
#include "measure/stats.h"

#include <cstdint>
#include <string>
#include <vector>

// One counted run as the picture of a measurement draws it.
struct PlotRun
{
    std::vector<double> startS;    // each frame's start, in seconds from the run's counting start
    std::vector<double> frameUs;   // each frame's time
    std::vector<double> perSecond; // frames started in each whole second
};

// True for a picture file name the command writes: one ending in ".svg" or ".html".
bool PlotFileKnown(const std::string& path);
// The picture of a measurement: a header (machine, path, size, version, validity), frame time
// against time (each frame, or the least, median and most of each of 1000 slices of time when there
// are more than 2000 frames), the per-second counts, and the histogram with p50, p95 and p99
// marked. Runs follow one another on the time axes, a dashed line where one ends.
std::string RunPlotSvg(const MeasureResult& result, const std::vector<PlotRun>& runs);
// The picture of a comparison: each report's per-second counts in a panel of its own on one
// scale, the mean frames/s with its 95 % interval, and the frame-time percentiles.
std::string ComparePlotSvg(const std::vector<Report>& reports);
// The file's text for `svg`: the SVG itself, or a minimal HTML page holding it inline when `path`
// ends in ".html".
std::string PlotDocument(const std::string& path, const std::string& svg);
// Writes PlotDocument(path, svg) to `path`. False, with *error naming the file, when it cannot be
// written.
bool WritePlot(const std::string& path, const std::string& svg, std::string* error);
