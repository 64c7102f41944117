// brindlework-measure: draws the program's own frame for a fixed time or number of frames and
// reports the figures, for a person or (--json, --csv) for a script.
#include "measure/compare.h"
#include "measure/host.h"
#include "measure/options.h"
#include "measure/plot.h"
#include "measure/report.h"
#include "measure/run.h"
#include "measure/sweep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef BW_VERSION
#error "the build passes the project's version as BW_VERSION"
#endif

namespace
{

const char* const PROGRAM = "brindlework-measure";

// Exit statuses besides 0.
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;
const int EXIT_INVALID = 3;

// Opened before the run, so a file that cannot be written costs no measurement.
FILE* OpenOutput(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, path.c_str(),
                     std::strerror(errno));
    return file;
}

bool WriteAndClose(FILE* file, const std::string& text, const std::string& path)
{
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !ok)
    {
        std::fprintf(stderr, "%s: cannot write '%s'\n", PROGRAM, path.c_str());
        return false;
    }
    return true;
}

// The options about pictures and sweeps, taken out of the command line before the measuring
// options are read; what is left stays in `rest` (the program's name first).
struct ExtraOptions
{
    std::string plotFile;
    std::string sweep;
    int rounds = 3;
};

bool TakeExtraOptions(int argc, char** argv, ExtraOptions* extra, std::vector<char*>* rest,
                      std::string* error)
{
    rest->push_back(argv[0]);
    bool options = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::string name = arg, value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        if (options && arg.compare(0, 2, "--") == 0 && equals != std::string::npos)
        {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const bool ours = options && (name == "--plot" || name == "--sweep" || name == "--rounds");
        if (options && arg == "--")
            options = false;
        if (!ours)
        {
            rest->push_back(argv[i]);
            continue;
        }
        if (!hasValue)
        {
            if (i + 1 >= argc)
            {
                *error = name + ": needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (name == "--plot")
        {
            if (!PlotFileKnown(value))
            {
                *error = "--plot: '" + value + "' does not end in .svg or .html";
                return false;
            }
            extra->plotFile = value;
        }
        else if (name == "--sweep")
            extra->sweep = value;
        else
        {
            char* end = nullptr;
            const long rounds = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || rounds < 1 || rounds > 100)
            {
                *error = "--rounds: '" + value + "' is not a whole number from 1 to 100";
                return false;
            }
            extra->rounds = static_cast<int>(rounds);
        }
    }
    return true;
}

// Every argument but the program's name, for each child run of a sweep; refuses the outputs and
// what the rows set for themselves: the display and the path in a sweep of paths, the size in a
// sweep of sizes.
bool SweepPassThrough(const std::vector<char*>& rest, SweepKind kind, std::vector<std::string>* out,
                      std::string* error)
{
    for (size_t i = 1; i < rest.size(); ++i)
    {
        const std::string arg = rest[i];
        const std::string name = arg.substr(0, arg.find('='));
        const bool rowSets =
            kind == SWEEP_PATHS ? name == "--display" || name == "--present" : name == "--size";
        if (rowSets || name == "--json" || name == "--csv")
        {
            *error = "--sweep: " + name + " cannot be given with it (" +
                     (rowSets ? "each row sets its own" : "the sweep prints one table") + ")";
            return false;
        }
        out->push_back(arg);
    }
    return true;
}

// A run's frames as the picture draws them.
PlotRun PlotRunOf(const std::vector<FrameTimes>& frames, int64_t frequency,
                  const MeasureResult& result)
{
    PlotRun run;
    const double tick = 1.0 / static_cast<double>(frequency);
    for (const FrameTimes& f : frames)
    {
        run.startS.push_back(static_cast<double>(f.start) * tick);
        run.frameUs.push_back(static_cast<double>(f.frame) * tick * 1e6);
    }
    run.perSecond = result.summary.perSecond;
    return run;
}

// The usage of what TakeExtraOptions reads and of the compare subcommand, after MeasureUsage.
const char* const EXTRA_USAGE =
    "  --plot=FILE.svg|FILE.html  after the run, a picture of its frame times, per-second counts\n"
    "                             and frame-time histogram\n"
    "  --sweep paths|sizes[=WxH,...]  every present path, or each size (default %s), measured\n"
    "                             by a run of its own in interleaved rounds; one table\n"
    "  --rounds N                 rounds of a sweep (default 3)\n"
    "usage: brindlework-measure compare [--markdown] [--plot=FILE] A.json B.json [C.json ...]\n"
    "                             each report against the first: ratio, interval, verdict\n";

void PrintUsage(FILE* to, const char* displayNames)
{
    std::fputs(MeasureUsage(displayNames).c_str(), to);
    std::fprintf(to, EXTRA_USAGE, SWEEP_DEFAULT_SIZES);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0)
        return RunCompare(argc - 2, argv + 2);

    MeasureOptions options;
    std::string error;
    const char* displayNames = HostDisplayNames();
    ExtraOptions extra;
    std::vector<char*> rest;
    if (!TakeExtraOptions(argc, argv, &extra, &rest, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        PrintUsage(stderr, displayNames);
        return EXIT_USAGE;
    }
    switch (ParseMeasureOptions(static_cast<int>(rest.size()), rest.data(), displayNames, &options,
                                &error))
    {
    case MEASURE_PARSE_HELP:
        PrintUsage(stdout, displayNames);
        return 0;
    case MEASURE_PARSE_VERSION:
        std::printf("%s %s\n", PROGRAM, BW_VERSION);
        return 0;
    case MEASURE_PARSE_ERROR:
        std::fprintf(stderr, "%s\n", error.c_str());
        PrintUsage(stderr, displayNames);
        return EXIT_USAGE;
    case MEASURE_PARSE_RUN:
        break;
    }
    if (!extra.sweep.empty())
    {
        SweepKind kind;
        std::vector<std::pair<int, int>> sizes;
        std::vector<std::string> passThrough;
        if (!ParseSweep(extra.sweep, MEASURE_MAX_SIDE, &kind, &sizes, &error) ||
            !SweepPassThrough(rest, kind, &passThrough, &error) ||
            (!extra.plotFile.empty() && !(error = "--sweep: --plot draws a single run").empty()))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            PrintUsage(stderr, displayNames);
            return EXIT_USAGE;
        }
        return RunSweep(kind, sizes, extra.rounds, passThrough, displayNames, options.width,
                        options.height);
    }
    if (!options.display.empty() && !HostUseDisplay(options.display.c_str()))
    {
        std::fprintf(stderr, "%s: --display: no display '%s' in this build\n", PROGRAM,
                     options.display.c_str());
        return EXIT_USAGE;
    }

    FILE* jsonFile = nullptr;
    FILE* csvFile = nullptr;
    if (!options.jsonFile.empty() && !(jsonFile = OpenOutput(options.jsonFile)))
        return EXIT_FAILED;
    if (!options.csvFile.empty() && !(csvFile = OpenOutput(options.csvFile)))
        return EXIT_FAILED;
    // Made now, like the other outputs, and written after the run.
    if (!extra.plotFile.empty())
    {
        FILE* plot = OpenOutput(extra.plotFile);
        if (!plot)
            return EXIT_FAILED;
        std::fclose(plot);
    }

    MeasureResult result;
    result.version = BW_VERSION;
    result.width = options.width;
    result.height = options.height;
    result.tiles = ((options.width + 31) / 32) * ((options.height + 31) / 32);
    result.warmup = options.warmup;
    result.secondsAsked = options.seconds;
    result.framesAsked = options.frames;
    result.allowHidden = options.allowHidden;
    std::vector<FrameTimes> frames;
    int64_t frequency = 1;
    if (!RunMeasure(options, &result, &frames, &frequency))
        return EXIT_FAILED;
    result.summary = Summarise(frames, frequency);
    HostDescribe(&result);

    bool written = true;
    // Drawn once the counting is over, so the picture costs the measurement nothing.
    if (!extra.plotFile.empty() &&
        !WritePlot(extra.plotFile, RunPlotSvg(result, {PlotRunOf(frames, frequency, result)}),
                   &error))
    {
        std::fprintf(stderr, "%s: --plot: %s\n", PROGRAM, error.c_str());
        written = false;
    }
    if (csvFile)
        written = WriteAndClose(csvFile, FrameCsv(frames, frequency), options.csvFile) && written;
    const std::string json = options.json ? MeasureJson(result) : std::string();
    if (jsonFile)
        written = WriteAndClose(jsonFile, json, options.jsonFile) && written;
    std::fputs(options.json && !jsonFile ? json.c_str() : MeasureText(result).c_str(), stdout);
    std::fflush(stdout);
    if (!written)
        return EXIT_FAILED;
    return result.valid ? 0 : EXIT_INVALID;
}
