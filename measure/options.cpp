/*
 * Reads the command line and prints its help, both driven by one table of options.
 * ParseMeasureOptions resets the options, takes the arguments from left to right, finds the row of
 * each in TABLE, settles where its value comes from and hands that to the row's setter, which
 * checks and stores it. Rules that span two options are checked after the loop. The usage text and
 * the Markdown table are built from the same rows, so a new row reaches all three. Setters that
 * can fail write their complaint before checking, and it is used only when they return false.
 */
#include "measure/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const char* const PROGRAM = "brindlework-measure";

// A decimal number of seconds above `low` (or from it, when `lowIncluded`) up to
// MEASURE_MAX_SECONDS; false for anything else, signs, spaces and hexadecimal included.
bool ReadSeconds(const std::string& text, double low, bool lowIncluded, double* out)
{
    // The first character keeps out what strtod would accept: signs, leading spaces, "inf" and
    // "nan". The search for x keeps out hexadecimal such as 0x10.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.') ||
        text.find_first_of("xX") != std::string::npos)
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // A nonzero *end means something was left over: the s of "10s", or the whole of a lone ".",
    // where strtod converts nothing.
    if (errno || *end || !std::isfinite(value) || value > MEASURE_MAX_SECONDS)
        return false;
    // With low at 0, "0" passes for --warmup, which includes the bound, and fails for --seconds,
    // which does not.
    if (lowIncluded ? value < low : value <= low)
        return false;
    *out = value;
    return true;
}

// Accepts plain digits only, with both bounds included, and leaves *out alone on failure.
bool ReadCount(const std::string& text, long long low, long long high, long long* out)
{
    // Twelve digits cannot overflow a long long, so strtoll below needs no error check. Leading
    // zeros count towards the twelve.
    if (text.empty() || text.size() > 12)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool ReadSize(const std::string& text, int* width, int* height)
{
    const size_t x = text.find('x');
    long long w, h;
    // Splits at the first x, so "640x480" gives 640 and 480, while "1x2x3" leaves "2x3" for the
    // height, which ReadCount refuses. Width and height are stored only when both are good.
    if (x == std::string::npos || !ReadCount(text.substr(0, x), 1, MEASURE_MAX_SIDE, &w) ||
        !ReadCount(text.substr(x + 1), 1, MEASURE_MAX_SIDE, &h))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// True when `name` is one of the '|'-separated `names`.
bool Listed(const std::string& name, const char* names)
{
    const std::string list = std::string("|") + names + "|";
    return !name.empty() && name.find('|') == std::string::npos &&
           list.find("|" + name + "|") != std::string::npos;
}

std::string Quote(const std::string& value)
{
    return "'" + value + "'";
}

// The limit in the message is fixed text, as it is in the table's row, so both must change along
// with MEASURE_MAX_SECONDS.
bool SetSeconds(const std::string& v, const MeasureChoices&, MeasureOptions* o, std::string* why)
{
    *why = Quote(v) + " is not a number of seconds above 0 and at most 3600";
    return ReadSeconds(v, 0, false, &o->seconds);
}

bool SetFrames(const std::string& v, const MeasureChoices&, MeasureOptions* o, std::string* why)
{
    *why = Quote(v) + " is not a whole number from 1 to 10000000";
    return ReadCount(v, 1, MEASURE_MAX_FRAMES, &o->frames);
}

bool SetWarmup(const std::string& v, const MeasureChoices&, MeasureOptions* o, std::string* why)
{
    *why = Quote(v) + " is not a number of seconds from 0 to 3600";
    return ReadSeconds(v, 0, true, &o->warmup);
}

// Reads into a long long because ReadCount needs one; the bound it has checked makes the narrowing
// below harmless.
bool SetRuns(const std::string& v, const MeasureChoices&, MeasureOptions* o, std::string* why)
{
    *why = Quote(v) + " is not a whole number from 1 to 100";
    long long runs;
    if (!ReadCount(v, 1, MEASURE_MAX_RUNS, &runs))
        return false;
    o->runs = static_cast<int>(runs);
    return true;
}

// Cannot fail. A bare --json arrives with an empty value, which leaves jsonFile empty and sends
// the report to stdout; "--json=" is refused by the parser before it gets here. Of several --json
// options the last one decides.
bool SetJson(const std::string& v, const MeasureChoices&, MeasureOptions* o, std::string* why)
{
    *why = "no file named";
    o->json = true;
    o->jsonFile = v;
    return true;
}

// Only an empty name fails, whether from "--csv=" or from an empty next argument.
bool SetCsv(const std::string& v, const MeasureChoices&, MeasureOptions* o, std::string* why)
{
    *why = "no file named";
    o->csvFile = v;
    return !v.empty();
}

bool SetSize(const std::string& v, const MeasureChoices&, MeasureOptions* o, std::string* why)
{
    *why = Quote(v) + " is not WIDTHxHEIGHT with each from 1 to 8192";
    return ReadSize(v, &o->width, &o->height);
}

// Needs c.displays to be non-null, since it is joined into the message. The parser ensures this by
// refusing rows marked displayChoice when there are no displays.
bool SetDisplay(const std::string& v, const MeasureChoices& c, MeasureOptions* o, std::string* why)
{
    *why = "unknown display " + Quote(v) + " (known: " + c.displays + ")";
    o->display = v;
    return Listed(v, c.displays);
}

// MeasureUsage also compares a row's setter with this function to know where to list the present
// paths.
bool SetPresent(const std::string& v, const MeasureChoices& c, MeasureOptions* o, std::string* why)
{
    *why = "unknown present path " + Quote(v) + " (known here: " + c.presents + ")";
    o->present = v;
    return Listed(v, c.presents);
}

bool SetAllowHidden(const std::string&, const MeasureChoices&, MeasureOptions* o, std::string*)
{
    o->allowHidden = true;
    return true;
}

// --help and --version stop the reading; their rows have no setter.
const MeasureOptionRow TABLE[] = {
    {"--seconds", "S", MEASURE_VALUE_NEEDED, "count frames for S seconds a run", "10",
     "above 0, at most 3600; not with --frames", false, SetSeconds},
    {"--frames", "N", MEASURE_VALUE_NEEDED, "count exactly N frames a run instead", nullptr,
     "from 1 to 10000000; not with --seconds", false, SetFrames},
    {"--warmup", "S", MEASURE_VALUE_NEEDED, "draw for S seconds before counting", "1",
     "from 0 to 3600", false, SetWarmup},
    {"--runs", "N", MEASURE_VALUE_NEEDED, "N counted runs, one after another, after the warm-up",
     "1", "from 1 to 100", false, SetRuns},
    {"--json", "FILE", MEASURE_VALUE_ATTACHED,
     "the report as one JSON object, on stdout or into FILE", nullptr, nullptr, false, SetJson},
    {"--csv", "FILE", MEASURE_VALUE_NEEDED,
     "one row per counted frame into FILE (times in microseconds)", nullptr, nullptr, false,
     SetCsv},
    {"--size", "WxH", MEASURE_VALUE_NEEDED, "client area and back buffer size", "640x480",
     "each side from 1 to 8192", false, SetSize},
    {"--display", "NAME", MEASURE_VALUE_NEEDED, "draw on display NAME", "as the program chooses",
     "memory, x11 or wayland; not on Windows", true, SetDisplay},
    {"--present", "PATH", MEASURE_VALUE_NEEDED, "present this way or fail", "auto",
     "auto, shm-fd, shm-id, put or wayland (on Windows auto only)", false, SetPresent},
    {"--allow-hidden", nullptr, MEASURE_VALUE_NONE,
     "keep measuring while the window is not wholly shown, and say so", nullptr, nullptr, false,
     SetAllowHidden},
    {"--help", nullptr, MEASURE_VALUE_NONE, "this text", nullptr, nullptr, false, nullptr},
    {"--version", nullptr, MEASURE_VALUE_NONE, "the version", nullptr, nullptr, false, nullptr},
};

// Names must match in full, so a shortened form such as --sec is unknown.
const MeasureOptionRow* FindOption(const std::string& name)
{
    for (const MeasureOptionRow& row : TABLE)
        if (name == row.name)
            return &row;
    return nullptr;
}

// "--json[=FILE]", "--size WxH", "--help": the option as the usage and the tables write it.
std::string Synopsis(const MeasureOptionRow& row)
{
    std::string text = row.name;
    if (row.form == MEASURE_VALUE_NEEDED)
        text += std::string(" ") + row.value;
    else if (row.form == MEASURE_VALUE_ATTACHED)
        text += std::string("[=") + row.value + "]";
    return text;
}

} // namespace

// Hands out the table itself, which lasts as long as the program; the caller must not free it.
const MeasureOptionRow* MeasureOptionTable(size_t* count)
{
    *count = sizeof TABLE / sizeof TABLE[0];
    return TABLE;
}

// The first thing that settles the matter wins: --help ends the reading before later mistakes are
// seen, while a mistake before it is reported instead. *error is written only with
// MEASURE_PARSE_ERROR, and in every case but MEASURE_PARSE_RUN the options may be only partly
// filled.
MeasureParse ParseMeasureOptions(int argc, const char* const* argv, const MeasureChoices& choices,
                                 MeasureOptions* options, std::string* error)
{
    *options = MeasureOptions();
    options->present = "auto";
    bool sawSeconds = false, sawFrames = false;
    auto fail = [error](const std::string& message)
    {
        *error = std::string(PROGRAM) + ": " + message;
        return MEASURE_PARSE_ERROR;
    };
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--")
        {
            // The command takes no positional arguments, so "--" is accepted only as the last one.
            if (i + 1 < argc)
                return fail("unexpected argument '" + std::string(argv[i + 1]) + "'");
            break;
        }
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            return fail("unexpected argument '" + arg + "'");
        const size_t equals = arg.find('=');
        // Without an equals sign substr takes the whole argument. Only the first sign splits, so
        // "--csv=a=b.csv" names the file "a=b.csv".
        const std::string name = arg.substr(0, equals);
        const bool attached = equals != std::string::npos;
        std::string value = attached ? arg.substr(equals + 1) : std::string();

        const MeasureOptionRow* row = FindOption(name);
        if (!row)
            return fail("unknown option '" + name + "'");
        // Comes before the checks on the value, so a build without displays gives this reason
        // however the option is written.
        if (row->displayChoice && !choices.displays)
            return fail(name + ": this build draws through GDI only");
        if (row->form == MEASURE_VALUE_NONE && attached)
            return fail(name + " takes no value");
        // An empty value means stdout to SetJson, so "--json=" has to be stopped here while it can
        // still be told from "--json".
        if (row->form == MEASURE_VALUE_ATTACHED && attached && value.empty())
            return fail(name + "=: no file named");
        if (row->form == MEASURE_VALUE_NEEDED && !attached)
        {
            if (i + 1 >= argc)
                return fail(name + " needs a value");
            // Takes the next argument whatever it looks like, even one with leading dashes, and
            // steps over it. An option of the attached form does not look ahead, so in "--json
            // out.json" the second word is an unexpected argument.
            value = argv[++i];
        }
        // Every row without a setter other than --help counts as --version, so another such row
        // would need its own case here.
        if (!row->set)
            return name == "--help" ? MEASURE_PARSE_HELP : MEASURE_PARSE_VERSION;
        std::string why;
        if (!row->set(value, choices, options, &why))
            return fail(name + ": " + why);
        // Flags are kept because the stored seconds alone do not tell a default from a value that
        // was given.
        sawSeconds = sawSeconds || name == "--seconds";
        sawFrames = sawFrames || name == "--frames";
    }
    if (sawSeconds && sawFrames)
        return fail("--seconds and --frames cannot be combined");
    // Compares the names as written, and two empty ones are no conflict. Different spellings of
    // one file are left to main, which asks SameFile.
    if (!options->csvFile.empty() && options->csvFile == options->jsonFile)
        return fail("--json and --csv name the same file '" + options->csvFile + "'");
    // Clears the time limit when frames decide the length. --seconds itself refuses zero, so this
    // cannot be confused with a time that was asked for.
    if (sawFrames)
        options->seconds = 0;
    return MEASURE_PARSE_RUN;
}

// Shows what this build offers: the --display row is left out when there are no displays, and the
// lists of names come from `choices`.
std::string MeasureUsage(const MeasureChoices& choices)
{
    std::string usage = "usage: brindlework-measure [OPTION]...\n"
                        "Draws Brindlework's frame in its window and reports how fast it goes.\n";
    for (const MeasureOptionRow& row : TABLE)
    {
        if (row.displayChoice && !choices.displays)
            continue;
        std::string line = "  " + Synopsis(row);
        // Pads to column 19 so the help texts line up: "  --size WxH" is 12 characters and gains 7
        // spaces. A synopsis of 19 or more would still get one space.
        line.resize(std::max<size_t>(line.size() + 1, 19), ' ');
        line += row.help;
        if (row.displayChoice)
            line += std::string(" (") + choices.displays + ")";
        else if (row.set == SetPresent)
            line += std::string(" (") + choices.presents + ")";
        if (row.fallback)
            line += std::string("; default ") + row.fallback;
        usage += line + "\n";
    }
    usage += "Exit status: 0 done (also after the window was closed early), 1 failure, 2 bad\n"
             "option, 3 the figures are not valid (wrong size, window not wholly shown, a stalled\n"
             "frame, no frame counted), 128+N ended by signal N (the report is written).\n";
    return usage;
}

// Takes no choices and lists every row, so the table is the same in every build. A '|' in a row's
// text would split its cell, so the rows' texts must do without it.
std::string MeasureOptionsMarkdown()
{
    std::string table = "| Option | What it does | Default | Values |\n"
                        "|---|---|---|---|\n";
    for (const MeasureOptionRow& row : TABLE)
        table += "| `" + Synopsis(row) + "` | " + row.help + " | " +
                 (row.fallback ? row.fallback : "") + " | " + (row.limits ? row.limits : "") +
                 " |\n";
    return table;
}
