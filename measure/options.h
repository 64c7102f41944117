// The measuring command's options: what to draw, for how long, and where the figures go. One
// table names every option once; the parser, the usage text and the documentation's tables are
// made from it.
#pragma once

#include <cstddef>
#include <string>

struct MeasureOptions
{
    double seconds = 10;  // counted time of each run, when frames is 0
    long long frames = 0; // exactly this many counted frames a run; 0: count for `seconds`
    double warmup = 1;    // seconds drawn before counting starts
    int runs = 1;         // counted runs, one after the other after the one warm-up
    bool json = false;    // the report as one JSON object
    std::string jsonFile; // where the JSON goes; empty: stdout
    std::string csvFile;  // one row per counted frame; empty: none
    int width = 640;      // client area, back buffer and tiling
    int height = 480;
    std::string display; // the native display backend by name; empty: the layer's own choice
    std::string present; // the way frames reach the screen by name; "auto": the display's choice
    bool allowHidden = false;
};

enum MeasureParse
{
    MEASURE_PARSE_RUN,     // measure with the options
    MEASURE_PARSE_HELP,    // print the usage to stdout, exit 0
    MEASURE_PARSE_VERSION, // print the version, exit 0
    MEASURE_PARSE_ERROR,   // print *error and the usage to stderr, exit 2
};

// How an option takes its value.
enum MeasureValueForm
{
    MEASURE_VALUE_NONE,     // a flag: "--name" only
    MEASURE_VALUE_NEEDED,   // "--name VALUE" or "--name=VALUE"
    MEASURE_VALUE_ATTACHED, // optional, and only as "--name=VALUE" (so it never takes the next
                            // word)
};

// What the command offers where it runs: the choices of display and of present path. A null
// list means there is no choice, and the option that would make it is refused.
struct MeasureChoices
{
    const char* displays; // "memory|x11|wayland"; null on Windows
    const char* presents; // "auto|shm-fd|shm-id|put|wayland"; "auto" alone on Windows
};

// One option: its name, its value, and the text every description of it is made from.
struct MeasureOptionRow
{
    const char* name;      // "--seconds"
    const char* value;     // the value's placeholder ("S"); null for a flag
    MeasureValueForm form; //
    const char* help;      // what it does, one short line
    const char* fallback;  // the default in words; null: none worth saying
    const char* limits;    // the values it takes, as the man page states them; null: any
    bool displayChoice;    // offered only where there is a choice of display
    // Stores `value` into *options; false, with *why saying what it is not, for a bad value.
    bool (*set)(const std::string& value, const MeasureChoices& choices, MeasureOptions* options,
                std::string* why);
};

// Limits of the values the options take.
const double MEASURE_MAX_SECONDS = 3600;
const long long MEASURE_MAX_FRAMES = 10000000;
const int MEASURE_MAX_SIDE = 8192;
const int MEASURE_MAX_RUNS = 100;

// The table of every option, `*count` rows.
const MeasureOptionRow* MeasureOptionTable(size_t* count);

// Reads GNU-style options ("--name VALUE" or "--name=VALUE"; "--" ends the options) as the table
// says. On an error, *error is one line naming the option and what is wrong with it.
MeasureParse ParseMeasureOptions(int argc, const char* const* argv, const MeasureChoices& choices,
                                 MeasureOptions* options, std::string* error);
// The usage text, ending in a newline; lists --display only where there is a choice of display.
std::string MeasureUsage(const MeasureChoices& choices);
// The options as a Markdown table, one row each, for the documentation.
std::string MeasureOptionsMarkdown();
