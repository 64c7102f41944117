/*
 * Turns one MeasureResult into a JSON object, a text report and warning lines, and a FrameStore
 * into CSV rows. WorkOut first derives the figures the result does not hold, such as GB/s and the
 * spread over the runs. FIELDS and RUN_FIELDS then pair names and formats with small getters.
 * MeasureJson walks FIELDS in table order, while MeasureText goes line by line through TEXT_LINES
 * and lets TextLine gather the fields of each. Getters return a tagged Value, and Written alone
 * decides how a missing or non-finite figure looks to a script or a person. The CSV path uses none
 * of these tables.
 */
#include "measure/report.h"

#include <cmath>
#include <cstdio>

namespace
{

// Stands for a figure that could not be worked out. Written turns it into null in the JSON and "-"
// in the text, so it still takes its place on a text line, unlike a NONE value, which TextLine
// leaves out with its surrounding words.
const double NOT_A_NUMBER = NAN;

// One value of a report field: a number (NaN for none), a whole number, text, a flag, nothing,
// or JSON already written (an array).
struct Value
{
    enum Kind
    {
        NUMBER,
        WHOLE,
        TEXT,
        FLAG,
        NONE,
        JSON,
    };
    // Says which member below holds the payload: number for NUMBER, whole for WHOLE and FLAG (0 or
    // 1), text for TEXT and JSON. A default Value is NONE, which None and TextOrNone rely on.
    Kind kind = NONE;
    double number = 0;
    long long whole = 0;
    std::string text;
};

Value Number(double v)
{
    Value value;
    value.kind = Value::NUMBER;
    value.number = v;
    return value;
}
Value Whole(long long v)
{
    Value value;
    value.kind = Value::WHOLE;
    value.whole = v;
    return value;
}
Value Text(const std::string& v)
{
    Value value;
    value.kind = Value::TEXT;
    value.text = v;
    return value;
}
// Text, or nothing when empty.
Value TextOrNone(const std::string& v)
{
    return v.empty() ? Value() : Text(v);
}
Value Flag(bool v)
{
    Value value;
    value.kind = Value::FLAG;
    value.whole = v;
    return value;
}
Value None()
{
    return Value();
}
// The text must already be valid JSON, since Written passes it on without quotes or escapes. A
// person's report shows "-" for it, so such fields have no text line.
Value Json(const std::string& v)
{
    Value value;
    value.kind = Value::JSON;
    value.text = v;
    return value;
}

// The figures every output reads, each worked out once.
struct Figures
{
    // Both references point into the MeasureResult given to WorkOut, so a Figures must not outlive
    // that result.
    const MeasureResult& r;
    const FrameSummary& s;
    double memcpyUs, memcpyP10, memcpyP90; // of the passes
    double composeGbps, memcpyGbps, versusMemcpy;
    // Built from the runs in their order, so an index in its outliers is also an index into
    // r.runs.
    SampleSpread runs; // of the runs' frames per second
};

// Bytes per nanosecond equal 10^9 bytes per second, hence the factor of 1e3. For example,
// 1920x1080 at 4 bytes is 8294400 bytes; in 1000 us that gives 8294400 / 1e6 = 8.2944 GB/s. A time
// of zero, below zero or NaN fails the comparison and gives NaN instead of a division by zero.
double GigabytesPerSecond(double bytes, double microseconds)
{
    return microseconds > 0 ? bytes / (microseconds * 1e3) : NOT_A_NUMBER;
}

Figures WorkOut(const MeasureResult& r)
{
    // A local copy for the percentile helpers to work on, so that the order of the passes in the
    // const result cannot change.
    std::vector<double> passes = r.memcpyPasses;
    Figures f{r, r.summary, Median(passes), NearestRank(&passes, 10), NearestRank(&passes, 90), 0,
              0, 0,         SampleSpread()};
    f.composeGbps = GigabytesPerSecond(FrameBytes(r), f.s.composeP50);
    f.memcpyGbps = GigabytesPerSecond(FrameBytes(r), f.memcpyUs);
    // Both times are for the same number of bytes, so this ratio of times is also the ratio of
    // speeds: memcpy at 900 us against a compose at 1200 us gives 0.75, a compose running at three
    // quarters of memcpy's speed. Above 1 the compose is the faster.
    f.versusMemcpy = f.s.composeP50 > 0 ? f.memcpyUs / f.s.composeP50 : NOT_A_NUMBER;
    std::vector<double> fps;
    for (const RunResult& run : r.runs)
        fps.push_back(run.summary.fps);
    // Takes every run, valid or not, and skips none: dropping one here would shift the outlier
    // indices against r.runs.
    f.runs = Spread(fps);
    return f;
}

// For one double and a format with exactly one floating-point conversion. The report's table
// formats go through Fill instead, as their values are already text.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative, pass the
    // test against 0x20 and be escaped as control characters.
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

enum Audience
{
    FOR_JSON,   // null for nothing, quoted text, true/false
    FOR_PERSON, // "-" for nothing, plain text, yes/no
};

// A value as the audience reads it; numbers with `decimals` places.
std::string Written(const Value& v, int decimals, Audience audience)
{
    const bool json = audience == FOR_JSON;
    switch (v.kind)
    {
    case Value::NUMBER:
        // JSON has no NaN or infinity, so a number that is not finite falls out of the switch to
        // the answer for nothing.
        if (std::isfinite(v.number))
        {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", decimals, v.number);
            return text;
        }
        break;
    case Value::WHOLE:
        return std::to_string(v.whole);
    case Value::TEXT:
        return json ? Quoted(v.text) : v.text;
    case Value::FLAG:
        return v.whole ? (json ? "true" : "yes") : (json ? "false" : "no");
    case Value::JSON:
        if (json)
            return v.text;
        break;
    case Value::NONE:
        break;
    }
    return json ? "null" : "-";
}

std::string AsJson(const Value& v, int decimals)
{
    return Written(v, decimals, FOR_JSON);
}

std::string AsText(const Value& v, int decimals)
{
    return Written(v, decimals, FOR_PERSON);
}

// `format` with its one "%s" replaced by `value`.
std::string Fill(const char* format, const std::string& value)
{
    // A plain text search rather than printf, because a format may hold a bare per cent sign: ",
    // %s % of the frame" with "83" becomes ", 83 % of the frame", where printf would read the
    // second sign as another conversion. A format without "%s" comes back unchanged and the value
    // is dropped.
    const std::string f = format;
    const size_t at = f.find("%s");
    return at == std::string::npos ? f : f.substr(0, at) + value + f.substr(at + 2);
}

// One field of a report: its JSON name, its place in the text report, and how it is worked out.
template <typename Source>
struct Field
{
    const char* json;   // null: in the text only
    int decimals;       // places of a number in the JSON
    const char* line;   // the text line it is on; null: in the JSON only
    const char* format; // its part of that line, "%s" for the value
    int textDecimals;   // places of a number in the text
    // A plain function pointer, so the lambdas in the tables can capture nothing and must take all
    // they need from the source.
    Value (*get)(const Source&);
};

// The interval in words, or why there is none.
std::string IntervalWords(const FrameSummary& s)
{
    // The finite lower bound stands for the whole interval: when it is NaN, the words give the
    // number of whole seconds there were instead of bounds.
    if (std::isfinite(s.ci95Low))
        return " (95 % interval " + Format("%.1f", s.ci95Low) + " to " +
               Format("%.1f", s.ci95High) + " over " + std::to_string(s.perSecond.size()) +
               " whole seconds)";
    return " (fewer than " + std::to_string(MIN_INTERVAL_SAMPLES) + " whole seconds (" +
           std::to_string(s.perSecond.size()) + "): no interval)";
}

std::string PerSecondJson(const std::vector<double>& counts)
{
    std::string j = "[";
    // The counts are stored as doubles but are whole numbers; the cast makes to_string write 60
    // rather than 60.000000.
    for (size_t i = 0; i < counts.size(); ++i)
        j += (i ? ", " : "") + std::to_string(static_cast<long long>(counts[i]));
    return j + "]";
}

// A counted run and its number from 1.
struct NumberedRun
{
    const RunResult& run;
    int number;
};

// The fields of each counted run: the JSON's "runs" array and the text's lines, one a run.
const Field<NumberedRun> RUN_FIELDS[] = {
    {"run", 0, "run", "run %s:", 0, [](const NumberedRun& n) { return Whole(n.number); }},
    {"valid", 0, nullptr, nullptr, 0, [](const NumberedRun& n) { return Flag(n.run.valid); }},
    {"complete", 0, nullptr, nullptr, 0, [](const NumberedRun& n) { return Flag(n.run.complete); }},
    {"frames", 0, "run", " %s frames", 0,
     [](const NumberedRun& n) { return Whole(n.run.summary.frames); }},
    {"seconds", 6, "run", " in %s s", 3,
     [](const NumberedRun& n) { return Number(n.run.summary.seconds); }},
    {"fps", 2, "run", ", %s frames/s", 1,
     [](const NumberedRun& n) { return Number(n.run.summary.fps); }},
    {"frame_p50_us", 3, "run", ", p50 %s us", 1,
     [](const NumberedRun& n) { return Number(n.run.summary.frameP50); }},
    {"frame_p99_us", 3, "run", ", p99 %s us", 1,
     [](const NumberedRun& n) { return Number(n.run.summary.frameP99); }},
    {"per_second", 0, nullptr, nullptr, 0,
     [](const NumberedRun& n) { return Json(PerSecondJson(n.run.summary.perSecond)); }},
};

// Builds the array for the "runs" field, one object a run, indented to sit inside the object
// MeasureJson writes. Without runs it is a plain [].
std::string RunsJson(const MeasureResult& r)
{
    std::string j = "[";
    for (size_t i = 0; i < r.runs.size(); ++i)
    {
        const NumberedRun n{r.runs[i], static_cast<int>(i + 1)};
        j += i ? ",\n    {" : "\n    {";
        bool first = true;
        for (const Field<NumberedRun>& f : RUN_FIELDS)
        {
            // The name is used without a null check, so every entry of RUN_FIELDS needs a JSON
            // name, while FIELDS may have entries for the text only.
            j += std::string(first ? "" : ", ") + "\"" + f.json +
                 "\": " + AsJson(f.get(n), f.decimals);
            first = false;
        }
        j += "}";
    }
    return j + (r.runs.empty() ? "]" : "\n  ]");
}

// Outliers are held as indices from 0 but written as run numbers from 1, to match the "run" field
// of the objects in "runs": index 2 is written as 3.
std::string OutliersJson(const Figures& f)
{
    std::string j = "[";
    for (size_t i = 0; i < f.runs.outliers.size(); ++i)
        j += (i ? ", " : "") + std::to_string(f.runs.outliers[i] + 1);
    return j + "]";
}

// Every field of the report, in the JSON's order; the text report shows those with a line, in
// the order of TEXT_LINES.
const Field<Figures> FIELDS[] = {
    {"program", 0, nullptr, nullptr, 0, [](const Figures&) { return Text("brindlework-measure"); }},
    {"version", 0, nullptr, nullptr, 0, [](const Figures& f) { return Text(f.r.version); }},
    {"valid", 0, nullptr, nullptr, 0, [](const Figures& f) { return Flag(f.r.valid); }},
    {"reason", 0, nullptr, nullptr, 0, [](const Figures& f) { return TextOrNone(f.r.reason); }},
    {"complete", 0, nullptr, nullptr, 0, [](const Figures& f) { return Flag(f.r.complete); }},
    {"hidden", 0, nullptr, nullptr, 0, [](const Figures& f) { return Flag(f.r.hidden); }},
    {"allow_hidden", 0, nullptr, nullptr, 0,
     [](const Figures& f) { return Flag(f.r.allowHidden); }},
    {"width", 0, nullptr, nullptr, 0, [](const Figures& f) { return Whole(f.r.width); }},
    {"height", 0, nullptr, nullptr, 0, [](const Figures& f) { return Whole(f.r.height); }},
    {"tiles", 0, nullptr, nullptr, 0, [](const Figures& f) { return Whole(f.r.tiles); }},
    {"warmup_seconds", 3, nullptr, nullptr, 0, [](const Figures& f) { return Number(f.r.warmup); }},
    {"seconds_asked", 3, nullptr, nullptr, 0,
     [](const Figures& f) { return f.r.framesAsked ? None() : Number(f.r.secondsAsked); }},
    {"frames_asked", 0, nullptr, nullptr, 0,
     [](const Figures& f) { return f.r.framesAsked ? Whole(f.r.framesAsked) : None(); }},
    {"runs_asked", 0, nullptr, nullptr, 0, [](const Figures& f) { return Whole(f.r.runsAsked); }},
    {"frames", 0, "frames", "%s", 0, [](const Figures& f) { return Whole(f.s.frames); }},
    {"seconds", 6, "frames", " in %s s", 3, [](const Figures& f) { return Number(f.s.seconds); }},
    {"stopped", 0, "frames", " (stopped early: %s)", 0,
     [](const Figures& f) { return TextOrNone(f.r.stopped); }},
    {"fps", 2, "frames/s", "%s", 1, [](const Figures& f) { return Number(f.s.fps); }},
    {"whole_seconds", 0, nullptr, nullptr, 0,
     [](const Figures& f) { return Whole(static_cast<long long>(f.s.perSecond.size())); }},
    {"fps_ci95_low", 2, nullptr, nullptr, 0, [](const Figures& f) { return Number(f.s.ci95Low); }},
    {"fps_ci95_high", 2, nullptr, nullptr, 0,
     [](const Figures& f) { return Number(f.s.ci95High); }},
    {nullptr, 0, "frames/s", "%s", 0, [](const Figures& f) { return Text(IntervalWords(f.s)); }},
    {"per_second_min", 0, "per second", "min %s", 0,
     [](const Figures& f) { return Number(f.s.perSecondMin); }},
    {"per_second_median", 1, "per second", ", median %s", 0,
     [](const Figures& f) { return Number(f.s.perSecondMedian); }},
    {"per_second_max", 0, "per second", ", max %s", 0,
     [](const Figures& f) { return Number(f.s.perSecondMax); }},
    {"frame_p50_us", 3, "frame time", "p50 %s us", 1,
     [](const Figures& f) { return Number(f.s.frameP50); }},
    {"frame_p95_us", 3, "frame time", ", p95 %s us", 1,
     [](const Figures& f) { return Number(f.s.frameP95); }},
    {"frame_p99_us", 3, "frame time", ", p99 %s us", 1,
     [](const Figures& f) { return Number(f.s.frameP99); }},
    {"frame_max_us", 3, "frame time", ", max %s us", 1,
     [](const Figures& f) { return Number(f.s.frameMax); }},
    {"compose_p50_us", 3, "compose", "p50 %s us", 1,
     [](const Figures& f) { return Number(f.s.composeP50); }},
    {"present_p50_us", 3, "present", "p50 %s us", 1,
     [](const Figures& f) { return Number(f.s.presentP50); }},
    {"compose_share", 4, "compose", ", %s % of the frame", 0,
     [](const Figures& f) { return Number(f.s.composeShare); }},
    {"compose_gbps", 3, "compose", ", %s GB/s", 2,
     [](const Figures& f) { return Number(f.composeGbps); }},
    {"compose_vs_memcpy", 4, "compose", " = %s x memcpy of the same rows", 2,
     [](const Figures& f) { return Number(f.versusMemcpy); }},
    {"memcpy_us", 3, "compose", " (%s us", 1, [](const Figures& f) { return Number(f.memcpyUs); }},
    {"memcpy_gbps", 3, "compose", ", %s GB/s", 2,
     [](const Figures& f) { return Number(f.memcpyGbps); }},
    {"memcpy_passes", 0, "compose", ", median of %s passes", 0,
     [](const Figures& f) { return Whole(static_cast<long long>(f.r.memcpyPasses.size())); }},
    {"memcpy_us_p10", 3, "compose", ", p10 %s", 1,
     [](const Figures& f) { return Number(f.memcpyP10); }},
    {"memcpy_us_p90", 3, "compose", " to p90 %s us)", 1,
     [](const Figures& f) { return Number(f.memcpyP90); }},
    {"present_path", 0, "present", " through %s", 0,
     [](const Figures& f) { return Text(f.r.presentPath); }},
    {"present_asked", 0, nullptr, nullptr, 0,
     [](const Figures& f) { return Text(f.r.presentAsked); }},
    {"frames_shown", 0, "present", ", %s frames shown", 0,
     [](const Figures& f)
     { return f.r.haveFramesShown ? Whole(static_cast<long long>(f.r.framesShown)) : None(); }},
    {"frames_shown_source", 0, "present", " (%s)", 0,
     [](const Figures& f)
     { return f.r.haveFramesShown ? TextOrNone(f.r.framesShownSource) : None(); }},
    {"runs", 0, nullptr, nullptr, 0, [](const Figures& f) { return Json(RunsJson(f.r)); }},
    {"runs_fps_mean", 2, "runs", "%s frames/s", 1,
     [](const Figures& f) { return Number(f.runs.mean); }},
    {"runs_fps_sd", 2, "runs", ", sd %s", 1, [](const Figures& f) { return Number(f.runs.sd); }},
    {"runs_fps_cv", 4, "runs", ", cv %s", 4, [](const Figures& f) { return Number(f.runs.cv); }},
    {"runs_fps_ci95_low", 2, nullptr, nullptr, 0,
     [](const Figures& f) { return Number(f.runs.ci95Low); }},
    {"runs_fps_ci95_high", 2, nullptr, nullptr, 0,
     [](const Figures& f) { return Number(f.runs.ci95High); }},
    {nullptr, 0, "runs", "%s", 0,
     [](const Figures& f)
     {
         // Both endings begin with a comma because they follow the mean, sd and cv on the same
         // line. This has to be one text-only field, since a format can hold just one value and
         // the interval has two bounds.
         return Text(std::isfinite(f.runs.ci95Low)
                         ? ", 95 % interval " + Format("%.1f", f.runs.ci95Low) + " to " +
                               Format("%.1f", f.runs.ci95High)
                         : ", no interval from fewer than " + std::to_string(MIN_INTERVAL_SAMPLES) +
                               " runs");
     }},
    {"runs_outliers", 0, nullptr, nullptr, 0,
     [](const Figures& f) { return Json(OutliersJson(f)); }},
    {"cpus", 0, "machine", "%s logical CPUs", 0, [](const Figures& f) { return Whole(f.r.cpus); }},
    {"os", 0, "machine", ", %s", 0, [](const Figures& f) { return Text(f.r.os); }},
    {"display", 0, "machine", ", display %s", 0,
     [](const Figures& f) { return Text(f.r.display); }},
    {"display_name", 0, "machine", " %s", 0,
     [](const Figures& f) { return Text(f.r.displayName); }},
};

// The text report's lines, in order, each with the width of its label column.
const char* const TEXT_LINES[] = {"frames",  "frames/s", "per second", "frame time",
                                  "compose", "present",  "runs",       "machine"};

// Joins the parts of one line from all fields that name it, in table order. Fields of different
// lines may be mixed in the table: present_p50_us stands between two compose fields without
// breaking either line. Moving a field within its own line does change the sentence, as parts
// carry their own commas and brackets; the bracket opened by memcpy_us is closed by memcpy_us_p90.
std::string TextLine(const Figures& f, const char* line)
{
    std::string text;
    for (const Field<Figures>& field : FIELDS)
    {
        // Compared as a std::string, because comparing the two char pointers would test addresses
        // and not the names.
        if (!field.get || !field.line || std::string(field.line) != line)
            continue;
        Value v = field.get(f);
        // A share of 0.834 is written as 0.8340 in the JSON and, with no decimals, as 83 here. A
        // NaN share stays NaN and shows as "-".
        if (field.json && std::string(field.json) == "compose_share")
            v = Number(v.number * 100); // a share in the JSON, per cent for a person
        if (v.kind == Value::NONE)      // not applicable here; a figure not worked out shows as "-"
            continue;
        text += Fill(field.format, AsText(v, field.textDecimals));
    }
    std::string label = line;
    // Pads the label to a column of 13, so "frames" gets seven spaces. The run lines and the note
    // and valid lines in MeasureText spell out the same width in their literals and must change
    // with it.
    label.resize(13, ' ');
    return label + text + "\n";
}

} // namespace

double FrameBytes(const MeasureResult& result)
{
    // The cast comes first so that the whole product is worked out in double. In int, 32768x16384
    // at 4 bytes a pixel would be 2^31, one more than a 32-bit int holds.
    return static_cast<double>(result.width) * result.height * 4;
}

std::vector<std::string> MeasureJsonFields()
{
    std::vector<std::string> names;
    // The same test and order as in MeasureJson, so the list matches the keys written there. Keys
    // inside the objects of "runs" are not part of it.
    for (const Field<Figures>& field : FIELDS)
        if (field.json && field.get)
            names.push_back(field.json);
    return names;
}

std::string MeasureJson(const MeasureResult& r)
{
    const Figures f = WorkOut(r);
    std::string j = "{\n";
    bool first = true;
    for (const Field<Figures>& field : FIELDS)
    {
        if (!field.json || !field.get)
            continue;
        // The comma goes before each field but the first, so fields skipped above cannot leave a
        // stray one behind.
        j += std::string(first ? "  \"" : ",\n  \"") + field.json +
             "\": " + AsJson(field.get(f), field.decimals);
        first = false;
    }
    return j + "\n}\n";
}

std::string MeasureText(const MeasureResult& r)
{
    const Figures f = WorkOut(r);
    char head[256];
    std::snprintf(head, sizeof head, "brindlework-measure %s: %dx%d, %d tile copies a frame\n",
                  r.version.c_str(), r.width, r.height, r.tiles);
    std::string t = head;
    for (const char* line : TEXT_LINES)
    {
        // The spread over the runs says nothing with fewer than two of them, and a single run's
        // figures are already in the lines above, so the line is left out. Otherwise the spread
        // comes first and a line for each run follows.
        if (std::string(line) == "runs")
        {
            if (r.runs.size() < 2)
                continue;
            t += TextLine(f, line);
            for (size_t i = 0; i < r.runs.size(); ++i)
            {
                const NumberedRun n{r.runs[i], static_cast<int>(i + 1)};
                std::string text;
                // No line name is compared here as in TextLine: every RUN_FIELDS entry with a line
                // belongs to the one line of its run. The parts join up as "run 1: 600 frames in
                // 10.000 s, 60.0 frames/s" and then the percentiles.
                for (const Field<NumberedRun>& field : RUN_FIELDS)
                    if (field.line)
                        text += Fill(field.format, AsText(field.get(n), field.textDecimals));
                t += "             " + text + "\n";
            }
            continue;
        }
        t += TextLine(f, line);
    }
    // Warnings leave the verdict alone: an outlying run is named here, while the last line depends
    // on r.valid only.
    t += MeasureWarnings(r);
    if (r.hidden)
        t += "note         the window was not wholly shown while counting (--allow-hidden): these "
             "are not the figures of a visible window\n";
    t += r.valid ? "valid        yes\n" : "valid        NO: " + r.reason + "\n";
    return t;
}

std::string MeasureWarnings(const MeasureResult& r)
{
    // Works the figures out afresh from the result, so it can be called without MeasureText or
    // MeasureJson.
    const Figures f = WorkOut(r);
    std::string t;
    // The index picks the run's own frames/s from r.runs; the message adds 1 to give the number
    // the run has elsewhere in the report.
    for (size_t i : f.runs.outliers)
        t += "warning: run " + std::to_string(i + 1) + " (" +
             Format("%.1f", r.runs[i].summary.fps) +
             " frames/s) is an outlier: more than 3 scaled median absolute deviations from the "
             "median of the runs (" +
             Format("%.1f", f.runs.median) + ")\n";
    return t;
}

std::string FrameCsvHeader()
{
    // The names must keep the order of the values in WriteFrameCsv's row format. The header is
    // separate from the rows, so several runs can follow one header, told apart by the last
    // column.
    return "frame,start_us,compose_us,present_us,frame_us,run\n";
}

bool WriteFrameCsv(std::FILE* file, const FrameStore& frames, int run, int64_t frequency)
{
    // Microseconds in one tick: at 10,000,000 ticks a second it is 0.1, so 25000 ticks are written
    // as 2500.000. The frequency must be above zero.
    const double us = 1e6 / static_cast<double>(frequency);
    char row[192];
    std::string rows;
    for (size_t i = 0; i < frames.Size(); ++i)
    {
        // Written a few thousand rows at a time: a long run's CSV need not fit in memory.
        if (rows.size() > 65536)
        {
            // With an item size of 1, fwrite returns the bytes it took, so a smaller count means a
            // failed write. Rows of earlier blocks stay in the file when this returns false.
            if (std::fwrite(rows.data(), 1, rows.size(), file) != rows.size())
                return false;
            rows.clear();
        }
        const FrameTimes& f = frames[i];
        // The index starts from 0 again for each call, so a frame is identified by its index and
        // run together. The cast gives %llu the type it expects whatever the width of size_t.
        std::snprintf(row, sizeof row, "%llu,%.3f,%.3f,%.3f,%.3f,%d\n",
                      static_cast<unsigned long long>(i), static_cast<double>(f.start) * us,
                      static_cast<double>(f.compose) * us, static_cast<double>(f.present) * us,
                      static_cast<double>(f.duration) * us, run);
        rows += row;
    }
    // Writes what is left since the last full block. A store without frames asks for 0 bytes, gets
    // 0 and so returns true. True means that the stream took the rows; stdio may hold them in its
    // buffer until a flush or close.
    return std::fwrite(rows.data(), 1, rows.size(), file) == rows.size();
}
