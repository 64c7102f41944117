// The measuring command's option parser, statistics, report and report files, on fixed inputs.
#include "measure/options.h"
#include "measure/output.h"
#include "measure/report.h"
#include "measure/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

// The display names as the parser takes them, joined by '|'. The bad cases below also pass this
// whole string as a name, so that a match on any part of the list would show.
const char* const NAMES = "memory|x11";
// The usage test looks for this string letter for letter, so the list has to reach the usage text
// in this form.
const char* const PRESENTS = "auto|shm-fd|shm-id|put|wayland";

// Everything one parse gives back, held by value, so a test can look at the result code, the
// options and the error together after the call.
struct Parsed
{
    MeasureParse result;
    MeasureOptions options;
    std::string error;
};

// The choices natively (`names` given) or on Windows (null: no display choice, "auto" only).
MeasureChoices Choices(const char* names)
{
    // The one null check picks both lists: without display names the only present path left is
    // "auto", which is why '--present put' is an error in the cases that pass nullptr.
    return {names, names ? PRESENTS : "auto"};
}

// Takes the arguments by value because it puts the program's name in front of them. The cases' own
// lists stay as they are and can still be printed.
Parsed Parse(std::vector<const char*> args, const char* names = NAMES)
{
    // Argument 0 is the program's name, as main receives it; without it the first option of a case
    // would sit in that place.
    args.insert(args.begin(), "brindlework-measure");
    Parsed p;
    // The vector has no null pointer after its last element, unlike the argv of main, so the count
    // is the only end the parser has.
    p.result = ParseMeasureOptions(static_cast<int>(args.size()), args.data(), Choices(names),
                                   &p.options, &p.error);
    return p;
}

// A command line that must parse, and a check of the values it leaves in the options. The check is
// called only once the parse has given MEASURE_PARSE_RUN.
struct GoodCase
{
    std::vector<const char*> args;
    std::function<void(const MeasureOptions&)> check;
};

TEST(MeasureOptionsTest, GoodCommandLinesGiveTheirValues)
{
    // Both ways of giving a value, '--name value' and '--name=value', appear here, along with
    // values at the ends of the ranges. Their neighbours just outside, such as 101 runs, 10000001
    // frames or a width of 8193, are in the bad cases below.
    const GoodCase cases[] = {
        {{},
         [](const MeasureOptions& o)
         {
             // An empty command line, so these are the defaults. A change to one of them has to be
             // made here as well.
             EXPECT_EQ(o.seconds, 10);
             EXPECT_EQ(o.frames, 0);
             EXPECT_EQ(o.warmup, 1);
             EXPECT_FALSE(o.json);
             EXPECT_TRUE(o.csvFile.empty());
             EXPECT_EQ(o.width, 640);
             EXPECT_EQ(o.height, 480);
             EXPECT_TRUE(o.display.empty());
             EXPECT_FALSE(o.allowHidden);
             EXPECT_EQ(o.runs, 1);
             EXPECT_EQ(o.present, "auto");
         }},
        {{"--runs", "3", "--present=put"},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.runs, 3);
             EXPECT_EQ(o.present, "put");
         }},
        {{"--runs=100", "--present", "wayland"},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.runs, 100);
             EXPECT_EQ(o.present, "wayland");
         }},
        {{"--frames", "300", "--json"},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.frames, 300);
             EXPECT_EQ(o.seconds, 0) << "a frame count replaces the time";
             EXPECT_TRUE(o.json);
             // A bare --json asks for the report without naming a file. The file can only be given
             // with '=', since a separate word after --json is refused as an unexpected argument.
             EXPECT_TRUE(o.jsonFile.empty());
         }},
        {{"--frames=1"}, [](const MeasureOptions& o) { EXPECT_EQ(o.frames, 1); }},
        {{"--frames", "10000000"}, [](const MeasureOptions& o) { EXPECT_EQ(o.frames, 10000000); }},
        {{"--json=out.json", "--csv=f.csv"},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.jsonFile, "out.json");
             EXPECT_EQ(o.csvFile, "f.csv");
         }},
        {{"--csv", "--frames.csv"},
         [](const MeasureOptions& o) { EXPECT_EQ(o.csvFile, "--frames.csv"); }},
        {{"--seconds", "2.5", "--warmup=0"},
         [](const MeasureOptions& o)
         {
             // Exact comparison is fine here, as 2.5 has an exact binary form.
             EXPECT_EQ(o.seconds, 2.5);
             EXPECT_EQ(o.warmup, 0);
         }},
        {{"--seconds=1e3"}, [](const MeasureOptions& o) { EXPECT_EQ(o.seconds, 1000); }},
        {{"--seconds", ".5", "--seconds", "3"},
         [](const MeasureOptions& o) { EXPECT_EQ(o.seconds, 3) << "the last one counts"; }},
        {{"--size", "1000x700"},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.width, 1000);
             EXPECT_EQ(o.height, 700);
         }},
        {{"--size=1x8192"},
         [](const MeasureOptions& o)
         {
             // The smallest width together with the largest height; each side is limited by
             // itself, not by the area.
             EXPECT_EQ(o.width, 1);
             EXPECT_EQ(o.height, 8192);
         }},
        {{"--display", "memory", "--allow-hidden"},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.display, "memory");
             EXPECT_TRUE(o.allowHidden);
         }},
        {{"--display=x11"}, [](const MeasureOptions& o) { EXPECT_EQ(o.display, "x11"); }},
        {{"--"}, [](const MeasureOptions&) {}},
    };
    for (const GoodCase& c : cases)
    {
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        const Parsed p = Parse(c.args);
        // ASSERT returns from the whole test, so the first command line that fails to parse also
        // ends the cases after it. That keeps the check from reading options of a failed parse.
        ASSERT_EQ(p.result, MEASURE_PARSE_RUN) << p.error;
        c.check(p.options);
    }
}

TEST(MeasureOptionsTest, HelpAndVersionStopBeforeAnythingElse)
{
    EXPECT_EQ(Parse({"--help"}).result, MEASURE_PARSE_HELP);
    // The options before --version are good ones and change nothing: the parse still ends in
    // VERSION rather than RUN.
    EXPECT_EQ(Parse({"--frames", "5", "--version"}).result, MEASURE_PARSE_VERSION);
    // The parser stops at --help, so the unknown option after it is not reported. Parsing
    // everything first and answering help last would turn this into an error.
    EXPECT_EQ(Parse({"--help", "--bogus"}).result, MEASURE_PARSE_HELP);
}

// A command line that must be refused. A null `names` parses it with the Windows choices.
struct BadCase
{
    std::vector<const char*> args;
    const char* names;
    const char* message; // what the one line must contain
};

TEST(MeasureOptionsTest, BadCommandLinesNameWhatIsWrongOnOneLine)
{
    // The messages are fragments, mostly the option and the offending value in quotes, so the
    // wording around them may change freely. The quoted value must come back as typed: ' 5' keeps
    // its leading blank, and an empty value shows as ''.
    const BadCase cases[] = {
        {{"--bogus"}, NAMES, "unknown option '--bogus'"},
        {{"--bogus=1"}, NAMES, "unknown option '--bogus'"},
        {{"-s"}, NAMES, "unexpected argument '-s'"},
        {{"300"}, NAMES, "unexpected argument '300'"},
        {{"--", "x"}, NAMES, "unexpected argument 'x'"},
        {{"--json", "out.json"}, NAMES, "unexpected argument 'out.json'"},
        {{"--json="}, NAMES, "--json=: no file named"},
        {{"--help=yes"}, NAMES, "--help takes no value"},
        {{"--allow-hidden=1"}, NAMES, "--allow-hidden takes no value"},
        {{"--seconds"}, NAMES, "--seconds needs a value"},
        {{"--frames", "5", "--size"}, NAMES, "--size needs a value"},
        {{"--seconds", "0"}, NAMES, "--seconds: '0'"},
        {{"--seconds", "-1"}, NAMES, "--seconds: '-1'"},
        {{"--seconds", "abc"}, NAMES, "--seconds: 'abc'"},
        {{"--seconds", "5s"}, NAMES, "--seconds: '5s'"},
        {{"--seconds", " 5"}, NAMES, "--seconds: ' 5'"},
        {{"--seconds", "nan"}, NAMES, "--seconds: 'nan'"},
        {{"--seconds", "inf"}, NAMES, "--seconds: 'inf'"},
        {{"--seconds", "0x10"}, NAMES, "--seconds: '0x10'"},
        {{"--seconds", "3601"}, NAMES, "--seconds: '3601'"},
        {{"--seconds="}, NAMES, "--seconds: ''"},
        {{"--warmup", "-0.5"}, NAMES, "--warmup: '-0.5'"},
        {{"--frames", "0"}, NAMES, "--frames: '0'"},
        {{"--frames", "1.5"}, NAMES, "--frames: '1.5'"},
        {{"--frames", "-3"}, NAMES, "--frames: '-3'"},
        {{"--frames", "10000001"}, NAMES, "--frames: '10000001'"},
        {{"--frames", "99999999999999999999"}, NAMES, "--frames: '99999999999999999999'"},
        {{"--seconds", "5", "--frames", "5"}, NAMES, "--seconds and --frames cannot be combined"},
        {{"--size", "0x480"}, NAMES, "--size: '0x480'"},
        {{"--size", "640x"}, NAMES, "--size: '640x'"},
        {{"--size", "640*480"}, NAMES, "--size: '640*480'"},
        {{"--size", "8193x10"}, NAMES, "--size: '8193x10'"},
        {{"--size", "640x480x2"}, NAMES, "--size: '640x480x2'"},
        {{"--size", "+64x48"}, NAMES, "--size: '+64x48'"},
        {{"--csv="}, NAMES, "--csv: no file named"},
        {{"--display", "wayland"},
         NAMES,
         "--display: unknown display 'wayland' (known: memory|x11)"},
        {{"--display", "memory|x11"}, NAMES, "--display: unknown display 'memory|x11'"},
        {{"--display", ""}, NAMES, "--display: unknown display ''"},
        {{"--display", "memory"}, nullptr, "--display: this build draws through GDI only"},
        {{"--runs", "0"}, NAMES, "--runs: '0' is not a whole number from 1 to 100"},
        {{"--runs", "101"}, NAMES, "--runs: '101'"},
        {{"--runs", "2.5"}, NAMES, "--runs: '2.5'"},
        {{"--present", "fd"}, NAMES, "--present: unknown present path 'fd'"},
        {{"--present", "put"}, nullptr, "--present: unknown present path 'put' (known here: auto)"},
        {{"--json=r.json", "--csv", "r.json"}, NAMES, "--json and --csv name the same file"},
    };
    for (const BadCase& c : cases)
    {
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        const Parsed p = Parse(c.args, c.names);
        ASSERT_EQ(p.result, MEASURE_PARSE_ERROR);
        // rfind with position 0 can match only at the very start, so this is a "starts with" test
        // and does not search the rest of the message.
        EXPECT_EQ(p.error.rfind("brindlework-measure: ", 0), 0u) << p.error;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
        // Not even a line break at the end: whoever prints the message has to add it.
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    }
}

TEST(MeasureOptionsTest, UsageListsDisplayOnlyWhereThereIsAChoice)
{
    // The same usage text for both sets of choices, so the Windows form is checked on every
    // platform.
    const std::string native = MeasureUsage(Choices(NAMES)),
                      windows = MeasureUsage(Choices(nullptr));
    EXPECT_NE(native.find("--display NAME"), std::string::npos);
    EXPECT_NE(native.find("memory|x11"), std::string::npos);
    EXPECT_NE(native.find(PRESENTS), std::string::npos);
    // The word may not occur anywhere in the Windows text, so the description of another option
    // must not mention --display either.
    EXPECT_EQ(windows.find("--display"), std::string::npos);
    EXPECT_NE(windows.find("--present PATH"), std::string::npos);
    // The line break and two blanks before the name require each option to start a line of its
    // own, and the blank after it keeps a longer spelling from matching.
    for (const char* option :
         {"--seconds S", "--frames N", "--warmup S", "--runs N", "--json[=FILE]", "--csv FILE",
          "--size WxH", "--allow-hidden", "--help", "--version"})
        EXPECT_NE(windows.find("\n  " + std::string(option) + " "), std::string::npos) << option;
}

// Reads in binary mode, so line ends come back as they are in the file and the CSV test can
// compare exact bytes. A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes a path relative to the source tree, so the result does not depend on the folder the tests
// are started from.
std::string ReadSource(const std::string& path)
{
    return ReadAll(std::string(BW_SOURCE_DIR) + "/" + path);
}

// The man page's OPTIONS section as option name -> its paragraph, roff escapes of '-' undone.
std::vector<std::pair<std::string, std::string>> ManPageOptions(const std::string& page)
{
    // The escaped hyphens are undone first, since the pattern for option names further down looks
    // for plain '--'. Font changes such as \fB and \fR go next, so that they do not split the
    // phrases searched for in the prose.
    std::string text = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIPR])"), "");
    // The section runs to the next .SH at the start of a line. If it is the last one, `end` is
    // npos and substr cuts the oversized length at the end of the text. With no OPTIONS section
    // `start` is npos, and the function returns before using either.
    const size_t start = text.find(".SH OPTIONS\n"), end = text.find("\n.SH ", start + 1);
    std::vector<std::pair<std::string, std::string>> options;
    if (start == std::string::npos)
        return options;
    std::istringstream lines(text.substr(start, end - start));
    std::string line;
    // True only for the line straight after a .TP, which is where the man page puts an option's
    // name. Elsewhere an option in bold is a mention inside a paragraph and must not open a new
    // entry.
    bool named = false;
    while (std::getline(lines, line))
    {
        if (line == ".TP")
        {
            named = true;
            continue;
        }
        std::smatch m;
        // Accepts .B, .BI and .BR lines and captures just the name: '.BI --seconds " S"' gives
        // '--seconds', because the capture ends at the first character that is not a lower-case
        // letter or a hyphen.
        if (named && std::regex_search(line, m, std::regex(R"(^\.B[IR]? (--[a-z-]+))")))
            options.push_back({m[1], ""});
        else if (!options.empty())
            options.back().second +=
                (line[0] == '.' ? line.substr(line.find(' ') + 1) : line) + " ";
        named = false;
    }
    return options;
}

TEST(MeasureOptionsTest, ManPageAndDocumentationDescribeTheOptionTable)
{
    size_t count;
    const MeasureOptionRow* table = MeasureOptionTable(&count);
    const auto man = ManPageOptions(ReadSource("packaging/linux/brindlework-measure.1"));
    // An ASSERT, as the loop below indexes the man page's entries by the table's count.
    ASSERT_EQ(man.size(), count) << "the man page's OPTIONS section lists every option once";
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(man[i].first, table[i].name) << "in the table's order";
        // Numbers in the man page may carry thousands separators.
        const std::string prose =
            std::regex_replace(man[i].second, std::regex("(\\d),(\\d)"), "$1$2");
        // `limits` and `fallback` are null for options that have none, and such options need no
        // wording in the man page. Where they are set, the paragraph must contain them word for
        // word, the fallback preceded by "default ".
        if (table[i].limits)
        {
            EXPECT_NE(prose.find(table[i].limits), std::string::npos) << prose;
        }
        if (table[i].fallback)
        {
            EXPECT_NE(prose.find(std::string("default ") + table[i].fallback), std::string::npos)
                << prose;
        }
    }
    // The documentation's options table, wherever the documentation keeps it, is the table's own.
    const std::string markdown = MeasureOptionsMarkdown();
    // The paths are kept relative to the source tree, because ReadSource puts the source folder in
    // front of each one.
    std::vector<std::string> docs = {"README.md"};
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(BW_SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".md")
            docs.push_back(std::filesystem::relative(entry.path(), BW_SOURCE_DIR).string());
    bool found = false;
    // Once the table is found the || skips ReadSource, so the remaining documents are not read.
    for (const std::string& doc : docs)
        found = found || ReadSource(doc).find(markdown) != std::string::npos;
    EXPECT_TRUE(found) << "no documentation holds the options table:\n" << markdown;
}

// The nearest rank is p percent of the count, rounded up, counted from 1 in the sorted values. Of
// ten values p95 is rank 9.5, so the 10th, and p11 is rank 1.1, so the 2nd. The result is always
// one of the values, with nothing interpolated.
TEST(MeasureStatsTest, PercentilesByNearestRank)
{
    struct Case
    {
        std::vector<double> values;
        double p, expected;
    };
    const Case cases[] = {
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 50, 5},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 95, 10},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 10, 1},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 11, 2},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 100, 10},
        {{7}, 50, 7},
        {{7}, 99, 7},
        {{3, 1, 2}, 50, 2},
        {{1, 2, 3, 4}, 50, 2},
        {{1, 2, 3, 4}, 51, 3},
    };
    for (const Case& c : cases)
    {
        // NearestRank takes its values through a pointer to a non-const vector, so it gets a copy
        // rather than the constant case.
        std::vector<double> values = c.values;
        EXPECT_EQ(NearestRank(&values, c.p), c.expected) << "p" << c.p << " of " << c.values.size();
    }
    std::vector<double> none;
    EXPECT_TRUE(std::isnan(NearestRank(&none, 50)));
    // Unlike NearestRank, Median averages the middle pair: 2 and 3 give 2.5, where p50 of the same
    // four values above is 2.
    EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(Median({5, 1, 3}), 3);
    EXPECT_TRUE(std::isnan(Median({})));
}

TEST(MeasureStatsTest, StudentTFromTheTableThenCloseToTheNormal)
{
    EXPECT_NEAR(StudentT95(1), 12.706, 1e-9);
    EXPECT_NEAR(StudentT95(9), 2.262, 1e-9);
    EXPECT_NEAR(StudentT95(30), 2.042, 1e-9);
    // Looser limits from here on: past the table the value is an approximation, good to about
    // 0.003 at 40 degrees of freedom and nearing 1.960 as they grow.
    EXPECT_NEAR(StudentT95(40), 2.021, 0.003);
    EXPECT_NEAR(StudentT95(120), 1.980, 0.003);
    EXPECT_NEAR(StudentT95(100000), 1.960, 0.001);
    // No degrees of freedom means a single sample, which has no spread to build an interval from.
    EXPECT_TRUE(std::isnan(StudentT95(0)));
}

// Frames of `count` equal times of `ticks` each, following on from `*at`.
void Append(FrameStore* frames, int count, int64_t ticks, int64_t* at, int64_t compose = 0,
            int64_t present = 0)
{
    for (int i = 0; i < count; ++i)
    {
        // The fields are start, compose, present and duration. A failed ASSERT here returns from
        // Append alone; the calling test is marked as failed but goes on.
        ASSERT_TRUE(frames->Push({*at, compose, present, ticks}));
        *at += ticks;
    }
}

TEST(MeasureStatsTest, SteadyFramesGiveOneRateEverywhere)
{
    // A counter of 4000 ticks a second: 5500 frames of 1 ms, with 0.25 ms composing.
    FrameStore frames;
    int64_t at = 0;
    // At 4000 ticks a second a tick is 250 us: 4 ticks make a 1000 us frame, 1 tick of composing
    // 250 us and 2 ticks of presenting 500 us. The counter's rate differs from 1000 so that a
    // missing conversion would show.
    Append(&frames, 5500, 4, &at, 1, 2);
    const FrameSummary s = Summarise(frames, 4000);
    EXPECT_EQ(s.frames, 5500);
    EXPECT_DOUBLE_EQ(s.seconds, 5.5);
    EXPECT_DOUBLE_EQ(s.fps, 1000);
    ASSERT_EQ(s.perSecond, std::vector<double>(5, 1000)) << "the last half second is not whole";
    // Five equal counts have a deviation of 0, so the interval shrinks to the mean itself. Five
    // whole seconds is also the least that gives an interval.
    EXPECT_DOUBLE_EQ(s.ci95Low, 1000);
    EXPECT_DOUBLE_EQ(s.ci95High, 1000);
    EXPECT_EQ(s.perSecondMin, 1000);
    EXPECT_EQ(s.perSecondMax, 1000);
    EXPECT_DOUBLE_EQ(s.frameP50, 1000);
    EXPECT_DOUBLE_EQ(s.frameMax, 1000);
    EXPECT_DOUBLE_EQ(s.composeP50, 250);
    EXPECT_DOUBLE_EQ(s.presentP50, 500);
    EXPECT_DOUBLE_EQ(s.composeShare, 0.25);
}

TEST(MeasureStatsTest, UnevenSecondsWidenTheIntervalAndSlowFramesShowInTheTail)
{
    // 1000 ticks a second: seconds of 100, 50, 100, 50 and 100 frames, then 5 of 100 ms.
    FrameStore frames;
    int64_t at = 0;
    // Even seconds hold 100 frames of 10 ticks and odd ones 50 of 20. Both make exactly 1000
    // ticks, so every second starts on a frame's start and no frame lies across a boundary.
    for (int second = 0; second < 5; ++second)
        Append(&frames, second % 2 ? 50 : 100, second % 2 ? 20 : 10, &at);
    Append(&frames, 5, 100, &at);
    const FrameSummary s = Summarise(frames, 1000);
    EXPECT_EQ(s.frames, 405);
    EXPECT_DOUBLE_EQ(s.seconds, 5.5);
    // The rate counts the slow half second at the end, about 73.6 frames a second, while the mean
    // of the whole seconds, 400 / 5 = 80, leaves it out. The two figures are meant to differ.
    EXPECT_NEAR(s.fps, 405 / 5.5, 1e-9);
    ASSERT_EQ(s.perSecond, (std::vector<double>{100, 50, 100, 50, 100}));
    EXPECT_DOUBLE_EQ(s.perSecondMean, 80);
    EXPECT_EQ(s.perSecondMedian, 100);
    // sd = sqrt((3 * 20^2 + 2 * 30^2) / 4) = sqrt(750); t(4) = 2.776; n = 5.
    const double half = 2.776 * std::sqrt(750.0) / std::sqrt(5.0);
    EXPECT_NEAR(s.ci95Low, 80 - half, 1e-9);
    EXPECT_NEAR(s.ci95High, 80 + half, 1e-9);
    // 300 frames of 10 ms, 100 of 20 ms, 5 of 100 ms.
    EXPECT_DOUBLE_EQ(s.frameP50, 10000);
    // Of 405 frames p95 is rank 384.75, so the 385th, among the 20 ms frames at ranks 301 to 400.
    // p99 is rank 400.95, so the 401st, the first of the five slow ones.
    EXPECT_DOUBLE_EQ(s.frameP95, 20000);
    EXPECT_DOUBLE_EQ(s.frameP99, 100000);
    EXPECT_DOUBLE_EQ(s.frameMax, 100000);
}

TEST(MeasureStatsTest, FewerThanFiveWholeSecondsHaveNoIntervalAndNoFramesNoFigures)
{
    struct Case
    {
        int frames;
        size_t seconds;
    };
    // Frames of 1 ms, so 1500 of them hold one whole second and 4999 miss the fifth by a single
    // frame.
    for (const Case c : {Case{0, 0}, Case{300, 0}, Case{1500, 1}, Case{4999, 4}})
    {
        SCOPED_TRACE(c.frames);
        FrameStore frames;
        int64_t at = 0;
        Append(&frames, c.frames, 1, &at);
        const FrameSummary s = Summarise(frames, 1000);
        EXPECT_EQ(s.perSecond.size(), c.seconds);
        EXPECT_TRUE(std::isnan(s.ci95Low));
        EXPECT_TRUE(std::isnan(s.ci95High));
        // Each figure is missing only for want of its own data: the median per second needs one
        // whole second, while the frame percentiles and the compose share need just one frame. 300
        // frames therefore have a p50 but no median per second.
        EXPECT_EQ(std::isnan(s.perSecondMedian), c.seconds == 0);
        EXPECT_EQ(std::isnan(s.frameP50), c.frames == 0);
        EXPECT_EQ(std::isnan(s.composeShare), c.frames == 0);
        if (c.frames)
            EXPECT_DOUBLE_EQ(s.fps, 1000);
        else
            EXPECT_TRUE(std::isnan(s.fps)) << "no frame: no rate, not a rate of 0";
    }
}

TEST(MeasureStatsTest, RunsKeepTheirOwnWholeSeconds)
{
    // Two runs of 2.5 s at 1000 ticks a second: 10 ms frames, then 20 ms frames.
    FrameStore fast, slow;
    int64_t at = 0;
    Append(&fast, 250, 10, &at);
    // Each run's clock starts again at 0, so the two stores overlap in time. Summarise has to
    // treat them as separate runs and not as one line of frames.
    at = 0;
    Append(&slow, 125, 20, &at);
    // 375 frames in 5 s of measured time. Joined end to end, the two half seconds left over would
    // make a fifth count of 50 + 25 = 75, which the expected list does not have.
    const FrameSummary s = Summarise({&fast, &slow}, 1000);
    EXPECT_EQ(s.frames, 375);
    EXPECT_DOUBLE_EQ(s.seconds, 5);
    EXPECT_DOUBLE_EQ(s.fps, 75);
    // Each run's partial last second is left out, not joined with the next run's first.
    EXPECT_EQ(s.perSecond, (std::vector<double>{100, 100, 50, 50}));
    EXPECT_DOUBLE_EQ(s.frameP50, 10000);
    EXPECT_DOUBLE_EQ(s.frameMax, 20000);
}

TEST(MeasureStatsTest, PercentilesWithoutACopyAreTheSameFigures)
{
    // Two runs of uneven times, with repeats, a long tail and a zero compose.
    FrameStore first, second;
    // A fixed seed gives the same frames on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the shift drops the low bits, which repeat soonest in a
    // generator of this kind.
    uint32_t seed = 12345;
    auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int64_t>(seed >> 8);
    };
    int64_t at = 0;
    for (int i = 0; i < 3001; ++i)
    {
        // Usually 50 to 89 ticks, with 5000 to 13999 more on each 97th frame. That makes 31 long
        // frames among the 3018 of both runs, ranks 2988 to 3018, so p99 at rank 2988 falls on the
        // shortest long one.
        const int64_t duration = 50 + next() % 40 + (i % 97 == 0 ? 5000 + next() % 9000 : 0);
        // Values in braces are evaluated from left to right, so the order of the next() calls, and
        // with it the data, is the same with every compiler. Every fifth frame composes in 0
        // ticks.
        ASSERT_TRUE(first.Push({at, i % 5 ? next() % 30 : 0, next() % 20, duration}));
        at += duration;
    }
    at = 0;
    for (int i = 0; i < 17; ++i, at += 70)
        ASSERT_TRUE(second.Push({at, 7, 70, 70}));
    // Both runs together, then one run whose frames are all alike, then no run at all.
    for (const std::vector<const FrameStore*>& runs :
         {std::vector<const FrameStore*>{&first, &second}, std::vector<const FrameStore*>{&second},
          std::vector<const FrameStore*>{}})
    {
        SCOPED_TRACE(runs.size());
        const FrameSummary copied = Summarise(runs, 10000), counted = Summarise(runs, 10000, true);
        // Pointers to members let one loop compare the same figure in both summaries; a new
        // percentile in FrameSummary has to be added to this list to be covered.
        const double FrameSummary::*figures[] = {
            &FrameSummary::frameP50, &FrameSummary::frameP95,   &FrameSummary::frameP99,
            &FrameSummary::frameMax, &FrameSummary::composeP50, &FrameSummary::presentP50};
        for (const double FrameSummary::*figure : figures)
        {
            // NaN is not equal to itself, so the case without frames needs a check of its own.
            if (runs.empty())
            {
                EXPECT_TRUE(std::isnan(copied.*figure));
                EXPECT_TRUE(std::isnan(counted.*figure));
            }
            else
            {
                // Exact equality, not closeness: both ways must arrive at the same frame's time
                // and convert it alike.
                EXPECT_EQ(copied.*figure, counted.*figure);
            }
        }
    }
}

TEST(MeasureStatsTest, FrameStoreGrowsPastItsBlocksKeepingEveryFrame)
{
    FrameStore frames;
    const int64_t count = 100000; // three blocks and a part
    // Each field is a different function of i, so a frame read from the wrong place or with its
    // fields swapped gives wrong values.
    for (int64_t i = 0; i < count; ++i)
        ASSERT_TRUE(frames.Push({i, i % 7, i % 11, i * 3}));
    ASSERT_EQ(frames.Size(), static_cast<size_t>(count));
    // The places where an index could go wrong: the first frame, the last of the first block and
    // the first of the second, the first of the third, and the last one stored, in the block that
    // is only partly filled.
    for (int64_t i : {int64_t{0}, int64_t{32767}, int64_t{32768}, int64_t{65536}, count - 1})
    {
        const FrameTimes& f = frames[static_cast<size_t>(i)];
        EXPECT_EQ(f.start, i);
        EXPECT_EQ(f.compose, i % 7);
        EXPECT_EQ(f.present, i % 11);
        EXPECT_EQ(f.duration, i * 3);
    }
    EXPECT_EQ(frames.Back().start, count - 1);
}

TEST(MeasureStatsTest, SpreadOfRunsAndTheirOutliers)
{
    // One set of samples and what Spread must make of it. A NaN `sd` says that the case states
    // none; for the sets of five it exists all the same, and the checks of cv and the interval
    // below use it.
    struct Case
    {
        std::vector<double> samples;
        double mean, sd;              // NaN: none
        bool interval;                // from 5 samples
        std::vector<size_t> outliers; // more than 3 x 1.4826 MADs from the median
    };
    const double none = NAN;
    // With a MAD of 1 the limit is 3 x 1.4826 = 4.4478. So 104.4, at 4.4 from the median, stays
    // in, and 104.5, at 4.5, is named by its index from 0.
    const Case cases[] = {
        {{}, none, none, false, {}},
        {{100}, 100, none, false, {}},
        {{100, 102}, 101, std::sqrt(2.0), false, {}},
        // Median 100, MAD 1: a run 4.45 away is not an outlier, one 4.46 away is.
        {{99, 100, 101, 100, 104.4}, 100.88, none, true, {}},
        {{99, 100, 101, 100, 104.5}, 100.9, none, true, {4}},
        {{50, 99, 100, 101, 150}, 100, none, true, {0, 4}},
        // All alike but one: a MAD of 0 scales nothing, so nothing is named.
        {{100, 100, 100, 130}, 107.5, none, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.samples.size());
        const SampleSpread s = Spread(c.samples);
        if (std::isnan(c.mean))
        {
            EXPECT_TRUE(std::isnan(s.mean));
        }
        else
        {
            EXPECT_NEAR(s.mean, c.mean, 1e-9);
        }
        if (!std::isnan(c.sd))
        {
            EXPECT_NEAR(s.sd, c.sd, 1e-9);
        }
        // The deviation divides by the count less one, so a single sample has none, and no ratio
        // to the mean either. For 100 and 102 it is sqrt((1 + 1) / 1).
        if (c.samples.size() < 2)
        {
            EXPECT_TRUE(std::isnan(s.sd));
            EXPECT_TRUE(std::isnan(s.cv));
        }
        else
            EXPECT_NEAR(s.cv, s.sd / s.mean, 1e-12);
        EXPECT_EQ(std::isfinite(s.ci95Low) && std::isfinite(s.ci95High), c.interval);
        // The interval is worked out again from the reported mean and deviation, with one degree
        // of freedom fewer than there are samples. This ties the figures to each other rather than
        // to written-out constants.
        if (c.interval)
        {
            const double half = StudentT95(static_cast<int>(c.samples.size() - 1)) * s.sd /
                                std::sqrt(static_cast<double>(c.samples.size()));
            EXPECT_NEAR(s.ci95Low, s.mean - half, 1e-9);
            EXPECT_NEAR(s.ci95High, s.mean + half, 1e-9);
        }
        EXPECT_EQ(s.outliers, c.outliers);
    }
}

// A report of `runs` runs of steady 1 ms frames, `seconds` each, at 1000 ticks a second.
MeasureResult SteadyReport(const std::vector<int>& seconds, std::vector<FrameStore>* stores)
{
    MeasureResult r;
    r.version = "1.0.0";
    r.width = 640;
    r.height = 480;
    r.presentPath = "memory";
    // Sized once before the loop, since `all` collects pointers to the elements and a later resize
    // could move them. The stores belong to the caller.
    stores->resize(seconds.size());
    std::vector<const FrameStore*> all;
    for (size_t i = 0; i < seconds.size(); ++i)
    {
        int64_t at = 0;
        Append(&(*stores)[i], seconds[i] * 1000, 1, &at);
        // Left at its defaults apart from the summary; the JSON test below relies on those being
        // valid and complete.
        RunResult run;
        run.summary = Summarise((*stores)[i], 1000);
        r.runs.push_back(run);
        all.push_back(&(*stores)[i]);
    }
    // Summed up from the frames of all runs, not averaged from the runs' own summaries.
    r.summary = Summarise(all, 1000);
    return r;
}

TEST(MeasureReportTest, JsonWritesMissingFiguresAsNullAndEscapesText)
{
    MeasureResult r;
    r.version = "1.0.0";
    r.width = 640;
    r.height = 480;
    r.valid = false;
    // A quote and a line break, the two things that would end a JSON string early or make it
    // invalid if written as they are.
    r.reason = "the \"client\" area\nis 326x227";
    r.summary = Summarise(FrameStore(), 1000);
    r.presentPath = "GDI";
    const std::string json = MeasureJson(r);
    EXPECT_NE(json.find("\"reason\": \"the \\\"client\\\" area\\u000ais 326x227\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"valid\": false"), std::string::npos);
    // Nothing counted: every figure that needs a frame is null, never 0.
    for (const char* field : {"fps", "frame_p50_us", "fps_ci95_low", "compose_share",
                              "compose_gbps", "compose_vs_memcpy", "memcpy_us", "runs_fps_mean"})
        EXPECT_NE(json.find(std::string("\"") + field + "\": null"), std::string::npos) << field;
    EXPECT_NE(json.find("\"runs\": []"), std::string::npos) << json;
    // JSON has no NaN or infinity. The search covers the whole report, so no field name or text in
    // it may contain these letters either.
    EXPECT_EQ(json.find("nan"), std::string::npos) << json;
    EXPECT_EQ(json.find("inf"), std::string::npos) << json;
    const std::string text = MeasureText(r);
    EXPECT_NE(text.find("valid        NO: the \"client\" area"), std::string::npos);
    EXPECT_NE(text.find("frames/s     - ("), std::string::npos) << text;
}

TEST(MeasureReportTest, JsonHoldsEveryFieldOnceInOrderWithEachRunsPerSecondCounts)
{
    std::vector<FrameStore> stores;
    const MeasureResult r = SteadyReport({2, 3, 2}, &stores);
    const std::string json = MeasureJson(r);
    size_t at = 0;
    for (const std::string& name : MeasureJsonFields())
    {
        // The line break and two blanks pick out the report's own fields; the entries of the runs
        // repeat names such as "fps" and "frames" inside a line. Searching on from the last match
        // makes a field in the wrong order count as missing.
        const size_t next = json.find("\n  \"" + name + "\": ", at);
        ASSERT_NE(next, std::string::npos) << name << " missing or out of order";
        // A second copy of the field after the first would be found from here.
        EXPECT_EQ(json.find("\n  \"" + name + "\": ", next + 1), std::string::npos) << name;
        at = next;
    }
    EXPECT_NE(json.find("{\"run\": 1, \"valid\": true, \"complete\": true, \"frames\": 2000, "
                        "\"seconds\": 2.000000, \"fps\": 1000.00"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"per_second\": [1000, 1000, 1000]}"), std::string::npos) << json;
    // 2 + 3 + 2 whole seconds over the three runs.
    EXPECT_NE(json.find("\"whole_seconds\": 7"), std::string::npos) << json;
    EXPECT_NE(json.find("\"runs_fps_sd\": 0.00"), std::string::npos) << json;
    EXPECT_NE(json.find("\"runs_fps_ci95_low\": null"), std::string::npos)
        << "no interval from 3 runs";
    EXPECT_NE(json.find("\"runs_outliers\": []"), std::string::npos) << json;
}

TEST(MeasureReportTest, TextSaysWhyThereIsNoIntervalAndNamesOutliers)
{
    std::vector<FrameStore> stores;
    MeasureResult r = SteadyReport({2}, &stores);
    std::string text = MeasureText(r);
    EXPECT_NE(text.find("1000.0 (fewer than 5 whole seconds (2): no interval)"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("run 1:"), std::string::npos) << "one run has no lines of its own";
    EXPECT_TRUE(MeasureWarnings(r).empty());

    // Five runs, the fourth far slower than the rest.
    r = SteadyReport({1, 1, 1, 1, 1}, &stores);
    // Without these two small differences the MAD would be 0 and no run could be named. With 1001,
    // 999, 1000, 700 and 1000 the median is 1000 and the MAD 1, so 700 lies far past the limit of
    // about 4.45.
    r.runs[0].summary.fps = 1001;
    r.runs[1].summary.fps = 999;
    r.runs[3].summary.fps = 700;
    text = MeasureText(r);
    // Only the rate was overwritten, so the line still shows 1000 frames in 1.000 s beside 700.0
    // frames/s: the rate is taken from the summary and not worked out again.
    EXPECT_NE(text.find("run 4: 1000 frames in 1.000 s, 700.0 frames/s"), std::string::npos)
        << text;
    const std::string warnings = MeasureWarnings(r);
    EXPECT_EQ(warnings.rfind("warning: run 4 (700.0 frames/s) is an outlier", 0), 0u) << warnings;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_NE(text.find(warnings), std::string::npos);
    // Runs are numbered from 1 in the report, while Spread gives indexes from 0.
    EXPECT_NE(MeasureJson(r).find("\"runs_outliers\": [4]"), std::string::npos);
}

TEST(MeasureReportTest, TheGigabytesAndTheMemcpyRatioComeFromTheReferencePasses)
{
    std::vector<FrameStore> stores;
    MeasureResult r = SteadyReport({1}, &stores);
    // Compose times of 0 in the steady report: give the frames a compose of 100 us instead.
    FrameStore composed;
    int64_t at = 0;
    Append(&composed, 10, 1000, &at, 100); // 1 MHz: 1 ms frames, 100 us composing
    // Only the summary of the whole report is replaced; the runs keep their steady frames.
    r.summary = Summarise(composed, 1000000);
    r.memcpyPasses = {90, 80, 400, 85, 95}; // median 90; one pass slowed by something else
    const std::string json = MeasureJson(r);
    // 640 x 480 x 4 bytes in 100 us and in 90 us.
    EXPECT_NE(json.find("\"compose_gbps\": 12.288"), std::string::npos) << json;
    // The median of 80, 85, 90, 95 and 400. The mean would be 150, pulled up by the one slow pass.
    EXPECT_NE(json.find("\"memcpy_us\": 90.000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"memcpy_gbps\": 13.653"), std::string::npos) << json;
    // The time of a memcpy over the time of composing, 90 / 100, so a value below 1 means
    // composing is the slower of the two.
    EXPECT_NE(json.find("\"compose_vs_memcpy\": 0.9000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"memcpy_passes\": 5"), std::string::npos) << json;
    // By nearest rank, p10 of five passes is rank 0.5, so the first, and p90 is rank 4.5, so the
    // fifth. The slow pass therefore shows here and not in the median.
    EXPECT_NE(json.find("\"memcpy_us_p10\": 80.000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"memcpy_us_p90\": 400.000"), std::string::npos) << json;
    EXPECT_NE(MeasureText(r).find("12.29 GB/s = 0.90 x memcpy of the same rows (90.0 us, 13.65 "
                                  "GB/s, median of 5 passes, p10 80.0 to p90 400.0 us)"),
              std::string::npos)
        << MeasureText(r);
}

// Builds a path and creates nothing; each test removes its own file. Within a test the same name
// gives the same path, which the SameFile cases for files that do not exist yet rely on.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("bw-measure-test-" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name))
        .string();
}

TEST(MeasureReportTest, CsvHasOneRowPerFrameInMicrosecondsWithItsRun)
{
    FrameStore frames;
    int64_t at = 0;
    Append(&frames, 3, 2500, &at, 1000, 500); // 10 MHz: 250 us frames
    const std::string path = TempPath("frames.csv");
    // Binary mode, so that Windows does not turn the line ends into two characters and the
    // comparison below holds there too.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteFrameCsv(file, frames, 2, 10000000));
    // Closed before the file is read back, as the rows may still be in the stream's buffer until
    // then.
    std::fclose(file);
    // WriteFrameCsv writes rows only, so that several runs can follow one header; the test puts
    // the header in front itself.
    EXPECT_EQ(FrameCsvHeader() + ReadAll(path),
              "frame,start_us,compose_us,present_us,frame_us,run\n"
              "0,0.000,100.000,50.000,250.000,2\n"
              "1,250.000,100.000,50.000,250.000,2\n"
              "2,500.000,100.000,50.000,250.000,2\n");
    std::remove(path.c_str());
}

TEST(MeasureOutputTest, AReportFileIsReplacedWholeOrNotAtAll)
{
    const std::string path = TempPath("report.json");
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the cases begin.
        std::ofstream(path, std::ios::binary) << "earlier report";
    }
    // Counts the files beside the report whose path is the report's plus a '.' and something more,
    // the form a temporary file next to it would take.
    auto leftovers = [&path]()
    {
        int count = 0;
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            count += e.path().string().rfind(path + ".", 0) == 0;
        return count;
    };
    struct Case
    {
        const char* what;
        int commit; // -1: never committed (the run failed); 0: a write failed; 1: all written
        const char* after;
    };
    // The order matters: the first two cases must leave the earlier report standing for the next,
    // and only the last one replaces it.
    const Case cases[] = {
        {"abandoned", -1, "earlier report"},
        {"a write failed", 0, "earlier report"},
        {"written whole", 1, "new report"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            // Lives in a block of its own so that its destructor has run before the checks after
            // it. For the case that never commits, this is what gives the file up.
            ReportFile file;
            ASSERT_TRUE(file.Open(path));
            EXPECT_EQ(leftovers(), 0) << "a run killed while it counts leaves nothing behind";
            ASSERT_TRUE(file.Write("new report"));
            EXPECT_EQ(ReadAll(path), "earlier report") << "nothing shows before the commit";
            if (c.commit >= 0)
            {
                // Commit is told whether all the writing went well and returns whether the report
                // is in place, so passing false must also return false.
                EXPECT_EQ(file.Commit(c.commit == 1), c.commit == 1);
            }
        }
        EXPECT_EQ(ReadAll(path), c.after);
        EXPECT_EQ(leftovers(), 0) << "the temporary file is gone";
    }
    std::remove(path.c_str());

    ReportFile nowhere;
    // Open fails when the folder does not exist and does not create it, so a wrong path is known
    // before anything is written.
    EXPECT_FALSE(nowhere.Open(TempPath("no-such-folder/report.json")));
    EXPECT_FALSE(nowhere.IsOpen());
}

#ifndef _WIN32
// A name that is no plain file (a pipe here; /dev/full, a terminal) is written to in place, never
// renamed over: as root a rename would put a plain file in the place of /dev/full.
TEST(MeasureOutputTest, APipeNamedAsTheReportIsWrittenInPlace)
{
    const std::string path = TempPath("report.fifo");
    // mkfifo fails if the name already exists, so a pipe left by a run that was cut short is
    // removed first.
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    // Held open for reading and writing, so opening the pipe to write does not wait for a reader.
    const int reader = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    {
        // The report is closed by the end of this block, while `reader` stays open. What was
        // written stays in the pipe for as long as one end is held.
        ReportFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write("report"));
        EXPECT_TRUE(file.Commit(true));
    }
    EXPECT_TRUE(std::filesystem::is_fifo(path)) << "replaced by a plain file";
    // Zeroed, so the six bytes read are followed by a null and can be compared as a string.
    char got[16] = {};
    // Because of O_NONBLOCK an empty pipe gives -1 here at once. A waiting read would hang, as
    // this descriptor is itself a writer and the pipe would not report its end.
    EXPECT_EQ(read(reader, got, sizeof(got)), 6);
    EXPECT_STREQ(got, "report");
    close(reader);
    std::remove(path.c_str());
}
#endif

TEST(MeasureOutputTest, SameFileSeesOneFileUnderTwoNames)
{
    const std::string path = TempPath("same.json");
    {
        std::ofstream(path, std::ios::binary) << "x";
    }
    const std::filesystem::path p(path);
    // The same file with '/./' in its path: the two strings differ, so comparing names alone would
    // miss it.
    const std::string dotted = (p.parent_path() / "." / p.filename()).string();
    struct Case
    {
        std::string a, b;
        bool same;
    };
    // Files that do not exist cannot be compared on disk, yet the same new name given twice must
    // count as one file, or two reports would go to the same place.
    const Case cases[] = {
        {path, path, true},
        {path, dotted, true},
        {path, path + ".csv", false},
        {TempPath("new.json"), TempPath("new.json"), true}, // neither exists yet
        {TempPath("new.json"), TempPath("new.csv"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
    std::remove(path.c_str());
}

} // namespace
