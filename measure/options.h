// The measuring command's options: what to draw, for how long, and where the figures go.
#pragma once

#include <string>

struct MeasureOptions
{
    double seconds = 10;  // counted time, when frames is 0
    long long frames = 0; // exactly this many counted frames; 0: count for `seconds`
    double warmup = 1;    // seconds drawn before counting starts
    bool json = false;    // the report as one JSON object
    std::string jsonFile; // where the JSON goes; empty: stdout
    std::string csvFile;  // one row per counted frame; empty: none
    int width = 640;      // client area, back buffer and tiling
    int height = 480;
    std::string display; // the native display backend by name; empty: the layer's own choice
    bool allowHidden = false;
};

enum MeasureParse
{
    MEASURE_PARSE_RUN,     // measure with the options
    MEASURE_PARSE_HELP,    // print the usage to stdout, exit 0
    MEASURE_PARSE_VERSION, // print the version, exit 0
    MEASURE_PARSE_ERROR,   // print *error and the usage to stderr, exit 2
};

// Limits of the values the options take.
const double MEASURE_MAX_SECONDS = 3600;
const long long MEASURE_MAX_FRAMES = 10000000;
const int MEASURE_MAX_SIDE = 8192;

// Reads GNU-style options ("--name VALUE" or "--name=VALUE"; --json takes its file only as
// "--json=FILE"; "--" ends the options). `displayNames` lists what --display accepts
// ("memory|x11|wayland"); null where there is no choice of display, and then --display is refused.
// On an error, *error is one line naming the option and what is wrong with it.
MeasureParse ParseMeasureOptions(int argc, const char* const* argv, const char* displayNames,
                                 MeasureOptions* options, std::string* error);
// The usage text, ending in a newline; mentions --display only when `displayNames` is not null.
std::string MeasureUsage(const char* displayNames);
