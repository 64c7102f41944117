/*
 * Parses JSON reports into per-second frame counts, estimates each report's mean rate and how
 * uncertain that mean is, and turns two such estimates into a ratio, an interval and a verdict.
 * RunCompare drives it: ReadReportFile fills one Report per file, then CompareTable sets the later
 * ones against the first through CompareRuns, Verdict and CompareWarnings. NaN marks a missing
 * figure, and several tests are phrased so that NaN fails them. The readers return false with a
 * line in *error, which RunCompare prints before it picks the exit status.
 */
#include "measure/compare.h"

#include "measure/figure.h"
#include "measure/json_read.h"
#include "measure/plot.h"
#include "measure/stats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const char* const COMPARE = "brindlework-measure compare";

// A number member, or NaN when it is missing or null; false when it is there but not a number.
bool OptionalNumber(const JsonValue& object, const char* name, double* value)
{
    const JsonValue* member = object.Find(name);
    *value = NOT_A_NUMBER;
    // Absence is no error here; a caller that needs the number has to reject the NaN itself, as
    // ReadReport does for the frame's size.
    if (!member || member->kind == JsonValue::JSON_NULL)
        return true;
    if (member->kind != JsonValue::JSON_NUMBER)
        return false;
    *value = member->number;
    return true;
}

// A member of another kind reads as an empty string, the same as a missing one, so text fields
// cannot make a report fail.
std::string OptionalString(const JsonValue& object, const char* name)
{
    const JsonValue* member = object.Find(name);
    return member && member->kind == JsonValue::JSON_STRING ? member->text : std::string();
}

// The fallback also stands in for a member that is not a boolean.
bool OptionalBool(const JsonValue& object, const char* name, bool fallback)
{
    const JsonValue* member = object.Find(name);
    return member && member->kind == JsonValue::JSON_BOOL ? member->boolean : fallback;
}

// Far above any count of frames a report can hold, and well inside what a long long and the
// sums of the statistics hold exactly.
const double MAX_COUNT = 1e15;

bool IsCount(const JsonValue& value)
{
    // The range test comes with the whole-number test so that the later cast to long long cannot
    // overflow. 59.5 and -1 both fail.
    return value.kind == JsonValue::JSON_NUMBER && value.number >= 0 && value.number <= MAX_COUNT &&
           value.number == std::floor(value.number);
}

// Whole, non-negative counts of frames, one a second.
bool ReadCounts(const JsonValue& array, std::vector<double>* counts)
{
    if (array.kind != JsonValue::JSON_ARRAY)
        return false;
    for (const JsonValue& item : array.items)
    {
        if (!IsCount(item))
            return false;
        // Counts before a bad item stay in the vector; ReadReport drops the whole run when this
        // fails.
        counts->push_back(item.number);
    }
    return true;
}

bool ReadRun(const JsonValue& object, ReportRun* run, std::string* error)
{
    const JsonValue* perSecond = object.Find("per_second");
    if (!perSecond || !ReadCounts(*perSecond, &run->perSecond))
    {
        *error = "no \"per_second\" array of frame counts";
        return false;
    }
    // Kept as a pointer because "frames" may be missing or null, which is accepted, while a
    // fraction or a negative number is an error.
    const JsonValue* frames = object.Find("frames");
    if (!OptionalNumber(object, "fps", &run->fps) ||
        !OptionalNumber(object, "seconds", &run->seconds) ||
        (frames && frames->kind != JsonValue::JSON_NULL && !IsCount(*frames)))
    {
        *error = "\"fps\" or \"seconds\" is not a number, or \"frames\" not a count";
        return false;
    }
    // A missing or null "frames" becomes 0, unlike "fps" and "seconds", which become NaN.
    run->frames = frames && IsCount(*frames) ? static_cast<long long>(frames->number) : 0;
    // A run that does not say is taken as valid; the report as a whole, in ReadReport, is taken as
    // not valid.
    run->valid = OptionalBool(object, "valid", true);
    return true;
}

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    // NaN for an empty list, not 0, so that a report without whole seconds is not mistaken for one
    // that drew nothing.
    return values.empty() ? NOT_A_NUMBER : sum / static_cast<double>(values.size());
}

double Variance(const std::vector<double>& values, double mean)
{
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    // Sample variance, divided by one less than the count: 58 and 62 around 60 give (4 + 4) / 1 =
    // 8. A single value has no spread to measure, hence NaN.
    return values.size() < 2 ? NOT_A_NUMBER : squares / static_cast<double>(values.size() - 1);
}

// The mean frames/s of a report's runs, the variance of that mean and its degrees of freedom.
struct MeanEstimate
{
    double mean = NOT_A_NUMBER;
    double variance = NOT_A_NUMBER;
    double df = 0; // 0: too few values for an interval
};

// Every second of every run weighs alike in the mean. The variance of the mean is the spread of
// the seconds over their count, or, with 2 runs or more, the spread of the runs' means over the
// runs when that is larger: seconds of one run follow each other and drift together, so a
// machine whose rate moves between runs shows it there and not in the seconds.
MeanEstimate EstimateMean(const std::vector<std::vector<double>>& runs)
{
    MeanEstimate e;
    std::vector<double> all, runMeans;
    for (const std::vector<double>& run : runs)
    {
        all.insert(all.end(), run.begin(), run.end());
        // A run too short for a whole second has no mean; its NaN would spoil the variance between
        // runs.
        if (!run.empty())
            runMeans.push_back(Mean(run));
    }
    e.mean = Mean(all);
    // Leaves df at 0 and the variance NaN, which callers detect by testing df >= 1.
    if (all.size() < 2)
        return e;
    // Dividing by the count turns the spread of single seconds into that of their mean: 58 and 62
    // give 8 / 2 = 4, with 1 degree of freedom.
    e.variance = Variance(all, e.mean) / static_cast<double>(all.size());
    e.df = static_cast<double>(all.size() - 1);
    if (runMeans.size() >= 2)
    {
        // Runs {60, 60} and {50, 50}: the seconds give 33.3 / 4 = 8.3, the run means give 50 / 2 =
        // 25. The larger 25 wins, and the degrees of freedom fall from 3 to 1, which widens the
        // interval further.
        const double between =
            Variance(runMeans, Mean(runMeans)) / static_cast<double>(runMeans.size());
        if (between > e.variance)
        {
            e.variance = between;
            e.df = static_cast<double>(runMeans.size() - 1);
        }
    }
    return e;
}

std::string Size(const Report& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height);
}

std::string Machine(const Report& r)
{
    return std::to_string(r.cpus) + " CPUs, " + r.os;
}

std::string Interval(const RatioInterval& r)
{
    // Testing one end is enough, since low and high are set to NaN together.
    if (!std::isfinite(r.low))
        return "-";
    return Figure("%.2f", r.low) + "-" + Figure("%.2f", r.high);
}

std::string CompareUsage()
{
    return "usage: brindlework-measure compare [--markdown] [--plot=FILE.svg|FILE.html] A.json "
           "B.json [C.json ...]\n"
           "Sets each report against the first: the ratio of mean frames/s with its 95 % "
           "interval, and whether it is more than the noise.\n";
}

} // namespace

std::string ReportName(size_t index)
{
    // Index 25 is "Z" and index 26 is "F27": the number counts from 1, so it matches the file's
    // place on the command line.
    if (index < 26)
        return std::string(1, static_cast<char>('A' + index));
    return "F" + std::to_string(index + 1);
}

// Keeps the borders between runs, which EstimateMean needs to compare their means. An empty run
// stays in as an empty entry.
std::vector<std::vector<double>> Report::RunCounts() const
{
    std::vector<std::vector<double>> counts;
    for (const ReportRun& run : runs)
        counts.push_back(run.perSecond);
    return counts;
}

// Drops the borders between runs, for figures taken over all seconds together.
std::vector<double> Report::PerSecond() const
{
    std::vector<double> all;
    for (const ReportRun& run : runs)
        all.insert(all.end(), run.perSecond.begin(), run.perSecond.end());
    return all;
}

bool ReadReport(const std::string& json, Report* report, std::string* error)
{
    JsonValue root;
    if (!ParseJson(json, &root, error))
        return false;
    if (root.kind != JsonValue::JSON_OBJECT ||
        OptionalString(root, "program") != "brindlework-measure")
    {
        *error = "not a report of brindlework-measure (no \"program\" of that name)";
        return false;
    }
    double width = 0, height = 0, cpus = 0;
    // The range is tested in the positive and then negated, so the NaN of a missing size fails it
    // too. The upper bound keeps the casts to int in range.
    if (!OptionalNumber(root, "width", &width) || !OptionalNumber(root, "height", &height) ||
        !(width >= 1 && height >= 1 && width <= 1e6 && height <= 1e6))
    {
        *error = "no \"width\" and \"height\" of the frame";
        return false;
    }
    report->width = static_cast<int>(width);
    report->height = static_cast<int>(height);
    // The number of CPUs is optional: a missing, odd or out-of-range value leaves the field as it
    // was instead of failing the report.
    if (OptionalNumber(root, "cpus", &cpus) && cpus >= 0 && cpus < 1e6)
        report->cpus = static_cast<int>(cpus);
    report->version = OptionalString(root, "version");
    report->presentPath = OptionalString(root, "present_path");
    report->display = OptionalString(root, "display");
    report->os = OptionalString(root, "os");
    report->valid = OptionalBool(root, "valid", false);
    report->reason = OptionalString(root, "reason");
    if (!OptionalNumber(root, "frame_p50_us", &report->frameP50) ||
        !OptionalNumber(root, "frame_p95_us", &report->frameP95) ||
        !OptionalNumber(root, "frame_p99_us", &report->frameP99) ||
        !OptionalNumber(root, "compose_vs_memcpy", &report->composeVsMemcpy))
    {
        *error = "a frame time or \"compose_vs_memcpy\" is not a number";
        return false;
    }
    // A Report that is filled a second time must not keep its earlier runs.
    report->runs.clear();
    const JsonValue* runs = root.Find("runs");
    // A missing or empty "runs" falls through to the single-run form, where the root object itself
    // is read as the run.
    if (runs && runs->kind == JsonValue::JSON_ARRAY && !runs->items.empty())
    {
        for (size_t i = 0; i < runs->items.size(); ++i)
        {
            ReportRun run;
            // ReadRun does not know which run it was given, so the number, counted from 1, is put
            // in front of its message here.
            if (!ReadRun(runs->items[i], &run, error))
            {
                *error = "run " + std::to_string(i + 1) + ": " + *error;
                return false;
            }
            report->runs.push_back(run);
        }
    }
    else
    {
        ReportRun run;
        if (!ReadRun(root, &run, error))
            return false;
        report->runs.push_back(run);
    }
    return true;
}

// Reuses RatioInterval to carry a plain mean: `ratio` holds frames/s here, not a ratio.
RatioInterval MeanInterval(const std::vector<std::vector<double>>& runs)
{
    const MeanEstimate e = EstimateMean(runs);
    RatioInterval r;
    r.ratio = e.mean;
    r.low = r.high = NOT_A_NUMBER;
    if (e.df >= 1)
    {
        // The interval is symmetric around the mean, unlike the one from CompareRuns. For seconds
        // 58 and 62 the half width is t * sqrt(4), so twice the t value for 1 degree of freedom.
        const double half = StudentT95(static_cast<int>(std::floor(e.df))) * std::sqrt(e.variance);
        r.low = e.mean - half;
        r.high = e.mean + half;
    }
    return r;
}

RatioInterval CompareMeans(const std::vector<double>& a, const std::vector<double>& b)
{
    // With one run on each side EstimateMean has no second run mean to compare, so the variance
    // comes from the seconds alone.
    return CompareRuns({a}, {b});
}

RatioInterval CompareRuns(const std::vector<std::vector<double>>& a,
                          const std::vector<std::vector<double>>& b)
{
    RatioInterval r;
    r.low = r.high = NOT_A_NUMBER;
    const MeanEstimate estimateA = EstimateMean(a), estimateB = EstimateMean(b);
    // Negated so that the NaN mean of an empty side is caught as well as a mean of 0, which would
    // break the division and the logarithm.
    if (!(estimateA.mean > 0 && estimateB.mean > 0))
    {
        r.ratio = NOT_A_NUMBER;
        return r;
    }
    r.ratio = estimateB.mean / estimateA.mean;
    // The ratio is already set and is returned without an interval; Verdict has its own wording
    // for that case.
    if (!(estimateA.df >= 1 && estimateB.df >= 1))
        return r;
    // Var(log mean) ~ Var(mean) / mean^2: each side's share of the log ratio's variance.
    const double termA = estimateA.variance / (estimateA.mean * estimateA.mean);
    // Means 60 and 66 whose variances are 0.36 and 0.4356 both give a term of 0.0001, so se2 is
    // 0.0002 and the ratio 1.1.
    const double termB = estimateB.variance / (estimateB.mean * estimateB.mean);
    const double se2 = termA + termB;
    // Both sides perfectly steady: the formula for df below would be 0 / 0. The interval shrinks
    // to the ratio itself, so even a tiny difference then counts as real.
    if (se2 <= 0)
    {
        r.low = r.high = r.ratio;
        return r;
    }
    // Equal terms of 0.0001 with 9 degrees of freedom each give 4e-8 / (2e-8 / 9) = 18. When one
    // side has no spread, the other side's degrees of freedom come out.
    const double df = se2 * se2 / (termA * termA / estimateA.df + termB * termB / estimateB.df);
    // Whole degrees of freedom, rounded down: the wider, safer interval.
    const double t = StudentT95(std::max(1, static_cast<int>(std::floor(df))));
    const double half = t * std::sqrt(se2);
    // Back from the log scale, the half width becomes a factor, so the low end stays above 0. With
    // a ratio of 1.1, se2 of 0.0002 and a t near 2.1, the half width is about 0.03 and the
    // interval about 1.07 to 1.13.
    r.low = r.ratio * std::exp(-half);
    r.high = r.ratio * std::exp(half);
    return r;
}

std::string Verdict(const std::string& name, const RatioInterval& r)
{
    // The order of the tests matters: with NaN ends both comparisons with 1 below would be false,
    // and the answer would wrongly read as no difference.
    if (!std::isfinite(r.ratio))
        return "no whole seconds to compare";
    if (!std::isfinite(r.low))
        return Figure("%.2fx", r.ratio) + ", no interval (fewer than 2 whole seconds)";
    // The whole interval has to lie above 1. An end exactly at 1 still counts as noise, as does
    // 0.97-1.04.
    if (r.low > 1)
        return name + " is " + Figure("%.2fx", r.ratio) + " faster (" + Interval(r) + ")";
    if (r.high < 1)
    {
        // Slower reads as the inverse ratio, so 0.5 is "2.00x slower".
        RatioInterval inverse;
        inverse.ratio = 1 / r.ratio;
        // Inverting swaps the ends: 0.40-0.625 around 0.5 becomes 1.60-2.50 around 2.00.
        inverse.low = 1 / r.high;
        inverse.high = 1 / r.low;
        return name + " is " + Figure("%.2fx", inverse.ratio) + " slower (" + Interval(inverse) +
               ")";
    }
    return "no difference beyond the noise (" + Interval(r) + ")";
}

std::vector<std::string> CompareWarnings(const Report& a, const std::string& aName, const Report& b,
                                         const std::string& bName)
{
    std::vector<std::string> lines;
    const std::string both = aName + " and " + bName;
    // Compares the values as printed text, so a field that one report lacks and the other has
    // counts as a difference too, with an empty place in the message.
    auto differ = [&](const char* what, const std::string& x, const std::string& y)
    {
        if (x != y)
            lines.push_back(both + " were measured " + what + " (" + x + ", " + y + ")");
    };
    differ("at different sizes", Size(a), Size(b));
    differ("through different paths", a.presentPath, b.presentPath);
    differ("on different displays", a.display, b.display);
    differ("on different machines", Machine(a), Machine(b));
    differ("by different versions", a.version, b.version);
    // Checks validity on both sides, so a faulty first report is named again in each comparison;
    // CompareTable removes the repeats.
    for (const Report* r : {&a, &b})
    {
        const std::string& name = r == &a ? aName : bName;
        if (!r->valid)
            lines.push_back(
                name + " is not valid: " + (r->reason.empty() ? "no reason given" : r->reason));
        // Single runs are listed only when the report as a whole claims to be valid; otherwise the
        // line above already covers it.
        for (size_t i = 0; i < r->runs.size(); ++i)
            if (!r->runs[i].valid && r->valid)
                lines.push_back(name + ": run " + std::to_string(i + 1) + " is not valid");
    }
    return lines;
}

std::string CompareTable(const std::vector<Report>& reports, bool markdown)
{
    // The cells follow the order of HEADINGS, and the loops below rely on the same count of 7.
    struct Row
    {
        std::string cells[7];
    };
    const char* const HEADINGS[7] = {"", "file", "size", "path", "runs", "frames/s", "against A"};
    std::vector<Row> rows;
    std::vector<std::string> warnings;
    // The first report is the baseline for each ratio, so its counts are gathered once. The test
    // guards against an empty list.
    const std::vector<std::vector<double>> first =
        reports.empty() ? std::vector<std::vector<double>>() : reports[0].RunCounts();
    for (size_t i = 0; i < reports.size(); ++i)
    {
        const Report& r = reports[i];
        const std::vector<double> counts = r.PerSecond();
        Row row;
        row.cells[0] = ReportName(i);
        row.cells[1] = r.file;
        row.cells[2] = Size(r);
        row.cells[3] = r.presentPath.empty() ? "-" : r.presentPath;
        row.cells[4] = std::to_string(r.runs.size()) + " (" + std::to_string(counts.size()) + " s)";
        // The mean over all seconds, the same weighting EstimateMean uses, so this column and the
        // ratio beside it agree.
        row.cells[5] = Figure("%.1f", Mean(counts));
        row.cells[6] = i == 0 ? "-" : Verdict(ReportName(i), CompareRuns(first, r.RunCounts()));
        rows.push_back(row);
        if (i > 0)
        {
            std::vector<std::string> more =
                CompareWarnings(reports[0], ReportName(0), r, ReportName(i));
            warnings.insert(warnings.end(), more.begin(), more.end());
        }
    }
    // Warnings about the first report repeat for every file set against it: say each once.
    std::vector<std::string> unique;
    // The order of first appearance is kept, which sorting to find duplicates would lose.
    for (const std::string& w : warnings)
        if (std::find(unique.begin(), unique.end(), w) == unique.end())
            unique.push_back(w);

    std::string out;
    if (markdown)
    {
        auto line = [&out](const std::string* cells)
        {
            out += "|";
            for (int c = 0; c < 7; ++c)
                out += " " + cells[c] + " |";
            out += "\n";
        };
        std::string headings[7];
        for (int c = 0; c < 7; ++c)
            headings[c] = HEADINGS[c];
        line(headings);
        // The colons align "runs" and "frames/s" to the right, the same two columns the plain
        // table pads on the left.
        out += "|---|---|---|---|--:|--:|---|\n";
        for (const Row& row : rows)
            line(row.cells);
        if (!unique.empty())
            out += "\n";
        for (const std::string& w : unique)
            out += "- warning: " + w + "\n";
        return out;
    }
    size_t width[7];
    for (int c = 0; c < 7; ++c)
    {
        // Starting from the heading's length keeps a column of short cells as wide as its title.
        width[c] = std::strlen(HEADINGS[c]);
        for (const Row& row : rows)
            width[c] = std::max(width[c], row.cells[c].size());
    }
    auto line = [&](const std::string* cells)
    {
        std::string text;
        for (int c = 0; c < 7; ++c)
        {
            // Cannot wrap below zero, because the widths were taken over the headings and these
            // same rows.
            const size_t pad = width[c] - cells[c].size();
            // Counts and rates line up on the right.
            if (c == 4 || c == 5)
                text += std::string(pad, ' ') + cells[c];
            else
                text += cells[c] + (c == 6 ? "" : std::string(pad, ' '));
            if (c < 6)
                text += "  ";
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    };
    std::string headings[7];
    for (int c = 0; c < 7; ++c)
        headings[c] = HEADINGS[c];
    line(headings);
    for (const Row& row : rows)
        line(row.cells);
    for (const std::string& w : unique)
        out += "warning: " + w + "\n";
    return out;
}

bool ReadReportFile(const std::string& path, Report* report, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        *error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    // fread returns 0 both at the end of the file and on an error, so the error flag tells them
    // apart. It has to be read before fclose ends the stream.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
    {
        *error = "cannot read '" + path + "'";
        return false;
    }
    // The parser's message lacks the path, so it is wrapped here into one line that names the
    // file.
    if (!ReadReport(text, report, error))
    {
        *error = "'" + path + "' is not a report: " + *error;
        return false;
    }
    report->file = path;
    return true;
}

int RunCompare(int argc, const char* const* argv)
{
    bool markdown = false;
    std::string plotFile;
    std::vector<std::string> files;
    bool options = true;
    // Options and files may be mixed in any order. After the first "--" each argument is a file,
    // even one that starts with a dash. A lone "-" is a file name as well, while "--plot" as the
    // last argument or "--plot=" with nothing after it ends up as an unknown option.
    for (int i = 0; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (options && arg == "--")
            options = false;
        else if (options && arg == "--markdown")
            markdown = true;
        else if (options && (arg == "--help" || arg == "-h"))
        {
            std::fputs(CompareUsage().c_str(), stdout);
            return 0;
        }
        else if (options && arg.compare(0, 7, "--plot=") == 0 && arg.size() > 7)
            plotFile = arg.substr(7);
        else if (options && arg == "--plot" && i + 1 < argc)
            plotFile = argv[++i];
        else if (options && arg.size() > 1 && arg[0] == '-')
        {
            std::fprintf(stderr, "%s: unknown option '%s'\n%s", COMPARE, arg.c_str(),
                         CompareUsage().c_str());
            return 2;
        }
        else
            files.push_back(arg);
    }
    if (files.size() < 2)
    {
        std::fprintf(stderr, "%s: needs at least two reports\n%s", COMPARE, CompareUsage().c_str());
        return 2;
    }
    // Checked before the reports are read, so a mistyped ending fails at once and not after the
    // table has been printed.
    if (!plotFile.empty() && !PlotFileKnown(plotFile))
    {
        std::fprintf(stderr, "%s: --plot: '%s' does not end in .svg or .html\n", COMPARE,
                     plotFile.c_str());
        return 2;
    }
    std::vector<Report> reports;
    // One unreadable report ends the command before anything goes to stdout, so no partial table
    // appears.
    for (const std::string& file : files)
    {
        std::string error;
        Report report;
        if (!ReadReportFile(file, &report, &error))
        {
            std::fprintf(stderr, "%s: %s\n", COMPARE, error.c_str());
            return 2;
        }
        reports.push_back(report);
    }
    // The table is written and flushed before the plot is tried: when the plot fails with status
    // 1, the comparison has already been sent out, ahead of the error message.
    std::fputs(CompareTable(reports, markdown).c_str(), stdout);
    std::fflush(stdout);
    if (!plotFile.empty())
    {
        std::string error;
        if (!WritePlot(plotFile, ComparePlotSvg(reports), &error))
        {
            std::fprintf(stderr, "%s: %s\n", COMPARE, error.c_str());
            return 1;
        }
    }
    return 0;
}
