// Reading reports back, the A/B statistics and verdicts, the sweep's plan and table, on fixed
// inputs whose figures were worked out by hand.
#include "measure/compare.h"
#include "measure/json_read.h"
#include "measure/plot.h"
#include "measure/sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Mean 100, squared deviations 0 + 4 + 4 + 1 + 1 = 10, so a sample variance of 10 / 4 = 2.5. The
// bounds, verdicts and table texts below are worked out from these five counts, so changing one of
// them means working those literals out again.
const std::vector<double> STEADY = {100, 102, 98, 101, 99};

// One comparison of whole-second frame counts. The ratio is the mean of `b` over the mean of `a`,
// so a value above 1 means B drew more frames.
struct RatioCase
{
    const char* what;
    std::vector<double> a, b;
    double ratio, low, high; // worked out by hand: exp(log ratio +- t(df) * se)
    const char* verdict;
};

TEST(CompareMeansTest, RatioIntervalAndVerdictMatchHandWorkedFigures)
{
    // How a row is worked out, on the noisy one: the squared deviations of A sum to 4000, the
    // variance is 1000 and its relative share 1000 / (5 * 100^2) = 0.02. B is A times 1.1 and adds
    // the same 0.02, so se = 0.2 and the bounds are 1.1 * exp(+-2.306 * 0.2) = 0.694 and 1.745. A
    // slower B is worded by the inverse, which also swaps the bounds: 1 / 0.929871 = 1.08 comes
    // first and 1 / 0.888775 = 1.13 second.
    const RatioCase cases[] = {
        // mean 100, variance 2.5 each: se^2 = 2 * 2.5 / (5 * 100^2) = 1e-4, df 8, t 2.306.
        {"identical", STEADY, STEADY, 1.0, 0.977204, 1.023328,
         "no difference beyond the noise (0.98-1.02)"},
        // Means 100 and 110 with the same small noise: df 7.93, rounded down to 7 (t 2.365).
        {"10 % faster",
         STEADY,
         {110, 112, 108, 111, 109},
         1.1,
         1.075418,
         1.125144,
         "B is 1.10x faster (1.08-1.13)"},
        {"10 % slower",
         {110, 112, 108, 111, 109},
         STEADY,
         0.909091,
         0.888775,
         0.929871,
         "B is 1.10x slower (1.08-1.13)"},
        // The same 10 % shift under noise of +-40 %: the interval holds 1.
        {"heavy noise",
         {60, 140, 100, 80, 120},
         {66, 154, 110, 88, 132},
         1.1,
         0.693579,
         1.744574,
         "no difference beyond the noise (0.69-1.74)"},
        // Unequal counts: df 4.96 goes down to 4 (t 2.776), not up to 5.
        {"unequal counts",
         STEADY,
         {200, 202, 198, 201, 199, 200, 200},
         2.0,
         1.958899,
         2.041964,
         "B is 2.00x faster (1.96-2.04)"},
    };
    for (const RatioCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const RatioInterval r = CompareMeans(c.a, c.b);
        // The expected figures are written to six decimals, so a closer tolerance than 1e-6 would
        // fail on their rounding.
        EXPECT_NEAR(r.ratio, c.ratio, 1e-6);
        EXPECT_NEAR(r.low, c.low, 1e-6);
        EXPECT_NEAR(r.high, c.high, 1e-6);
        EXPECT_EQ(Verdict("B", r), c.verdict);
    }
}

// Pools the same seconds once as independent samples and once run by run. Both ways give the ratio
// 105 / 100 = 1.05; what differs is the interval, and with it the verdict.
TEST(CompareMeansTest, RunsWhoseMeansDisagreeWidenTheInterval)
{
    // Seconds within 0.5 of their run's mean, runs 4 apart: the seconds alone would call B faster.
    const std::vector<std::vector<double>> a = {
        {99.5, 100, 100.5}, {103.5, 104, 104.5}, {95.5, 96, 96.5}};
    const std::vector<std::vector<double>> b = {
        {104.5, 105, 105.5}, {108.5, 109, 109.5}, {100.5, 101, 101.5}};
    std::vector<double> allA, allB;
    // One index walks both sides, so `a` and `b` must hold the same number of runs.
    for (size_t i = 0; i < a.size(); ++i)
    {
        allA.insert(allA.end(), a[i].begin(), a[i].end());
        allB.insert(allB.end(), b[i].begin(), b[i].end());
    }
    // Nine seconds a side: df 15.96 rounded down to 15 (t 2.131).
    const RatioInterval seconds = CompareMeans(allA, allB);
    // The nine pooled seconds have squared deviations of 3 * (0 + 16 + 16) + 3 * 0.5 = 97.5, a
    // variance of 97.5 / 8 = 12.19. That gives se = 0.0161 and bounds of 1.05 * exp(+-2.131 *
    // 0.0161).
    EXPECT_NEAR(seconds.low, 1.014651, 1e-6);
    EXPECT_NEAR(seconds.high, 1.086580, 1e-6);
    EXPECT_EQ(Verdict("B", seconds), "B is 1.05x faster (1.01-1.09)");
    // The runs' means (100, 104, 96 and 105, 109, 101) vary more: variance 16 / 3 a side, df
    // 3.99 rounded down to 3 (t 3.182).
    const RatioInterval runs = CompareRuns(a, b);
    EXPECT_NEAR(runs.ratio, 1.05, 1e-9);
    // se = sqrt(5.333 / 100^2 + 5.333 / 105^2) = 0.0319, twice that of the pooled seconds, and the
    // smaller df raises t as well. The bounds 1.05 * exp(+-3.182 * 0.0319) now reach below 1,
    // which turns the verdict round.
    EXPECT_NEAR(runs.low, 0.948675, 1e-6);
    EXPECT_NEAR(runs.high, 1.162148, 1e-6);
    EXPECT_EQ(Verdict("B", runs), "no difference beyond the noise (0.95-1.16)");
    // Runs that agree leave the seconds' interval as it is.
    const std::vector<double> twice = {100, 102, 98, 101, 99, 100, 102, 98, 101, 99};
    // Both runs have the mean 100, so the run means show no spread and the ten seconds of each
    // side decide. The expected bounds therefore come from CompareMeans on the same ten values
    // laid end to end.
    const RatioInterval agreeing = CompareRuns({STEADY, STEADY}, {STEADY, STEADY});
    EXPECT_DOUBLE_EQ(agreeing.low, CompareMeans(twice, twice).low);
    EXPECT_DOUBLE_EQ(agreeing.high, CompareMeans(twice, twice).high);
}

TEST(CompareMeansTest, TooFewSecondsOrNoFramesGiveNoInterval)
{
    // A single second on one side is enough to lose the interval, since one value has no variance.
    // The ratio survives: 120.5 / 100 = 1.205, printed as 1.21.
    const RatioInterval one = CompareMeans({100}, {120, 121});
    EXPECT_DOUBLE_EQ(one.ratio, 1.2 + 0.005);
    EXPECT_TRUE(std::isnan(one.low));
    EXPECT_EQ(Verdict("B", one), "1.21x, no interval (fewer than 2 whole seconds)");

    // With no seconds in A there is no mean to divide by, so even the ratio is NaN, and the
    // verdict has to tell this case from the one above, where a ratio exists.
    const RatioInterval none = CompareMeans({}, STEADY);
    EXPECT_TRUE(std::isnan(none.ratio));
    EXPECT_EQ(Verdict("B", none), "no whole seconds to compare");
    // Seconds that were counted but drew nothing give A a mean of 0. The ratio must then be NaN,
    // not an infinity that would read as a huge gain.
    EXPECT_TRUE(std::isnan(CompareMeans({0, 0}, STEADY).ratio));

    // No spread at all: the interval is the ratio itself, and it is a difference.
    const RatioInterval exact = CompareMeans({100, 100}, {150, 150});
    // With no variance on either side the formula for the degrees of freedom becomes 0 / 0, so
    // this also pins that the bounds stay numbers. The lower bound 1.5 lies above 1, hence a
    // difference.
    EXPECT_DOUBLE_EQ(exact.low, 1.5);
    EXPECT_DOUBLE_EQ(exact.high, 1.5);
    EXPECT_EQ(Verdict("C", exact), "C is 1.50x faster (1.50-1.50)");
}

struct JsonCase
{
    const char* text;
    // Runs on the parsed value once parsing has succeeded. A failed ASSERT inside it leaves just
    // this function, not the test around it.
    std::function<void(const JsonValue&)> check;
};

TEST(JsonReadTest, ValidTextGivesItsValues)
{
    // The string case covers the escapes and UTF-8 output of two, three and four bytes. Its
    // surrogate pair d83d, de00 joins to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written as F0
    // 9F 98 80. The last case passes the two bytes of a raw UTF-8 character through as they are.
    const JsonCase cases[] = {
        {" {\"a\": [1, -2.5e2, 0.125], \"b\": {\"c\": null}, \"d\": true} ",
         [](const JsonValue& v)
         {
             ASSERT_EQ(v.kind, JsonValue::JSON_OBJECT);
             const JsonValue* a = v.Find("a");
             // Has to stop here on failure, because the next lines index items 1 and 2. Both
             // numbers there are exact in binary, so plain equality will do.
             ASSERT_TRUE(a && a->kind == JsonValue::JSON_ARRAY && a->items.size() == 3);
             EXPECT_EQ(a->items[1].number, -250);
             EXPECT_EQ(a->items[2].number, 0.125);
             // A member given as null is found and has the null kind, whereas the absent "e" below
             // gives a null pointer. Callers can tell the two apart.
             EXPECT_EQ(v.Find("b")->Find("c")->kind, JsonValue::JSON_NULL);
             EXPECT_TRUE(v.Find("d")->boolean);
             EXPECT_EQ(v.Find("e"), nullptr);
         }},
        {"\"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20ac\\ud83d\\ude00\"", [](const JsonValue& v)
         { EXPECT_EQ(v.text, "q\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"); }},
        {"[]", [](const JsonValue& v) { EXPECT_TRUE(v.items.empty()); }},
        {"-0", [](const JsonValue& v) { EXPECT_EQ(v.number, 0); }},
        {"1E-2", [](const JsonValue& v) { EXPECT_DOUBLE_EQ(v.number, 0.01); }},
        {"\"\xC3\xA9\"", [](const JsonValue& v) { EXPECT_EQ(v.text, "\xC3\xA9"); }},
    };
    for (const JsonCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        JsonValue value;
        std::string error;
        // Stops the test when a text is refused, so no check looks at a value that was not filled
        // in.
        ASSERT_TRUE(ParseJson(c.text, &value, &error)) << error;
        c.check(value);
    }
}

TEST(JsonReadTest, AnythingElseIsRefusedWithWhereAndWhat)
{
    // Each row breaks one rule of JSON. In "01" the 0 is a complete value, which is why the
    // complaint is about the text after it. In the text of two lines the newline starts the column
    // count again, and two spaces put the quote at column 3.
    const struct
    {
        const char* text;
        // A part of the message, not the whole. Most rows leave out the position; the first and
        // the two-line row pin it.
        const char* error;
    } cases[] = {
        {"", "line 1, column 1: not a JSON value"},
        {"{\"a\": 1,}", "expected a member name"},
        {"[1, 2,]", "not a JSON value"},
        {"{\"a\": 1, \"a\": 2}", "member \"a\" given twice"},
        {"{\"a\" 1}", "expected ':'"},
        {"{\"a\": 1\n  \"b\": 2}", "line 2, column 3: expected ',' or '}'"},
        {"[1 2]", "expected ',' or ']'"},
        {"01", "text after the value"},
        {"1.", "digits expected after '.'"},
        {"1e", "digits expected in the exponent"},
        {"+1", "not a JSON value"},
        {".5", "not a JSON value"},
        {"1e999", "number out of range"},
        {"NaN", "not a JSON value"},
        {"tru", "not a JSON value"},
        {"\"abc", "unterminated string"},
        {"\"a\tb\"", "control character in a string"},
        {"\"\\x\"", "bad escape"},
        {"\"\\u12g4\"", "bad \\u escape"},
        {"\"\\udc00\"", "lone low surrogate"},
        {"\"\\ud83d\"", "high surrogate without its low half"},
        {"\"\\ud83d\\u0041\"", "high surrogate without its low half"},
        {"{} {}", "text after the value"},
        {"// note\n{}", "not a JSON value"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        JsonValue value;
        std::string error;
        EXPECT_FALSE(ParseJson(c.text, &value, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(JsonReadTest, NestingIsBoundedSoHostileTextCannotExhaustTheStack)
{
    JsonValue value;
    std::string error;
    // Pins two points and not the exact limit: 64 levels are accepted and 100000 are not.
    EXPECT_TRUE(ParseJson(std::string(64, '[') + std::string(64, ']'), &value, &error)) << error;
    // The brackets are never closed, so the text is wrong in a second way too. The message checked
    // next shows that the depth stopped the parser, before it reached the missing end.
    EXPECT_FALSE(ParseJson(std::string(100000, '['), &value, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

// A report as the command writes it, cut to what a comparison reads.
std::string ReportJson(const std::string& runs, const std::string& extra = "")
{
    // `runs` goes last and gets its comma here; left empty, it gives a report without per-second
    // counts. `extra` is put in as it stands and must bring its own leading comma, as in `,
    // "width": 0`.
    return "{\"program\": \"brindlework-measure\", \"version\": \"1.0.0\", \"valid\": true,"
           " \"reason\": null, \"width\": 640, \"height\": 480, \"frame_p50_us\": 101.5,"
           " \"frame_p95_us\": 150, \"frame_p99_us\": null, \"compose_vs_memcpy\": 0.9,"
           " \"present_path\": \"MIT-SHM fd\", \"cpus\": 4, \"os\": \"Linux 6.1 x86_64\","
           " \"display\": \"x11\"" +
           extra + (runs.empty() ? "" : ", " + runs) + "}";
}

TEST(ReadReportTest, RunsArrayOrSingleRunGiveThePerSecondCounts)
{
    Report report;
    std::string error;
    // The second run is marked invalid on purpose: its counts 98, 99 and 100 must still appear in
    // PerSecond, which joins the runs in their order. Validity is reported, not used to drop data.
    ASSERT_TRUE(ReadReport(ReportJson("\"runs\": [{\"fps\": 100.5, \"frames\": 201, \"seconds\": "
                                      "2, \"valid\": true, \"per_second\": [100, 101]}, {\"fps\": "
                                      "99, \"frames\": 297, \"seconds\": 3, \"valid\": false, "
                                      "\"per_second\": [98, 99, 100]}]"),
                           &report, &error))
        << error;
    ASSERT_EQ(report.runs.size(), 2u);
    EXPECT_EQ(report.runs[0].frames, 201);
    EXPECT_FALSE(report.runs[1].valid);
    EXPECT_EQ(report.PerSecond(), (std::vector<double>{100, 101, 98, 99, 100}));
    EXPECT_EQ(report.width, 640);
    EXPECT_EQ(report.presentPath, "MIT-SHM fd");
    EXPECT_EQ(report.frameP50, 101.5);
    EXPECT_TRUE(std::isnan(report.frameP99)) << "null is no figure";

    // Reads into the report that already holds two runs. The single run expected below shows that
    // a second read replaces the earlier contents instead of adding to them. Here the counts stand
    // at the top level and become the one run.
    ASSERT_TRUE(ReadReport(ReportJson("\"per_second\": [5, 6, 7], \"fps\": 6"), &report, &error))
        << error;
    ASSERT_EQ(report.runs.size(), 1u);
    EXPECT_EQ(report.PerSecond(), (std::vector<double>{5, 6, 7}));
}

TEST(ReadReportTest, TextThatIsNotAReportIsRefusedSayingWhy)
{
    // The order of the checks shows in the messages. A foreign program's report also lacks a width
    // but is refused for its program name, and a second "width" is refused as a duplicate before
    // its value 0 matters. Counts must be whole, not negative and of a plausible size, so 1.5, -2
    // and 1e300 spoil the array. The last text is 34 characters long, so its error is at column
    // 35, just past the end.
    const struct
    {
        std::string json;
        const char* error;
    } cases[] = {
        {"[1, 2]", "not a report of brindlework-measure"},
        {"{\"program\": \"other\", \"per_second\": [1]}", "not a report of brindlework-measure"},
        {"{\"program\": \"brindlework-measure\", \"per_second\": [1]}", "no \"width\""},
        {ReportJson(""), "no \"per_second\" array"},
        {ReportJson("\"per_second\": [1, -2]"), "no \"per_second\" array"},
        {ReportJson("\"per_second\": [1, \"2\"]"), "no \"per_second\" array"},
        {ReportJson("\"per_second\": 12"), "no \"per_second\" array"},
        {ReportJson("\"runs\": [{\"per_second\": [1]}, {\"fps\": 3}]"), "run 2: no \"per_second\""},
        {ReportJson("\"per_second\": [1], \"fps\": \"fast\""), "is not a number"},
        {ReportJson("\"per_second\": [1], \"frames\": 1.78889e+69"), "not a count"},
        {ReportJson("\"per_second\": [1], \"frames\": 2.5"), "not a count"},
        {ReportJson("\"per_second\": [1.5]"), "no \"per_second\" array"},
        {ReportJson("\"per_second\": [1e300, 1e300]"), "no \"per_second\" array"},
        {ReportJson("\"per_second\": [1]", ", \"width\": 0"), "given twice"},
        {"{\"program\": \"brindlework-measure\", \"width\": 0, \"height\": 480, \"per_second\": "
         "[]}",
         "no \"width\""},
        {"{\"program\": \"brindlework-measure\",", "line 1, column 35"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        Report report;
        std::string error;
        EXPECT_FALSE(ReadReport(c.json, &report, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Builds a valid one-run report that the tests then alter. The version, path, display, system and
// size are the same for each call, so a warning in a test comes from what that test changed.
Report MakeReport(std::vector<double> perSecond)
{
    Report r;
    r.file = "a.json";
    r.version = "1.0.0";
    r.presentPath = "MIT-SHM fd";
    r.display = "x11";
    r.os = "Linux 6.1 x86_64";
    r.cpus = 4;
    r.width = 640;
    r.height = 480;
    // Gets its counts and keeps the defaults otherwise. The frame rate is not set, so the tables
    // of CompareTable must take theirs from the counts.
    ReportRun run;
    run.perSecond = std::move(perSecond);
    r.runs.push_back(run);
    return r;
}

TEST(CompareWarningsTest, EachDifferenceInHowTheyWereMeasuredIsNamed)
{
    const Report a = MakeReport(STEADY);
    const struct
    {
        const char* what;
        // Alters a fresh copy of A, so B differs from A in this one respect.
        std::function<void(Report*)> change;
        const char* warning;
    } cases[] = {
        {"size", [](Report* r) { r->width = 1280; },
         "A and B were measured at different sizes (640x480, 1280x480)"},
        {"path", [](Report* r) { r->presentPath = "XPutImage"; },
         "A and B were measured through different paths (MIT-SHM fd, XPutImage)"},
        {"display", [](Report* r) { r->display = "wayland"; },
         "A and B were measured on different displays (x11, wayland)"},
        {"machine", [](Report* r) { r->cpus = 8; },
         "A and B were measured on different machines (4 CPUs, Linux 6.1 x86_64, 8 CPUs, Linux "
         "6.1 x86_64)"},
        {"os", [](Report* r) { r->os = "Windows 10.0.19045"; }, "on different machines"},
        {"version", [](Report* r) { r->version = "1.1.0"; },
         "A and B were measured by different versions (1.0.0, 1.1.0)"},
        {"invalid",
         [](Report* r)
         {
             r->valid = false;
             r->reason = "the window was hidden";
         },
         "B is not valid: the window was hidden"},
        {"invalid run", [](Report* r) { r->runs[0].valid = false; }, "B: run 1 is not valid"},
    };
    // The baseline for the rows below: a report set against itself gives no warning, so the one
    // line each row expects is due to its change.
    EXPECT_TRUE(CompareWarnings(a, "A", a, "B").empty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Report b = a;
        c.change(&b);
        const std::vector<std::string> lines = CompareWarnings(a, "A", b, "B");
        // Exactly one line, so a change may not set off a second warning. The CPU count and the
        // system share one warning about the machine. It must be an ASSERT, as the next line reads
        // the first element.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
    }
}

TEST(CompareTableTest, TextAndMarkdownGiveEveryFileItsVerdictAndEachWarningOnce)
{
    // A is the invalid one because it takes part in both comparisons, with B and with C. Its
    // warning would come out twice if each pair's warnings were simply listed.
    Report a = MakeReport(STEADY);
    a.valid = false;
    a.reason = "a frame took over a second";
    Report b = MakeReport({110, 112, 108, 111, 109});
    b.file = "b.json";
    Report c = MakeReport({60, 140, 100, 80, 120});
    c.file = "c.json";
    c.width = 320;

    // C has the mean of A but far more noise: se^2 = 0.00005 + 0.02, df 4.02 goes down to 4 (t
    // 2.776), and exp(+-2.776 * 0.1416) gives 0.67-1.48. The whole text is compared, so column
    // widths and spacing count too.
    const std::string text = CompareTable({a, b, c}, false);
    EXPECT_EQ(text, "   file    size     path           runs  frames/s  against A\n"
                    "A  a.json  640x480  MIT-SHM fd  1 (5 s)     100.0  -\n"
                    "B  b.json  640x480  MIT-SHM fd  1 (5 s)     110.0  B is 1.10x faster "
                    "(1.08-1.13)\n"
                    "C  c.json  320x480  MIT-SHM fd  1 (5 s)     100.0  no difference beyond the "
                    "noise (0.67-1.48)\n"
                    "warning: A is not valid: a frame took over a second\n"
                    "warning: A and C were measured at different sizes (640x480, 320x480)\n");

    // The warnings become list items here, and the empty line before them is needed: without it
    // Markdown would read them as further rows of the table.
    const std::string markdown = CompareTable({a, b}, true);
    EXPECT_EQ(markdown, "|  | file | size | path | runs | frames/s | against A |\n"
                        "|---|---|---|---|--:|--:|---|\n"
                        "| A | a.json | 640x480 | MIT-SHM fd | 1 (5 s) | 100.0 | - |\n"
                        "| B | b.json | 640x480 | MIT-SHM fd | 1 (5 s) | 110.0 | B is 1.10x "
                        "faster (1.08-1.13) |\n"
                        "\n"
                        "- warning: A is not valid: a frame took over a second\n");
}

// A name in the temporary folder that no other test process uses at the same time.
std::string TempPath(const char* name)
{
    // Static, so the clock is read once per process: the same name gives the same path on each
    // call, while another process starts from another clock value.
    static const std::string prefix =
        testing::TempDir() + "bw-compare-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-";
    return prefix + name;
}

// Writes `text` to a file of its own for the command to read.
std::string WriteFixture(const char* name, const std::string& text)
{
    const std::string path = TempPath(name);
    // Binary mode keeps "\n" a single byte on Windows, so the file holds exactly `text`.
    FILE* file = std::fopen(path.c_str(), "wb");
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // a path.
    EXPECT_TRUE(file != nullptr);
    if (file)
    {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

TEST(RunCompareTest, ExitStatusSaysWhetherItCouldCompare)
{
    const std::string good = WriteFixture("good.json", ReportJson("\"per_second\": [5, 6, 7]"));
    const std::string notJson = WriteFixture("csv.json", "frame,start_us\n0,0\n");
    const std::string noCounts = WriteFixture("old.json", ReportJson(""));
    // A path only; no file is written there, which is what its row below tests.
    const std::string missing = TempPath("no-such-report.json");
    const std::string plot = TempPath("compare.svg");
    // Status 0 means that a comparison was printed, 2 that it could not be made, whether an
    // argument or a file was at fault. Naming one file several times is allowed.
    const struct
    {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{good, good}, 0},
        {{"--markdown", good, good, good}, 0},
        {{"--plot=" + plot, good, good}, 0},
        {{good}, 2},
        {{good, notJson}, 2},
        {{noCounts, good}, 2},
        {{good, missing}, 2},
        {{"--bogus", good, good}, 2},
        {{"--plot=picture.png", good, good}, 2},
    };
    for (const auto& c : cases)
    {
        // Borrows the characters of `c.args`, which outlive the call. The list starts at the first
        // argument, with no program name in front.
        std::vector<const char*> argv;
        std::string line;
        for (const std::string& arg : c.args)
        {
            argv.push_back(arg.c_str());
            line += arg + " ";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(RunCompare(static_cast<int>(argv.size()), argv.data()), c.status);
    }
    // The picture was written by the `--plot` row of the loop above, so this check has to come
    // after it and before the files are removed.
    FILE* file = std::fopen(plot.c_str(), "rb");
    ASSERT_TRUE(file != nullptr) << "compare --plot wrote no picture";
    // Five bytes are read into six zeroed ones; the last stays 0 and ends the string for the
    // comparison below.
    char start[6] = {};
    EXPECT_EQ(std::fread(start, 1, 5, file), 5u);
    std::fclose(file);
    EXPECT_STREQ(start, "<?xml");
    for (const std::string& path : {good, notJson, noCounts, plot})
        std::remove(path.c_str());
}

TEST(PlotTest, TextFromTheMachineIsEscapedInThePicture)
{
    MeasureResult r;
    r.version = "1.0.0";
    r.width = 640;
    r.height = 480;
    r.presentPath = "memory";
    r.os = "Linux <&> \"x\"";
    r.valid = false;
    r.reason = "hidden\x01";
    PlotRun run;
    // The two lists run in parallel, one entry a frame. The first frame lasts 100000 us, so the
    // second starts at 0.1 s.
    run.startS = {0, 0.1};
    run.frameUs = {100000, 120000};
    const std::string svg = RunPlotSvg(r, {run, run});
    EXPECT_NE(svg.find("Linux &lt;&amp;&gt; &quot;x&quot;"), std::string::npos);
    EXPECT_EQ(svg.find("<&>"), std::string::npos);
    // Escaping cannot help here, as XML 1.0 forbids this character even as a reference. It has to
    // go, while the "hidden" before it stays, as the next check shows.
    EXPECT_EQ(svg.find('\x01'), std::string::npos) << "XML 1.0 allows no control characters";
    EXPECT_NE(svg.find("NOT VALID: hidden"), std::string::npos);
}

TEST(SweepTest, SweepValuesAreReadOrRefused)
{
    const struct
    {
        const char* value;
        // Where this is false, the kind and sizes of the row are fillers and are not compared.
        bool ok;
        SweepKind kind;
        std::vector<std::pair<int, int>> sizes;
    } cases[] = {
        {"paths", true, SWEEP_PATHS, {}},
        {"sizes",
         true,
         SWEEP_SIZES,
         {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}}},
        {"sizes=100x50", true, SWEEP_SIZES, {{100, 50}}},
        {"sizes=1x1,8192x8192", true, SWEEP_SIZES, {{1, 1}, {8192, 8192}}},
        {"sizes=", false, SWEEP_SIZES, {}},
        {"sizes=640x480,", false, SWEEP_SIZES, {}},
        {"sizes=0x480", false, SWEEP_SIZES, {}},
        {"sizes=8193x10", false, SWEEP_SIZES, {}},
        {"sizes=640x480x2", false, SWEEP_SIZES, {}},
        {"sizes=-640x480", false, SWEEP_SIZES, {}},
        {"sizes= 640x480", false, SWEEP_SIZES, {}},
        {"size", false, SWEEP_SIZES, {}},
        {"path", false, SWEEP_SIZES, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Starts as the other kind, so a sweep of sizes passes only if ParseSweep really sets it.
        SweepKind kind = SWEEP_PATHS;
        std::vector<std::pair<int, int>> sizes;
        std::string error;
        // 8192 is the largest side allowed, and it is included: 8192x8192 is read and 8193x10
        // refused. A refusal must also name the option at the start of its message.
        EXPECT_EQ(ParseSweep(c.value, 8192, &kind, &sizes, &error), c.ok) << error;
        if (c.ok)
        {
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(sizes, c.sizes);
        }
        else
            EXPECT_EQ(error.compare(0, 8, "--sweep:"), 0) << error;
    }
}

TEST(SweepTest, ArgumentsAreQuotedAsTheWindowsRuntimeSplitsThem)
{
    // An argument is quoted when it is empty, which would otherwise vanish from the command line,
    // or holds a space, a tab or a quote. Backslashes matter just before a quote, where they are
    // doubled. That includes the closing quote, which a single backslash would turn into a literal
    // one.
    const struct
    {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"--seconds", "--seconds"},
        {"", "\"\""},
        {"C:\\Program Files\\bw.json", "\"C:\\Program Files\\bw.json\""},
        {"a\\b", "a\\b"}, // backslashes not before a quote stay as they are
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"dir\\ x\\", "\"dir\\ x\\\\\""}, // a closing backslash doubled
        {"q\\\"", "\"q\\\\\\\"\""},       // one backslash, then a quote: 3 and the quote
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteArgument(c.arg), c.quoted) << c.arg;
}

TEST(SweepTest, RoundsGoForwardThenBack)
{
    // A flat list of row indices, round after round, with the direction changing each time; the
    // row that ends one round therefore starts the next. Over two rounds of three rows the
    // positions add up to 5 for each row (0 + 5, 1 + 4, 2 + 3), so a steady drift of the machine
    // weighs on them equally.
    EXPECT_EQ(InterleavedOrder(3, 3), (std::vector<size_t>{0, 1, 2, 2, 1, 0, 0, 1, 2}));
    EXPECT_EQ(InterleavedOrder(1, 2), (std::vector<size_t>{0, 0}));
    EXPECT_TRUE(InterleavedOrder(0, 3).empty());
}

TEST(SweepTest, PathsAreThoseTheBuildAndServersOffer)
{
    // Flattens the rows to "label=path;" so that one string checks their number, order, names and
    // expected paths.
    auto labels = [](const char* names, const char* x11, const char* wayland)
    {
        std::string out;
        for (const SweepRow& row : SweepPaths(names, x11, wayland, 640, 480))
            out += row.label + "=" + row.expectPath + ";";
        return out;
    };
    // No list of paths in the build leaves one gdi row, with no path to expect, even though an X
    // display is named. In the calls below a path needs both its name in the list and its server;
    // an empty display name counts as no server.
    EXPECT_EQ(labels(nullptr, ":0", nullptr), "gdi=;");
    EXPECT_EQ(labels("memory|x11", nullptr, nullptr), "memory=memory;");
    EXPECT_EQ(labels("memory|x11", "", "wayland-0"), "memory=memory;");
    EXPECT_EQ(labels("memory|x11", ":1", nullptr),
              "memory=memory;x11 shm-fd=MIT-SHM fd;x11 shm-id=MIT-SHM id;x11 put=XPutImage;");
    // With both servers on offer the X rows are labelled xwayland, so their figures are not taken
    // for those of a plain X server.
    EXPECT_EQ(labels("memory|x11|wayland", ":1", "wayland-1"),
              "memory=memory;xwayland shm-fd=MIT-SHM fd;xwayland shm-id=MIT-SHM id;xwayland "
              "put=XPutImage;wayland=wayland-shm;");
    EXPECT_EQ(labels("memory|wayland", ":1", "wayland-1"), "memory=memory;wayland=wayland-shm;");
    const std::vector<SweepRow> rows = SweepPaths("memory|x11", ":1", nullptr, 320, 200);
    // Row 0 is memory and row 1 shm-fd, so row 2 is shm-id.
    EXPECT_EQ(rows[2].args, (std::vector<std::string>{"--display", "x11", "--present", "shm-id"}));
    EXPECT_EQ(rows[2].width, 320);
}

TEST(SweepTest, TableGivesEachRowItsFiguresAgainstTheFirst)
{
    SweepResult small, large, absent;
    small.row.label = "320x240";
    large.row.label = "640x480";
    absent.row.label = "x11 shm-fd";
    // A result with a reason and no rounds gets no row in the table; its label and reason go to
    // the "not measured" line at the end.
    absent.missing = "not offered here (the display gave XPutImage)";
    for (int round = 0; round < 2; ++round)
    {
        Report r = MakeReport(STEADY);
        r.width = 320;
        r.height = 240;
        // The rates average 99 while the counts average 100, so the table shows which one it used:
        // 99.0 under frames/s is from the rates, and the ratio 0.50 is from the counts, as 50 / 99
        // would print as 0.51.
        r.runs[0].fps = round ? 100 : 98;
        r.composeVsMemcpy = 0.5;
        small.rounds.push_back(r);
        Report l = MakeReport({50, 51, 49, 50.5, 49.5});
        l.runs[0].fps = round ? 51 : 49;
        l.composeVsMemcpy = round ? 0.8 : 0.7;
        // The second round is invalid, which shows as 1/2 under valid. Its figures still count:
        // the rates 49 and 51 give 50.0, and 0.7 and 0.8 give 0.750.
        l.valid = round == 0;
        large.rounds.push_back(l);
    }
    const std::string table = SweepTable({small, large, absent}, SWEEP_SIZES, "L2 1 MiB a core");
    // 320x240x4 = 300 KiB at 99 frames/s: 0.03 GB/s; the ratio of means 50/100 with the
    // interval of two runs of STEADY against two of it halved.
    const RatioInterval half = CompareMeans({100, 102, 98, 101, 99, 100, 102, 98, 101, 99},
                                            {50, 51, 49, 50.5, 49.5, 50, 51, 49, 50.5, 49.5});
    // The expected text takes its interval from CompareMeans, which ties the table to the ten
    // pooled seconds of each side.
    char interval[32];
    std::snprintf(interval, sizeof interval, "%.2f-%.2f", half.low, half.high);
    EXPECT_EQ(table, std::string("size     through       frame  frames/s  GB/s  ratio   interval  "
                                 "compose_vs_memcpy  valid\n"
                                 "320x240  MIT-SHM fd  300 KiB      99.0  0.03   1.00          -  "
                                 "            0.500    2/2\n"
                                 "640x480  MIT-SHM fd  1.2 MiB      50.0  0.06   0.50  ") +
                         interval +
                         "              0.750    1/2\n"
                         "caches: L2 1 MiB a core\n"
                         "not measured: x11 shm-fd: not offered here (the display gave "
                         "XPutImage)\n");
    // Checks that interval against figures worked out by hand, so the table is not measured by the
    // code's own result alone: se = 0.00667, df 18, t 2.101, and 0.5 * exp(+-0.0140) gives 0.493
    // and 0.507.
    EXPECT_STREQ(interval, "0.49-0.51");
}

} // namespace
