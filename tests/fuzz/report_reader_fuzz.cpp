// Feeds arbitrary bytes to the JSON reader and the report reader that `compare` runs on files a
// user names. Sanitizers catch any read outside the input and runaway recursion; the checks below
// catch a reader that accepts a report it then describes wrongly.
#include "measure/compare.h"
#include "measure/json_read.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonValue value;
    std::string error;
    if (!ParseJson(text, &value, &error))
        Check(!error.empty());

    Report report;
    error.clear();
    if (!ReadReport(text, &report, &error))
    {
        Check(!error.empty());
        return 0;
    }
    Check(report.width >= 1 && report.height >= 1 && !report.runs.empty());
    const std::vector<double> counts = report.PerSecond();
    for (double c : counts)
        Check(std::isfinite(c) && c >= 0);
    // A report against itself: never faster or slower.
    const RatioInterval r = CompareMeans(counts, counts);
    Check(std::isnan(r.ratio) || r.ratio == 1);
    Check(!(r.low > 1) && !(r.high < 1));
    report.file = "fuzz.json";
    Check(!CompareTable({report, report}, false).empty());
    return 0;
}
