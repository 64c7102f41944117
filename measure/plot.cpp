/*
 * Turns measured frame times into an SVG page, either one measurement in detail or several reports
 * side by side, and writes it as plain SVG or inside an HTML page. The page builders gather the
 * numbers and give each panel a place; the panel code sets the range of values, has DrawAxes fix
 * it and draw the frame, then converts values to page positions through Axes. Elements are
 * appended as text to one Svg object, so the order of calls is the order of painting, and later
 * shapes cover earlier ones. Values are in microseconds for frame times and seconds for start
 * times, with 1e6 between them wherever the two are added.
 */
#include "measure/plot.h"

#include "measure/figure.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const double WIDTH = 1000;
const double LEFT = 90; // room for the y axis' numbers and label
const double RIGHT = 30;
// With exactly 2000 frames each one is still drawn; the slices begin at 2001.
const int MAX_POINTS = 2000; // beyond this, frames are drawn by slices of time
const int SLICES = 1000;
const int HISTOGRAM_BINS = 80;
// Reports pick a colour by their index modulo 6, so the seventh shares the first one's. That
// literal 6 has to change together with the number of entries here.
const char* const COLOURS[] = {"#1f5fa8", "#c2410c", "#15803d", "#7e22ce", "#b91c1c", "#0e7490"};

// Page coordinates and sizes need no more than one decimal on a page 1000 units wide, and this
// keeps a plot of thousands of points short. Numbers meant for the reader go through TickLabel or
// Figure instead.
std::string Num(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Makes text fit for element content and quoted attributes. The test on the unsigned byte lets
// through those from 0x80 up, so UTF-8 such as the micro sign in the axis labels survives.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters are not allowed in XML 1.0 at all.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n')
                out += c;
        }
    }
    return out;
}

// A tick label: as few digits as the step needs.
std::string TickLabel(double value, double step)
{
    char text[32];
    // The decimals follow from the step's power of ten: 0.5 gives ceil(0.30) = 1, 0.05 gives
    // ceil(1.30) = 2. The 1e-9 stops a step like 0.1, whose logarithm may land just above a whole
    // number, from gaining a digit. More than six decimals are never printed.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(text, sizeof text, "%.*f", std::min(decimals, 6), value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about `count` parts.
double NiceStep(double range, int count)
{
    // Written as a negation so that NaN also ends here, as well as zero and negative ranges; the
    // logarithm below needs a positive number.
    if (!(range > 0))
        return 1;
    const double raw = range / count;
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    // A range of 17 in 5 parts gives raw 3.4, magnitude 1 and norm 3.4, so the step is 5. A range
    // of 0.7 gives raw 0.14, magnitude 0.1 and norm 1.4, so the step is 0.1.
    return (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
}

// Collects the page's elements as text; Document wraps them at the end. Only the text of Text is
// escaped: colours, anchors, `extra` attributes and whatever goes to Raw are inserted as they are,
// so they must be well-formed markup already.
class Svg
{
public:
    explicit Svg(double height) : m_height(height) {}

    // `extra` goes straight after the last attribute, so it must start with a space when it is not
    // empty.
    void Text(double x, double y, const std::string& text, int size = 14,
              const char* anchor = "start", const char* extra = "")
    {
        m_body += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" +
                  std::to_string(size) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
                  Escaped(text) + "</text>\n";
    }
    void Line(double x1, double y1, double x2, double y2, const char* colour, double width = 1,
              const char* extra = "")
    {
        m_body += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) +
                  "\" y2=\"" + Num(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" +
                  Num(width) + "\"" + extra + "/>\n";
    }
    void Rect(double x, double y, double w, double h, const char* colour)
    {
        // SVG does not allow a negative height, so one is drawn as zero.
        m_body += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) +
                  "\" height=\"" + Num(std::max(h, 0.0)) + "\" fill=\"" + colour + "\"/>\n";
    }
    void Raw(const std::string& element) { m_body += element; }

    // The white background comes before the body so that it lies under everything. The object is
    // left unchanged, and the width of 1000 written here must agree with WIDTH.
    std::string Document() const
    {
        const std::string h = Num(m_height);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"" +
               h + "\" viewBox=\"0 0 1000 " + h +
               "\" font-family=\"sans-serif\">\n<rect width=\"1000\" height=\"" + h +
               "\" fill=\"#ffffff\"/>\n" + m_body + "</svg>\n";
    }

private:
    double m_height;
    std::string m_body;
};

// A panel: a box on the page and the range of values it shows.
struct Axes
{
    double left, top, width, height;
    double xMin, xMax, yMin, yMax;

    // Divides by the extent of the range, so X and Y may only be used once Widen has made both
    // ranges non-empty; DrawAxes does that.
    double X(double v) const { return left + (v - xMin) / (xMax - xMin) * width; }
    // SVG's y grows downwards, so values are measured up from the panel's bottom edge. With top
    // 130, height 220 and a range of 0 to 100, the value 25 lands at 130 + 220 - 55 = 295.
    double Y(double v) const { return top + height - (v - yMin) / (yMax - yMin) * height; }
};

// Makes a range drawable: never empty, never inverted.
void Widen(double* low, double* high)
{
    // An infinite or NaN end makes the whole range 0 to 1, as no scale can be drawn from it.
    if (!std::isfinite(*low) || !std::isfinite(*high))
        *low = 0, *high = 1;
    // Equal ends grow by a tenth: 200 to 200 becomes 200 to 220. From zero or below the range
    // becomes 1 wide, since a tenth of zero would leave it empty.
    if (*high <= *low)
        *high = *low + (*low > 0 ? *low * 0.1 : 1);
}

// The panel's title, grid, ticks, numbers and axis labels; `xTicks` false leaves the x axis bare
// (a panel of categories labels its own).
void DrawAxes(Svg* svg, Axes* a, const std::string& title, const std::string& xLabel,
              const std::string& yLabel, bool xTicks = true, double minXStep = 0)
{
    // The ranges are corrected in the caller's Axes, which is why it comes as a pointer: whatever
    // the caller draws afterwards uses the same scale as the ticks. Call this before any X or Y on
    // the panel.
    Widen(&a->xMin, &a->xMax);
    Widen(&a->yMin, &a->yMax);
    svg->Text(a->left, a->top - 10, title, 16, "start", " font-weight=\"bold\"");
    const double yStep = NiceStep(a->yMax - a->yMin, 5);
    // Starts at the first multiple of the step inside the range: from 130 with a step of 50, at
    // 150. The small allowance at the end keeps the last tick when repeated adding has gone
    // slightly past yMax.
    for (double v = std::ceil(a->yMin / yStep) * yStep; v <= a->yMax + yStep * 1e-9; v += yStep)
    {
        const double y = a->Y(v);
        svg->Line(a->left, y, a->left + a->width, y, "#e2e2e2");
        svg->Line(a->left - 5, y, a->left, y, "#000000");
        svg->Text(a->left - 8, y + 5, TickLabel(v, yStep), 13, "end");
    }
    if (xTicks)
    {
        // `minXStep` keeps ticks from falling between whole units: 3 seconds in 8 parts would give
        // a step of 0.5, which a minimum of 1 raises to 1.
        const double xStep = std::max(NiceStep(a->xMax - a->xMin, 8), minXStep);
        for (double v = std::ceil(a->xMin / xStep) * xStep; v <= a->xMax + xStep * 1e-9; v += xStep)
        {
            const double x = a->X(v);
            svg->Line(x, a->top + a->height, x, a->top + a->height + 5, "#000000");
            svg->Text(x, a->top + a->height + 20, TickLabel(v, xStep), 13, "middle");
        }
    }
    // The axes themselves, drawn last so the grid does not cross them.
    svg->Line(a->left, a->top, a->left, a->top + a->height, "#000000", 2);
    svg->Line(a->left, a->top + a->height, a->left + a->width, a->top + a->height, "#000000", 2);
    svg->Text(a->left + a->width / 2, a->top + a->height + 40, xLabel, 14, "middle");
    // The label is rotated about its own anchor point, so the same cx and cy must appear in the
    // position and in the transform.
    const double cx = a->left - 62, cy = a->top + a->height / 2;
    svg->Text(cx, cy, yLabel, 14, "middle",
              (" transform=\"rotate(-90 " + Num(cx) + " " + Num(cy) + ")\"").c_str());
}

// Takes page positions, not values, and needs `ys` to be at least as long as `xs`.
std::string Polyline(const std::vector<double>& xs, const std::vector<double>& ys,
                     const char* colour, double width)
{
    std::string points;
    for (size_t i = 0; i < xs.size(); ++i)
        points += Num(xs[i]) + "," + Num(ys[i]) + " ";
    return "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" +
           Num(width) + "\" points=\"" + points + "\"/>\n";
}

// Frame time against the time it started: each frame, or slices of time with their least, median
// and most frame time.
// Dashed lines across a panel at each of `marks` (in the panel's x values).
void DrawRunEnds(Svg* svg, const Axes& a, const std::vector<double>& marks)
{
    for (double x : marks)
        svg->Line(a.X(x), a.top, a.X(x), a.top + a.height, "#666666", 1,
                  " stroke-dasharray=\"3 3\"");
}

// Draws a line through every frame, or, for many frames, a vertical bar from least to most per
// slice with a line through the medians. `startS` and `frameUs` run in parallel, in order of time.
// The panel comes by value, so the ranges set here stay here.
void DrawFrameTimes(Svg* svg, Axes a, const std::vector<double>& startS,
                    const std::vector<double>& frameUs, const std::vector<double>& runEnds)
{
    a.xMin = 0;
    // The axis ends where the last frame ends, not where it starts, so that frame's time is added
    // in seconds.
    a.xMax = startS.empty() ? 1 : startS.back() + frameUs.back() / 1e6;
    a.yMin = 0;
    // The factor leaves 5 % of headroom above the slowest frame.
    a.yMax = frameUs.empty() ? 1 : *std::max_element(frameUs.begin(), frameUs.end()) * 1.05;
    const bool sliced = frameUs.size() > static_cast<size_t>(MAX_POINTS);
    DrawAxes(svg, &a,
             sliced ? "Frame time against time (least, median and most in each of " +
                          std::to_string(SLICES) + " slices)"
                    : "Frame time against time (every frame)",
             "time since counting began (s)", "frame time (\xC2\xB5s)");
    DrawRunEnds(svg, a, runEnds);
    std::vector<double> xs, ys;
    if (!sliced)
    {
        for (size_t i = 0; i < frameUs.size(); ++i)
        {
            xs.push_back(a.X(startS[i]));
            ys.push_back(a.Y(frameUs[i]));
        }
        svg->Raw(Polyline(xs, ys, COLOURS[0], 1));
        return;
    }
    std::vector<std::vector<double>> slices(SLICES);
    for (size_t i = 0; i < frameUs.size(); ++i)
    {
        // A frame belongs to the slice it started in: 2.5 s on a 10 s axis goes to slice 250. The
        // clamp on the next line keeps a rounded or out-of-range index within the vector.
        int s = static_cast<int>(startS[i] / a.xMax * SLICES);
        slices[static_cast<size_t>(std::min(std::max(s, 0), SLICES - 1))].push_back(frameUs[i]);
    }
    std::string range = "<path stroke=\"#9bb7dc\" stroke-width=\"1\" d=\"";
    for (int s = 0; s < SLICES; ++s)
    {
        std::vector<double>& slice = slices[static_cast<size_t>(s)];
        // A slice in which no frame started, as during one very long frame, adds no point, and the
        // median line runs straight across it.
        if (slice.empty())
            continue;
        std::sort(slice.begin(), slice.end());
        // The middle of the slice: slice 250 of a 10 s axis stands at 2.505 s.
        const double x = a.X((s + 0.5) * a.xMax / SLICES);
        range += "M" + Num(x) + " " + Num(a.Y(slice.front())) + "V" + Num(a.Y(slice.back()));
        xs.push_back(x);
        // For an even count this is the upper of the two middle values: of four frames, the third.
        ys.push_back(a.Y(slice[slice.size() / 2]));
    }
    // The ranges go in first so that the median line is painted over them.
    svg->Raw(range + "\"/>\n");
    svg->Raw(Polyline(xs, ys, COLOURS[0], 1.5));
}

// Frames started in each whole second, as bars, with the mean as a dashed line.
void DrawPerSecond(Svg* svg, Axes a, const std::vector<double>& counts,
                   const std::vector<double>& runEnds)
{
    a.xMin = 0;
    // At least one second wide, so the bar width below never divides by zero when there are no
    // counts.
    a.xMax = std::max<double>(static_cast<double>(counts.size()), 1);
    a.yMin = 0;
    a.yMax = counts.empty() ? 1 : *std::max_element(counts.begin(), counts.end()) * 1.1;
    // A minimum step of 1, because each bar stands for one whole second.
    DrawAxes(svg, &a, "Frames in each whole second", "second of the count (s)", "frames", true, 1);
    DrawRunEnds(svg, a, runEnds);
    double sum = 0;
    const double bar = a.width / a.xMax;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        // Bar i fills the middle 80 % of the space from i to i + 1, leaving a tenth free on either
        // side.
        svg->Rect(a.X(static_cast<double>(i)) + bar * 0.1, a.Y(counts[i]), bar * 0.8,
                  a.Y(0) - a.Y(counts[i]), COLOURS[0]);
        sum += counts[i];
    }
    if (!counts.empty())
    {
        const double mean = sum / static_cast<double>(counts.size());
        svg->Line(a.left, a.Y(mean), a.left + a.width, a.Y(mean), "#c2410c", 2,
                  " stroke-dasharray=\"6 4\"");
        // Above the panel, where no bar can hide it.
        svg->Text(a.left + a.width, a.top - 10, "- - mean " + Figure("%.1f", mean) + " frames/s",
                  13, "end", " fill=\"#c2410c\"");
    }
}

// The histogram of frame times up to twice p99 (the rest counted in a note), p50/p95/p99 marked.
void DrawHistogram(Svg* svg, Axes a, std::vector<double> frameUs, double p50, double p95,
                   double p99)
{
    // Sorting puts the least and greatest at the ends; the vector is a copy, so the caller's
    // frames keep their order in time.
    std::sort(frameUs.begin(), frameUs.end());
    a.xMin = frameUs.empty() ? 0 : frameUs.front();
    // A few very slow frames would squeeze the rest into the first bins. With a p99 of 200 and a
    // slowest frame of 900, the axis ends at 400. Without a finite p99 it runs to the slowest
    // frame.
    a.xMax = frameUs.empty() ? 1 : std::min(frameUs.back(), std::isfinite(p99) ? p99 * 2 : 1e300);
    // Needed already here, before DrawAxes does the same: if all frames took equally long, the bin
    // width would be zero.
    Widen(&a.xMin, &a.xMax);
    std::vector<double> bins(HISTOGRAM_BINS, 0);
    size_t beyond = 0;
    const double binWidth = (a.xMax - a.xMin) / HISTOGRAM_BINS;
    for (double v : frameUs)
    {
        if (v > a.xMax)
        {
            ++beyond;
            continue;
        }
        // From 100 to 400 a bin is 3.75 wide, so 250 falls in bin 40. A value equal to xMax
        // computes to 80 and is put in the last bin, 79.
        const int b = std::min(static_cast<int>((v - a.xMin) / binWidth), HISTOGRAM_BINS - 1);
        bins[static_cast<size_t>(std::max(b, 0))] += 1;
    }
    a.yMin = 0;
    // The bins always number 80, so there is a maximum even without frames; it is then zero, and
    // DrawAxes widens the range.
    a.yMax = *std::max_element(bins.begin(), bins.end()) * 1.15;
    DrawAxes(svg, &a, "Histogram of frame times", "frame time (\xC2\xB5s)", "frames");
    for (int b = 0; b < HISTOGRAM_BINS; ++b)
    {
        const double x = a.X(a.xMin + b * binWidth);
        const double v = bins[static_cast<size_t>(b)];
        // X of the first bin's end less the panel's left edge is one bin's width on the page. One
        // unit is taken off as a gap between bars, but at least one unit is left.
        svg->Rect(x, a.Y(v), std::max(a.X(a.xMin + binWidth) - a.left - 1, 1.0), a.Y(0) - a.Y(v),
                  COLOURS[0]);
    }
    const struct
    {
        const char* name;
        double value;
        const char* colour;
    } MARKS[] = {{"p50", p50, "#15803d"}, {"p95", p95, "#c2410c"}, {"p99", p99, "#b91c1c"}};
    // Counts only the marks that are drawn, so each label sits 16 units below the one before and
    // close percentiles do not overprint each other.
    int row = 0;
    for (const auto& mark : MARKS)
    {
        // A percentile that is not finite or lies outside the drawn range gets no line.
        if (!std::isfinite(mark.value) || mark.value < a.xMin || mark.value > a.xMax)
            continue;
        const double x = a.X(mark.value);
        svg->Line(x, a.top, x, a.top + a.height, mark.colour, 2, " stroke-dasharray=\"5 3\"");
        svg->Text(x + 4, a.top + 16 + 16 * row++,
                  std::string(mark.name) + " " + Figure("%.1f", mark.value) + " \xC2\xB5s", 13,
                  "start", (std::string(" fill=\"") + mark.colour + "\"").c_str());
    }
    if (beyond)
        svg->Text(a.left + a.width - 4, a.top + 16,
                  std::to_string(beyond) + " frames beyond " + Figure("%.0f", a.xMax) +
                      " \xC2\xB5s not drawn",
                  13, "end");
}

// Ignores the case of `text` only, so `end` must be given in lower case: "PLOT.SVG" ends with
// ".svg".
bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i])
            return false;
    return true;
}

std::string Validity(bool valid, const std::string& reason)
{
    return valid ? "valid" : "NOT VALID: " + reason;
}

} // namespace

// PlotDocument gives plain SVG for every name but .html, so a name refused here would not be
// refused there.
bool PlotFileKnown(const std::string& path)
{
    return EndsWith(path, ".svg") || EndsWith(path, ".html");
}

// Joins the runs into one series and draws three panels from it, one below the other. Each run's
// `startS` and `frameUs` must be equally long. The headline figures and percentiles are taken from
// the result's summary, not worked out again from the frames.
std::string RunPlotSvg(const MeasureResult& r, const std::vector<PlotRun>& runs)
{
    // The runs one after another: each run's times moved past the ones before it.
    std::vector<double> startS, frameUs, perSecond, timeEnds, secondEnds;
    double offset = 0;
    for (const PlotRun& run : runs)
    {
        // A mark is set before a run is added, and only when frames came before it, so there is
        // none at the start or after the last run. The two lists differ in unit: one holds joined
        // time, the other the number of per-second bars so far.
        if (!startS.empty())
        {
            timeEnds.push_back(offset);
            secondEnds.push_back(static_cast<double>(perSecond.size()));
        }
        for (size_t i = 0; i < run.startS.size(); ++i)
        {
            startS.push_back(offset + run.startS[i]);
            frameUs.push_back(run.frameUs[i]);
        }
        // The next run begins where this one's last frame ended: a last start of 9.99 s and a
        // frame of 10000 µs move it to 10 s, and its frame at 0.5 s is drawn at 10.5 s.
        if (!run.startS.empty())
            offset += run.startS.back() + run.frameUs.back() / 1e6;
        perSecond.insert(perSecond.end(), run.perSecond.begin(), run.perSecond.end());
    }
    Svg svg(1010);
    svg.Text(LEFT, 30,
             "brindlework-measure " + r.version + ": " + std::to_string(r.width) + "x" +
                 std::to_string(r.height) + " through " + r.presentPath,
             20, "start", " font-weight=\"bold\"");
    svg.Text(LEFT, 54,
             std::to_string(r.cpus) + " logical CPUs, " + r.os + ", display " + r.display +
                 (r.displayName.empty() ? "" : " " + r.displayName));
    svg.Text(LEFT, 76,
             std::to_string(r.summary.frames) + " frames in " + Figure("%.3f", r.summary.seconds) +
                 " s" +
                 (r.runs.size() > 1 ? " over " + std::to_string(r.runs.size()) + " runs" : "") +
                 ", " + Figure("%.1f", r.summary.fps) + " frames/s; " + Validity(r.valid, r.reason),
             14, "start", r.valid ? "" : " fill=\"#b91c1c\" font-weight=\"bold\"");
    // The panels' tops leave about 100 units between them, which hold the tick numbers and axis
    // label of one and the title of the next. The ranges of 0 to 1 are placeholders that each
    // drawing function replaces.
    const double plotWidth = WIDTH - LEFT - RIGHT;
    DrawFrameTimes(&svg, {LEFT, 130, plotWidth, 220, 0, 1, 0, 1}, startS, frameUs, timeEnds);
    DrawPerSecond(&svg, {LEFT, 450, plotWidth, 180, 0, 1, 0, 1}, perSecond, secondEnds);
    DrawHistogram(&svg, {LEFT, 730, plotWidth, 210, 0, 1, 0, 1}, frameUs, r.summary.frameP50,
                  r.summary.frameP95, r.summary.frameP99);
    return svg.Document();
}

// Draws a row of per-second panels, one a report, and below it the means on the left and the
// frame-time percentiles on the right. A report keeps its colour in the header and in all panels.
std::string ComparePlotSvg(const std::vector<Report>& reports)
{
    const size_t n = reports.size();
    // The header takes a line of 20 units for each report, and everything below moves down with
    // it: three reports give 110, a page height of 810 and the first panels at 150.
    const double headerHeight = 50 + 20 * static_cast<double>(n);
    Svg svg(headerHeight + 700);
    svg.Text(LEFT, 30, "brindlework-measure compare: " + std::to_string(n) + " reports", 20,
             "start", " font-weight=\"bold\"");
    for (size_t i = 0; i < n; ++i)
    {
        const Report& r = reports[i];
        svg.Text(LEFT, 54 + 20 * static_cast<double>(i),
                 ReportName(i) + ": " + r.file + " - " + std::to_string(r.width) + "x" +
                     std::to_string(r.height) + " through " + r.presentPath + ", version " +
                     r.version + ", " + std::to_string(r.cpus) + " CPUs, " + r.os + "; " +
                     Validity(r.valid, r.reason),
                 13, "start", (std::string(" fill=\"") + COLOURS[i % 6] + "\"").c_str());
    }
    const double plotWidth = WIDTH - LEFT - RIGHT;

    // Per-second counts: one panel a report, one scale for all.
    double top = headerHeight + 40;
    // One maximum over all reports, so bars of equal height mean equal counts in every panel.
    // Starting at 1 keeps the scale from being empty when all counts are zero.
    double most = 1;
    for (const Report& r : reports)
        for (double v : r.PerSecond())
            most = std::max(most, v);
    const double gap = 70; // room for the next panel's numbers
    // Three reports leave (880 - 2 * 70) / 3, about 247 units, for each panel.
    const double panelWidth =
        (plotWidth - gap * static_cast<double>(n - 1)) / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i)
    {
        const std::vector<double> counts = reports[i].PerSecond();
        Axes a = {LEFT + static_cast<double>(i) * (panelWidth + gap),      top, panelWidth, 200, 0,
                  std::max<double>(static_cast<double>(counts.size()), 1), 0,   most * 1.1};
        DrawAxes(&svg, &a, i == 0 ? "Frames in each whole second, run after run" : "",
                 ReportName(i) + ": second (s)", i == 0 ? "frames" : "", true, 1);
        const double bar = a.width / a.xMax;
        // Counts on through all runs of the report. The axis was sized from PerSecond(), so that
        // must hold as many counts as the runs do together, or the bars would not fit the panel.
        double x = 0;
        for (const ReportRun& run : reports[i].runs)
        {
            for (double v : run.perSecond)
            {
                svg.Rect(a.X(x) + bar * 0.1, a.Y(v), bar * 0.8, a.Y(0) - a.Y(v), COLOURS[i % 6]);
                x += 1;
            }
            // Where one run ends and the next begins.
            if (x < a.xMax)
                DrawRunEnds(&svg, a, {x});
        }
    }

    // Mean frames/s and the 95 % interval of that mean, a bar each.
    top += 320;
    std::vector<double> means(n), lows(n), highs(n);
    double highest = 1;
    for (size_t i = 0; i < n; ++i)
    {
        const RatioInterval mean = MeanInterval(reports[i].RunCounts());
        // A mean that is not finite is drawn as zero, and a missing end of the interval falls back
        // to the mean, which shortens the error bar to nothing on that side.
        means[i] = std::isfinite(mean.ratio) ? mean.ratio : 0;
        lows[i] = std::isfinite(mean.low) ? mean.low : means[i];
        highs[i] = std::isfinite(mean.high) ? mean.high : means[i];
        highest = std::max(highest, highs[i]);
    }
    // Report i owns the stretch from i to i + 1 on the x axis, with its bar in the middle at i +
    // 0.5. DrawAxes leaves out the x ticks, as numbers there would collide with the report names.
    Axes m = {LEFT, top, plotWidth / 2 - 40, 200, 0, static_cast<double>(n), 0, highest * 1.15};
    DrawAxes(&svg, &m, "Mean frames/s, 95 % interval", "report", "frames/s", false);
    for (size_t i = 0; i < n; ++i)
    {
        const double x = m.X(static_cast<double>(i) + 0.5);
        const double w = m.width / static_cast<double>(n) * 0.5;
        svg.Rect(x - w / 2, m.Y(means[i]), w, m.Y(0) - m.Y(means[i]), COLOURS[i % 6]);
        svg.Line(x, m.Y(lows[i]), x, m.Y(highs[i]), "#000000", 2);
        svg.Line(x - 8, m.Y(lows[i]), x + 8, m.Y(lows[i]), "#000000", 2);
        svg.Line(x - 8, m.Y(highs[i]), x + 8, m.Y(highs[i]), "#000000", 2);
        svg.Text(x, m.top + m.height + 20, ReportName(i), 14, "middle");
        svg.Text(x, m.Y(highs[i]) - 6, Figure("%.0f", means[i]), 12, "middle");
    }

    // Frame-time percentiles, grouped by report.
    double slowest = 1;
    for (const Report& r : reports)
        for (double v : {r.frameP50, r.frameP95, r.frameP99})
            if (std::isfinite(v))
                slowest = std::max(slowest, v);
    // Starts 80 units right of the means panel's end, room for this panel's own numbers and label,
    // and ends at the page's right margin.
    Axes p = {LEFT + plotWidth / 2 + 40, top, plotWidth / 2 - 40, 200, 0,
              static_cast<double>(n),    0,   slowest * 1.15};
    DrawAxes(&svg, &p, "Frame time p50, p95, p99", "", "frame time (\xC2\xB5s)", false);
    for (size_t i = 0; i < n; ++i)
    {
        const double group = p.width / static_cast<double>(n);
        const double values[3] = {reports[i].frameP50, reports[i].frameP95, reports[i].frameP99};
        for (int k = 0; k < 3; ++k)
        {
            if (!std::isfinite(values[k]))
                continue;
            // The three bars begin at 0.15, 0.39 and 0.63 of the group and are 0.2 wide, so the
            // last ends at 0.83. A percentile that is skipped leaves its place empty, and the
            // others do not move.
            const double x = p.X(static_cast<double>(i)) + group * (0.15 + 0.24 * k);
            svg.Rect(x, p.Y(values[k]), group * 0.2, p.Y(0) - p.Y(values[k]), COLOURS[i % 6]);
            svg.Text(x + group * 0.1, p.top + p.height + 20,
                     k == 0   ? "p50"
                     : k == 1 ? "p95"
                              : "p99",
                     11, "middle");
        }
        svg.Text(p.X(static_cast<double>(i) + 0.5), p.top + p.height + 36, ReportName(i), 14,
                 "middle");
    }
    return svg.Document();
}

// The ending of `path` alone decides the form; nothing is opened or written here.
std::string PlotDocument(const std::string& path, const std::string& svg)
{
    if (!EndsWith(path, ".html"))
        return svg;
    // The SVG inline, without its XML declaration, which HTML does not take.
    const size_t start = svg.find("<svg");
    // If no "<svg" is found, the text is put in whole.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>brindlework-measure"
           "</title></head>\n<body style=\"margin:0\">\n" +
           svg.substr(start == std::string::npos ? 0 : start) + "</body></html>\n";
}

// `*error` is set only when this returns false. The file is opened in binary mode so that Windows
// does not change the line ends.
bool WritePlot(const std::string& path, const std::string& svg, std::string* error)
{
    const std::string text = PlotDocument(path, svg);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
    {
        *error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing flushes what is still buffered, so a full disk may show only here. fclose stands
    // first in the condition so that the file is closed even when the write has already failed.
    if (std::fclose(file) != 0 || !ok)
    {
        *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}
