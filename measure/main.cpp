// brindlework-measure: draws the program's own frame for a fixed time or number of frames and
// reports the figures, for a person or (--json, --csv) for a script.
#include "measure/host.h"
#include "measure/options.h"
#include "measure/report.h"
#include "measure/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
    HostSetProgramName("brindlework-measure");
    MeasureOptions options;
    std::string error;
    const char* displayNames = HostDisplayNames();
    switch (ParseMeasureOptions(argc, argv, displayNames, &options, &error))
    {
    case MEASURE_PARSE_HELP:
        std::fputs(MeasureUsage(displayNames).c_str(), stdout);
        return 0;
    case MEASURE_PARSE_VERSION:
        std::printf("%s %s\n", PROGRAM, BW_VERSION);
        return 0;
    case MEASURE_PARSE_ERROR:
        std::fprintf(stderr, "%s\n%s", error.c_str(), MeasureUsage(displayNames).c_str());
        return EXIT_USAGE;
    case MEASURE_PARSE_RUN:
        break;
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
