// Reports read back and set against each other: the ratio of their mean frame rates with a 95 %
// interval, a verdict in words, and warnings where the two were not measured alike.
#pragma once

#include <string>
#include <vector>

// One counted run of a report.
struct ReportRun
{
    double fps = 0;
    long long frames = 0;
    double seconds = 0;
    bool valid = true;
    std::vector<double> perSecond; // frames started in each whole second
};

// What a comparison needs of one JSON report of the measuring command.
struct Report
{
    std::string file; // where it was read from, as the user named it
    std::string version, presentPath, display, os;
    int cpus = 0;
    int width = 0, height = 0;
    bool valid = true;
    std::string reason;
    double frameP50 = 0, frameP95 = 0, frameP99 = 0; // microseconds; NaN when absent
    double composeVsMemcpy = 0;                      // NaN when absent
    std::vector<ReportRun> runs;

    // Every run's per-second counts, one after another.
    std::vector<double> PerSecond() const;
    // Each run's per-second counts.
    std::vector<std::vector<double>> RunCounts() const;
};

// Reads a report from its JSON text: a "runs" array whose entries carry "per_second", or a single
// run's "per_second" at the top. False, with *error saying what is missing, for anything else.
bool ReadReport(const std::string& json, Report* report, std::string* error);

// Reads the report in the file at `path` and sets its `file`. False, with *error one line naming
// the file, when it cannot be read or is not a report.
bool ReadReportFile(const std::string& path, Report* report, std::string* error);

// The ratio of the mean of `b` to the mean of `a`, with its 95 % interval.
struct RatioInterval
{
    double ratio = 0;
    double low = 0, high = 0; // NaN when either side has fewer than 2 values
};

// The mean frames/s of `runs` (in `ratio`) and its 95 % interval, the variance taken as
// CompareRuns takes it; low and high NaN with fewer than 2 seconds.
RatioInterval MeanInterval(const std::vector<std::vector<double>>& runs);

// Welch's interval on the log of the ratio of means (delta method, Welch-Satterthwaite degrees of
// freedom), each of `a` and `b` one run's per-second counts. Ratio NaN when either mean is not
// positive.
RatioInterval CompareMeans(const std::vector<double>& a, const std::vector<double>& b);
// The same for sides of several runs each: the mean over every second of every run, its variance
// from the seconds or, when larger, from the runs' means (then with the runs' degrees of freedom).
RatioInterval CompareRuns(const std::vector<std::vector<double>>& a,
                          const std::vector<std::vector<double>>& b);

// The verdict on `r` for the report called `name`: "B is 1.23x faster (1.18-1.29)", "B is 1.10x
// slower (1.05-1.16)" or "no difference beyond the noise (0.97-1.04)".
std::string Verdict(const std::string& name, const RatioInterval& r);

// The lines that say how `b` was measured otherwise than `a` (size, path, machine, version), and
// that either is not valid; empty when they match.
std::vector<std::string> CompareWarnings(const Report& a, const std::string& aName, const Report& b,
                                         const std::string& bName);

// The letter that names the report at `index` in a comparison: A, B, ..., Z, then F27, F28, ...
std::string ReportName(size_t index);

// The comparison of every report against the first: a table (aligned text or Markdown) of files,
// mean frames/s, ratios and verdicts, then the warnings.
std::string CompareTable(const std::vector<Report>& reports, bool markdown);

// The `compare` subcommand, given the arguments after "compare". Exit status: 0 when it compared,
// 1 when the picture could not be written, 2 on a bad command line or a file that is not a report.
int RunCompare(int argc, const char* const* argv);
