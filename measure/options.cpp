#include "measure/options.h"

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
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.') ||
        text.find_first_of("xX") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno || *end || !std::isfinite(value) || value > MEASURE_MAX_SECONDS)
        return false;
    if (lowIncluded ? value < low : value <= low)
        return false;
    *out = value;
    return true;
}

bool ReadCount(const std::string& text, long long low, long long high, long long* out)
{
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

} // namespace

MeasureParse ParseMeasureOptions(int argc, const char* const* argv, const char* displayNames,
                                 MeasureOptions* options, std::string* error)
{
    *options = MeasureOptions();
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
            if (i + 1 < argc)
                return fail("unexpected argument '" + std::string(argv[i + 1]) + "'");
            break;
        }
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            return fail("unexpected argument '" + arg + "'");
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool attached = equals != std::string::npos;
        std::string value = attached ? arg.substr(equals + 1) : std::string();

        // Options without a value.
        if (name == "--help" || name == "--version" || name == "--allow-hidden")
        {
            if (attached)
                return fail(name + " takes no value");
            if (name == "--help")
                return MEASURE_PARSE_HELP;
            if (name == "--version")
                return MEASURE_PARSE_VERSION;
            options->allowHidden = true;
            continue;
        }
        if (name == "--json")
        {
            // The file only attached, so "--json FILE" never swallows the next option.
            if (attached && value.empty())
                return fail("--json=: no file named");
            options->json = true;
            options->jsonFile = value;
            continue;
        }
        const bool known = name == "--seconds" || name == "--frames" || name == "--warmup" ||
                           name == "--csv" || name == "--size" || name == "--display";
        if (!known)
            return fail("unknown option '" + name + "'");
        if (name == "--display" && !displayNames)
            return fail("--display: this build draws through GDI only");
        if (!attached)
        {
            if (i + 1 >= argc)
                return fail(name + " needs a value");
            value = argv[++i];
        }
        const std::string quoted = "'" + value + "'";
        if (name == "--seconds")
        {
            if (!ReadSeconds(value, 0, false, &options->seconds))
                return fail("--seconds: " + quoted +
                            " is not a number of seconds above 0 and "
                            "at most 3600");
            sawSeconds = true;
        }
        else if (name == "--warmup")
        {
            if (!ReadSeconds(value, 0, true, &options->warmup))
                return fail("--warmup: " + quoted + " is not a number of seconds from 0 to 3600");
        }
        else if (name == "--frames")
        {
            if (!ReadCount(value, 1, MEASURE_MAX_FRAMES, &options->frames))
                return fail("--frames: " + quoted + " is not a whole number from 1 to 10000000");
            sawFrames = true;
        }
        else if (name == "--csv")
        {
            if (value.empty())
                return fail("--csv: no file named");
            options->csvFile = value;
        }
        else if (name == "--size")
        {
            if (!ReadSize(value, &options->width, &options->height))
                return fail("--size: " + quoted + " is not WIDTHxHEIGHT with each from 1 to 8192");
        }
        else if (name == "--display")
        {
            if (!Listed(value, displayNames))
                return fail("--display: unknown display " + quoted + " (known: " + displayNames +
                            ")");
            options->display = value;
        }
    }
    if (sawSeconds && sawFrames)
        return fail("--seconds and --frames cannot be combined");
    if (sawFrames)
        options->seconds = 0;
    return MEASURE_PARSE_RUN;
}

std::string MeasureUsage(const char* displayNames)
{
    std::string usage =
        "usage: brindlework-measure [OPTION]...\n"
        "Draws Brindlework's frame in its window and reports how fast it goes.\n"
        "  --seconds S      count frames for S seconds (default 10)\n"
        "  --frames N       count exactly N frames instead\n"
        "  --warmup S       draw for S seconds before counting (default 1)\n"
        "  --json[=FILE]    the report as one JSON object, on stdout or into FILE\n"
        "  --csv=FILE       one row per counted frame into FILE (times in microseconds)\n"
        "  --size WxH       client area and back buffer size (default 640x480)\n";
    if (displayNames)
        usage += std::string("  --display NAME   draw on display NAME (") + displayNames +
                 "; default: as the program chooses)\n";
    usage += "  --allow-hidden   keep measuring while the window is minimised or hidden\n"
             "  --help           this text\n"
             "  --version        the version\n"
             "Exit status: 0 done (also after the window was closed early), 1 failure, 2 bad\n"
             "option, 3 the figures are not valid (wrong size, hidden window, a stalled frame).\n";
    return usage;
}
