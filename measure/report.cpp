#include "measure/report.h"

#include <cmath>
#include <cstdio>

namespace
{

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A JSON number with `decimals` places, or null for NaN.
std::string Number(double value, int decimals)
{
    if (!std::isfinite(value))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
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

const char* Bool(bool value)
{
    return value ? "true" : "false";
}

double GigabytesPerSecond(double bytes, double microseconds)
{
    return microseconds > 0 ? bytes / (microseconds * 1e3) : NAN;
}

// A figure for the text report: the value, or "-" when there is none.
std::string Figure(const char* format, double value)
{
    return std::isfinite(value) ? Format(format, value) : std::string("-");
}

} // namespace

double FrameBytes(const MeasureResult& result)
{
    return static_cast<double>(result.width) * result.height * 4;
}

std::string MeasureJson(const MeasureResult& r)
{
    const FrameSummary& s = r.summary;
    const double composeGbps = GigabytesPerSecond(FrameBytes(r), s.composeP50);
    const double memcpyGbps = GigabytesPerSecond(FrameBytes(r), r.memcpyUs);
    const double versusMemcpy = s.composeP50 > 0 ? r.memcpyUs / s.composeP50 : NAN;
    std::string j = "{\n";
    auto field = [&j](const char* name, const std::string& value, bool last = false)
    { j += std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n"); };
    field("program", Quoted("brindlework-measure"));
    field("version", Quoted(r.version));
    field("valid", Bool(r.valid));
    field("reason", r.reason.empty() ? "null" : Quoted(r.reason));
    field("complete", Bool(r.complete));
    field("hidden", Bool(r.hidden));
    field("allow_hidden", Bool(r.allowHidden));
    field("width", std::to_string(r.width));
    field("height", std::to_string(r.height));
    field("tiles", std::to_string(r.tiles));
    field("warmup_seconds", Number(r.warmup, 3));
    field("seconds_asked", r.framesAsked ? "null" : Number(r.secondsAsked, 3));
    field("frames_asked", r.framesAsked ? std::to_string(r.framesAsked) : "null");
    field("frames", std::to_string(s.frames));
    field("seconds", Number(s.seconds, 6));
    field("fps", Number(s.fps, 2));
    field("whole_seconds", std::to_string(s.perSecond.size()));
    field("fps_ci95_low", Number(s.ci95Low, 2));
    field("fps_ci95_high", Number(s.ci95High, 2));
    field("per_second_min", Number(s.perSecondMin, 0));
    field("per_second_median", Number(s.perSecondMedian, 1));
    field("per_second_max", Number(s.perSecondMax, 0));
    field("frame_p50_us", Number(s.frameP50, 3));
    field("frame_p95_us", Number(s.frameP95, 3));
    field("frame_p99_us", Number(s.frameP99, 3));
    field("frame_max_us", Number(s.frameMax, 3));
    field("compose_p50_us", Number(s.composeP50, 3));
    field("present_p50_us", Number(s.presentP50, 3));
    field("compose_share", Number(s.composeShare, 4));
    field("compose_gbps", Number(composeGbps, 3));
    field("memcpy_us", Number(r.memcpyUs, 3));
    field("memcpy_gbps", Number(memcpyGbps, 3));
    field("compose_vs_memcpy", Number(versusMemcpy, 4));
    field("present_path", Quoted(r.presentPath));
    field("frames_shown", r.haveFramesShown ? std::to_string(r.framesShown) : "null");
    field("frames_shown_source",
          r.haveFramesShown && !r.framesShownSource.empty() ? Quoted(r.framesShownSource) : "null");
    field("cpus", std::to_string(r.cpus));
    field("os", Quoted(r.os));
    field("display", Quoted(r.display));
    field("display_name", Quoted(r.displayName), true);
    return j + "}\n";
}

std::string MeasureText(const MeasureResult& r)
{
    const FrameSummary& s = r.summary;
    const double composeGbps = GigabytesPerSecond(FrameBytes(r), s.composeP50);
    const double memcpyGbps = GigabytesPerSecond(FrameBytes(r), r.memcpyUs);
    std::string t;
    char line[512];
    std::snprintf(line, sizeof line, "brindlework-measure %s: %dx%d, %d tile copies a frame\n",
                  r.version.c_str(), r.width, r.height, r.tiles);
    t += line;
    std::snprintf(line, sizeof line, "frames       %lld in %.3f s%s\n", s.frames, s.seconds,
                  r.complete ? "" : " (window closed early: the run is not complete)");
    t += line;
    std::string rate = Format("%.1f", s.fps);
    if (std::isfinite(s.ci95Low))
        rate += " (95 % interval " + Format("%.1f", s.ci95Low) + " to " +
                Format("%.1f", s.ci95High) + " over " + std::to_string(s.perSecond.size()) +
                " whole seconds)";
    else
        rate += " (fewer than 2 whole seconds: no interval)";
    t += "frames/s     " + rate + "\n";
    t += "per second   min " + Figure("%.0f", s.perSecondMin) + ", median " +
         Figure("%.0f", s.perSecondMedian) + ", max " + Figure("%.0f", s.perSecondMax) + "\n";
    t += "frame time   p50 " + Figure("%.1f", s.frameP50) + " us, p95 " +
         Figure("%.1f", s.frameP95) + " us, p99 " + Figure("%.1f", s.frameP99) + " us, max " +
         Figure("%.1f", s.frameMax) + " us\n";
    t += "compose      p50 " + Figure("%.1f", s.composeP50) + " us, " +
         Figure("%.0f", s.composeShare * 100) + " % of the frame, " + Figure("%.2f", composeGbps) +
         " GB/s = " + Figure("%.2f", s.composeP50 > 0 ? r.memcpyUs / s.composeP50 : NAN) +
         " x memcpy of the same rows (" + Figure("%.1f", r.memcpyUs) + " us, " +
         Figure("%.2f", memcpyGbps) + " GB/s)\n";
    t += "present      p50 " + Figure("%.1f", s.presentP50) + " us through " + r.presentPath;
    if (r.haveFramesShown)
        t += ", " + std::to_string(r.framesShown) + " frames shown" +
             (r.framesShownSource.empty() ? "" : " (" + r.framesShownSource + ")");
    t += "\n";
    std::snprintf(line, sizeof line, "machine      %d logical CPUs, %s, display %s%s%s\n", r.cpus,
                  r.os.c_str(), r.display.c_str(), r.displayName.empty() ? "" : " ",
                  r.displayName.c_str());
    t += line;
    if (r.hidden)
        t += "note         the window was hidden while counting (--allow-hidden): these are not "
             "the figures of a visible window\n";
    t += r.valid ? "valid        yes\n" : "valid        NO: " + r.reason + "\n";
    return t;
}

std::string FrameCsv(const std::vector<FrameTimes>& frames, int64_t frequency)
{
    std::string csv = "frame,start_us,compose_us,present_us,frame_us\n";
    csv.reserve(csv.size() + frames.size() * 48);
    const double us = 1e6 / static_cast<double>(frequency);
    char row[160];
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const FrameTimes& f = frames[i];
        std::snprintf(row, sizeof row, "%llu,%.3f,%.3f,%.3f,%.3f\n",
                      static_cast<unsigned long long>(i), static_cast<double>(f.start) * us,
                      static_cast<double>(f.compose) * us, static_cast<double>(f.present) * us,
                      static_cast<double>(f.frame) * us);
        csv += row;
    }
    return csv;
}
