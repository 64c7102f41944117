// The measuring command's option parser, statistics and report, on fixed inputs.
#include "measure/options.h"
#include "measure/report.h"
#include "measure/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

const char* const NAMES = "memory|x11";

struct Parsed
{
    MeasureParse result;
    MeasureOptions options;
    std::string error;
};

Parsed Parse(std::vector<const char*> args, const char* names = NAMES)
{
    args.insert(args.begin(), "brindlework-measure");
    Parsed p;
    p.result = ParseMeasureOptions(static_cast<int>(args.size()), args.data(), names, &p.options,
                                   &p.error);
    return p;
}

struct GoodCase
{
    std::vector<const char*> args;
    std::function<void(const MeasureOptions&)> check;
};

TEST(MeasureOptionsTest, GoodCommandLinesGiveTheirValues)
{
    const GoodCase cases[] = {
        {{},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.seconds, 10);
             EXPECT_EQ(o.frames, 0);
             EXPECT_EQ(o.warmup, 1);
             EXPECT_FALSE(o.json);
             EXPECT_TRUE(o.csvFile.empty());
             EXPECT_EQ(o.width, 640);
             EXPECT_EQ(o.height, 480);
             EXPECT_TRUE(o.display.empty());
             EXPECT_FALSE(o.allowHidden);
         }},
        {{"--frames", "300", "--json"},
         [](const MeasureOptions& o)
         {
             EXPECT_EQ(o.frames, 300);
             EXPECT_EQ(o.seconds, 0) << "a frame count replaces the time";
             EXPECT_TRUE(o.json);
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
        ASSERT_EQ(p.result, MEASURE_PARSE_RUN) << p.error;
        c.check(p.options);
    }
}

TEST(MeasureOptionsTest, HelpAndVersionStopBeforeAnythingElse)
{
    EXPECT_EQ(Parse({"--help"}).result, MEASURE_PARSE_HELP);
    EXPECT_EQ(Parse({"--frames", "5", "--version"}).result, MEASURE_PARSE_VERSION);
    EXPECT_EQ(Parse({"--help", "--bogus"}).result, MEASURE_PARSE_HELP);
}

struct BadCase
{
    std::vector<const char*> args;
    const char* names;
    const char* message; // what the one line must contain
};

TEST(MeasureOptionsTest, BadCommandLinesNameWhatIsWrongOnOneLine)
{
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
    };
    for (const BadCase& c : cases)
    {
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        const Parsed p = Parse(c.args, c.names);
        ASSERT_EQ(p.result, MEASURE_PARSE_ERROR);
        EXPECT_EQ(p.error.rfind("brindlework-measure: ", 0), 0u) << p.error;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    }
}

TEST(MeasureOptionsTest, UsageListsDisplayOnlyWhereThereIsAChoice)
{
    const std::string native = MeasureUsage(NAMES), windows = MeasureUsage(nullptr);
    EXPECT_NE(native.find("--display NAME"), std::string::npos);
    EXPECT_NE(native.find("memory|x11"), std::string::npos);
    EXPECT_EQ(windows.find("--display"), std::string::npos);
    for (const char* option : {"--seconds", "--frames", "--warmup", "--json[=FILE]", "--csv=FILE",
                               "--size", "--allow-hidden", "--help", "--version"})
        EXPECT_NE(windows.find(option), std::string::npos) << option;
}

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
        std::vector<double> values = c.values;
        EXPECT_EQ(NearestRank(&values, c.p), c.expected) << "p" << c.p << " of " << c.values.size();
    }
    std::vector<double> none;
    EXPECT_TRUE(std::isnan(NearestRank(&none, 50)));
    EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(Median({5, 1, 3}), 3);
    EXPECT_TRUE(std::isnan(Median({})));
}

TEST(MeasureStatsTest, StudentTFromTheTableThenCloseToTheNormal)
{
    EXPECT_NEAR(StudentT95(1), 12.706, 1e-9);
    EXPECT_NEAR(StudentT95(9), 2.262, 1e-9);
    EXPECT_NEAR(StudentT95(30), 2.042, 1e-9);
    EXPECT_NEAR(StudentT95(40), 2.021, 0.003);
    EXPECT_NEAR(StudentT95(120), 1.980, 0.003);
    EXPECT_NEAR(StudentT95(100000), 1.960, 0.001);
    EXPECT_TRUE(std::isnan(StudentT95(0)));
}

// Frames of `count` equal times of `ticks` each, following on from `*at`.
void Append(std::vector<FrameTimes>* frames, int count, int64_t ticks, int64_t* at,
            int64_t compose = 0, int64_t present = 0)
{
    for (int i = 0; i < count; ++i)
    {
        frames->push_back({*at, compose, present, ticks});
        *at += ticks;
    }
}

TEST(MeasureStatsTest, SteadyFramesGiveOneRateEverywhere)
{
    // A counter of 1000 ticks a second: 2500 frames of 1 ms, with 0.25 ms composing.
    std::vector<FrameTimes> frames;
    int64_t at = 0;
    Append(&frames, 2500, 4, &at, 1, 2);
    const FrameSummary s = Summarise(frames, 4000);
    EXPECT_EQ(s.frames, 2500);
    EXPECT_DOUBLE_EQ(s.seconds, 2.5);
    EXPECT_DOUBLE_EQ(s.fps, 1000);
    ASSERT_EQ(s.perSecond.size(), 2u) << "the last half second is not a whole one";
    EXPECT_EQ(s.perSecond[0], 1000);
    EXPECT_EQ(s.perSecond[1], 1000);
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
    // 1000 ticks a second: 100 frames of 10 ms, 50 of 20 ms, then 5 of 100 ms (half a second).
    std::vector<FrameTimes> frames;
    int64_t at = 0;
    Append(&frames, 100, 10, &at);
    Append(&frames, 50, 20, &at);
    Append(&frames, 5, 100, &at);
    const FrameSummary s = Summarise(frames, 1000);
    EXPECT_EQ(s.frames, 155);
    EXPECT_DOUBLE_EQ(s.seconds, 2.5);
    EXPECT_DOUBLE_EQ(s.fps, 62);
    ASSERT_EQ(s.perSecond.size(), 2u);
    EXPECT_EQ(s.perSecond[0], 100);
    EXPECT_EQ(s.perSecond[1], 50);
    EXPECT_DOUBLE_EQ(s.perSecondMean, 75);
    EXPECT_EQ(s.perSecondMedian, 75);
    // t(1) = 12.706, sd = 25 * sqrt(2), n = 2: half width 12.706 * 25.
    EXPECT_NEAR(s.ci95Low, 75 - 12.706 * 25, 1e-6);
    EXPECT_NEAR(s.ci95High, 75 + 12.706 * 25, 1e-6);
    EXPECT_DOUBLE_EQ(s.frameP50, 10000);
    EXPECT_DOUBLE_EQ(s.frameP95, 20000);
    EXPECT_DOUBLE_EQ(s.frameP99, 100000);
    EXPECT_DOUBLE_EQ(s.frameMax, 100000);
}

TEST(MeasureStatsTest, RunsShorterThanTwoSecondsHaveNoInterval)
{
    struct Case
    {
        int frames;
        size_t seconds;
    };
    for (const Case c : {Case{0, 0}, Case{300, 0}, Case{1500, 1}})
    {
        SCOPED_TRACE(c.frames);
        std::vector<FrameTimes> frames;
        int64_t at = 0;
        Append(&frames, c.frames, 1, &at);
        const FrameSummary s = Summarise(frames, 1000);
        EXPECT_EQ(s.perSecond.size(), c.seconds);
        EXPECT_TRUE(std::isnan(s.ci95Low));
        EXPECT_TRUE(std::isnan(s.ci95High));
        EXPECT_EQ(std::isnan(s.perSecondMedian), c.seconds == 0);
        EXPECT_EQ(std::isnan(s.frameP50), c.frames == 0);
        EXPECT_EQ(s.fps, c.frames ? 1000 : 0);
    }
}

TEST(MeasureReportTest, JsonWritesMissingFiguresAsNullAndEscapesText)
{
    MeasureResult r;
    r.version = "1.0.0";
    r.width = 640;
    r.height = 480;
    r.valid = false;
    r.reason = "the \"client\" area\nis 326x227";
    r.summary = Summarise({}, 1000);
    r.presentPath = "GDI";
    const std::string json = MeasureJson(r);
    EXPECT_NE(json.find("\"reason\": \"the \\\"client\\\" area\\u000ais 326x227\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"valid\": false"), std::string::npos);
    EXPECT_NE(json.find("\"frame_p50_us\": null"), std::string::npos);
    EXPECT_NE(json.find("\"fps_ci95_low\": null"), std::string::npos);
    EXPECT_EQ(json.find("nan"), std::string::npos) << json;
    EXPECT_EQ(json.find("inf"), std::string::npos) << json;
    EXPECT_NE(MeasureText(r).find("valid        NO: the \"client\" area"), std::string::npos);
}

TEST(MeasureReportTest, CsvHasOneRowPerFrameInMicroseconds)
{
    std::vector<FrameTimes> frames;
    int64_t at = 0;
    Append(&frames, 3, 2500, &at, 1000, 500); // 10 MHz: 250 us frames
    EXPECT_EQ(FrameCsv(frames, 10000000), "frame,start_us,compose_us,present_us,frame_us\n"
                                          "0,0.000,100.000,50.000,250.000\n"
                                          "1,250.000,100.000,50.000,250.000\n"
                                          "2,500.000,100.000,50.000,250.000\n");
}

} // namespace
