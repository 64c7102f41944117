// brindlework-measure: draws the program's own frame for a fixed time or number of frames and
// reports the figures, for a person or (--json, --csv) for a script.
#include "measure/host.h"
#include "measure/options.h"
#include "measure/output.h"
#include "measure/report.h"
#include "measure/run.h"

#include <cstdio>
#include <new>
#include <string>

#ifndef BW_VERSION
#error "the build passes the project's version as BW_VERSION"
#endif

namespace
{

const char* const PROGRAM = "brindlework-measure";

// Exit statuses besides 0 and 128 + a signal's number.
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;
const int EXIT_INVALID = 3;

// What was asked, into the report before the run.
void DescribeAsked(const MeasureOptions& options, MeasureResult* result)
{
    result->version = BW_VERSION;
    result->width = options.width;
    result->height = options.height;
    result->tiles = ((options.width + 31) / 32) * ((options.height + 31) / 32);
    result->warmup = options.warmup;
    result->secondsAsked = options.seconds;
    result->framesAsked = options.frames;
    result->runsAsked = options.runs;
    result->allowHidden = options.allowHidden;
    result->presentAsked = options.present;
}

// Writes the reports where the options send them; false after a line for each that failed.
bool WriteReports(const MeasureOptions& options, const MeasureResult& result,
                  const MeasureFrames& frames, ReportFile* jsonFile, ReportFile* csvFile)
{
    bool written = true;
    if (csvFile->IsOpen())
    {
        bool ok = csvFile->Write(FrameCsvHeader());
        for (size_t i = 0; ok && i < frames.runs.size(); ++i)
            ok = WriteFrameCsv(csvFile->File(), frames.runs[i], static_cast<int>(i + 1),
                               frames.frequency);
        written = csvFile->Commit(ok) && written;
    }
    // The JSON goes to its file or to stdout; the text report to stdout when the JSON does not.
    const bool jsonOut = options.json && !jsonFile->IsOpen();
    const std::string json = options.json ? MeasureJson(result) : std::string();
    if (jsonFile->IsOpen())
        written = jsonFile->Commit(jsonFile->Write(json)) && written;
    if (jsonOut)
        std::fputs(MeasureWarnings(result).c_str(), stderr);
    return WriteStandardOutput(jsonOut ? json : MeasureText(result)) && written;
}

int Measure(int argc, char** argv)
{
    MeasureOptions options;
    std::string error;
    const MeasureChoices choices{HostDisplayNames(), HostPresentNames()};
    switch (ParseMeasureOptions(argc, argv, choices, &options, &error))
    {
    case MEASURE_PARSE_HELP:
        return WriteStandardOutput(MeasureUsage(choices)) ? 0 : EXIT_FAILED;
    case MEASURE_PARSE_VERSION:
        return WriteStandardOutput(std::string(PROGRAM) + " " + BW_VERSION + "\n") ? 0
                                                                                   : EXIT_FAILED;
    case MEASURE_PARSE_ERROR:
        std::fprintf(stderr, "%s\n%s", error.c_str(), MeasureUsage(choices).c_str());
        return EXIT_USAGE;
    case MEASURE_PARSE_RUN:
        break;
    }
    if (!options.csvFile.empty() && !options.jsonFile.empty() &&
        SameFile(options.csvFile, options.jsonFile))
    {
        std::fprintf(stderr, "%s: --json and --csv name the same file\n%s", PROGRAM,
                     MeasureUsage(choices).c_str());
        return EXIT_USAGE;
    }
    if (!options.display.empty() && !HostUseDisplay(options.display.c_str()))
    {
        std::fprintf(stderr, "%s: --display: no display '%s' in this build\n", PROGRAM,
                     options.display.c_str());
        return EXIT_USAGE;
    }
    if (!HostUsePresent(options.present.c_str()))
    {
        std::fprintf(stderr, "%s: --present %s: this build cannot present that way\n", PROGRAM,
                     options.present.c_str());
        return EXIT_FAILED;
    }
    if (!StandardOutputOpen())
        return EXIT_FAILED;

    // Opened before the run, so a file that cannot be written costs no measurement; a run that
    // fails leaves what was there before.
    ReportFile jsonFile, csvFile;
    if ((!options.jsonFile.empty() && !jsonFile.Open(options.jsonFile)) ||
        (!options.csvFile.empty() && !csvFile.Open(options.csvFile)))
        return EXIT_FAILED;

    MeasureResult result;
    DescribeAsked(options, &result);
    MeasureFrames frames;
    HostCatchStopSignals(StopMeasure);
    if (!RunMeasure(options, &result, &frames))
        return EXIT_FAILED;
    HostDescribe(&result);

    if (!WriteReports(options, result, frames, &jsonFile, &csvFile))
        return EXIT_FAILED;
    if (frames.signal)
        return 128 + frames.signal;
    if (frames.outOfMemory)
        return EXIT_FAILED;
    return result.valid ? 0 : EXIT_INVALID;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Measure(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        // The frame times stop growing before this; what is left (the summary, the report) may
        // still not fit.
        std::fprintf(stderr,
                     "%s: out of memory for the report of the frames so far; no report written\n",
                     PROGRAM);
        return EXIT_FAILED;
    }
}
