// Every present path or frame size in one table: each measured by a run of this command as a
// child process of its own, in interleaved rounds (A B C, C B A, A B C, ...) so that a machine
// that slows or speeds up over the minutes weighs on every row alike.
#pragma once

#include "measure/compare.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One row of a sweep: what its child run is given, and the path it must report.
struct SweepRow
{
    std::string label;
    std::vector<std::string> args; // added to the child's command line
    std::string expectPath;        // the present path the run must report; empty: any
    int width = 0, height = 0;
};

// A row's measurements: one report a round, or why the row was left out.
struct SweepResult
{
    SweepRow row;
    std::vector<Report> rounds;
    std::string missing; // why the row has no figures (the path is not offered, the run failed)
};

enum SweepKind
{
    SWEEP_PATHS,
    SWEEP_SIZES,
};

// The default sizes of `--sweep sizes`.
extern const char* const SWEEP_DEFAULT_SIZES;

// Reads the value of --sweep: "paths", "sizes" or "sizes=WxH,WxH,...". False, with *error, for
// anything else or a size outside 1..`maxSide`.
bool ParseSweep(const std::string& value, int maxSide, SweepKind* kind,
                std::vector<std::pair<int, int>>* sizes, std::string* error);
// The paths this build and these variables offer: memory, X11's three (under XWayland when a
// Wayland compositor is there too), native Wayland; on Windows, GDI. `displayNames` as
// HostDisplayNames gives it; DISPLAY and WAYLAND_DISPLAY say which servers there are.
std::vector<SweepRow> SweepPaths(const char* displayNames, const char* x11Display,
                                 const char* waylandDisplay, int width, int height);
std::vector<SweepRow> SweepSizes(const std::vector<std::pair<int, int>>& sizes);
// The order of `rows` rows over `rounds` rounds: 0 1 2, 2 1 0, 0 1 2, ...
std::vector<size_t> InterleavedOrder(size_t rows, int rounds);
// The table: median frames/s, GB/s of frame written, ratio of mean frames/s to the first row with
// its 95 % interval, compose_vs_memcpy and how many rounds were valid; then the rows left out.
// `caches` (as CacheSizes gives them) goes under a table of sizes.
std::string SweepTable(const std::vector<SweepResult>& results, SweepKind kind,
                       const std::string& caches);
// `arg` as one argument of a Windows command line, as the C runtime splits it back: bare when it
// needs no quotes, else quoted with the backslashes before a quote and at the end doubled.
std::string QuoteArgument(const std::string& arg);
// The machine's L2 and L3 caches as "L2 2 MiB, L3 32 MiB"; empty when the system does not say.
std::string CacheSizes();
// Runs the sweep: `passThrough` are the command's other arguments, given to every child run.
// Exit status: 0 when every row offered was measured validly, 1 when no row could be measured or
// a run failed, 3 when a run was not valid.
int RunSweep(SweepKind kind, const std::vector<std::pair<int, int>>& sizes, int rounds,
             const std::vector<std::string>& passThrough, const char* displayNames, int width,
             int height);
