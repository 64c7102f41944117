/*
 * Measures each row of a sweep by starting this same executable as a child process and reading
 * back the JSON report it writes. RunSweep drives the work: SweepPaths or SweepSizes builds the
 * rows, InterleavedOrder fixes the order of the runs, MeasureRow runs one child through RunChild
 * and checks its report, and SweepTable turns the collected reports into text. The state is one
 * vector of SweepResult, indexed like the rows; a row holds either reports or the reason it has
 * none, and that reason takes it out of later rounds. Children run one after another, with
 * progress on stderr and the table on stdout.
 */
#include "measure/sweep.h"

#include "measure/figure.h"
#include "measure/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that a
// child sees the same variables, DISPLAY and WAYLAND_DISPLAY among them.
extern char** environ;
#endif

// ParseSweep puts this through the same checks as a typed list, so it must stay in WxH,WxH form,
// and a side above the caller's maxSide makes plain "sizes" fail.
const char* const SWEEP_DEFAULT_SIZES = "320x240,640x480,1280x720,1920x1080,3840x2160";

namespace
{

const char* const SWEEP = "brindlework-measure --sweep";

bool HasName(const char* names, const char* name)
{
    if (!names)
        return false;
    // Bars around both the list and the name make whole names match: "x11" is found in
    // "memory|x11" but not in "memory|x110".
    const std::string list = std::string("|") + names + "|";
    return list.find(std::string("|") + name + "|") != std::string::npos;
}

// The path of this program, to run it again.
std::string SelfPath()
{
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path too long for the buffer is cut and n comes back as the buffer's size, so a full
    // buffer counts as failure rather than as a shortened path.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
#else
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminator and cuts silently, so the length is passed on explicitly and a
    // completely filled buffer is taken as a cut path.
    return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, static_cast<size_t>(n))
                                                         : std::string();
#endif
}

// A new, empty file for a child's report; empty when none can be made.
std::string TempFile()
{
#ifdef _WIN32
    char folder[MAX_PATH], path[MAX_PATH];
    // With 0 as its number argument, GetTempFileNameA picks an unused name and creates the file,
    // which reserves the name until the child writes there.
    if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "bws", 0, path))
        return std::string();
    return path;
#else
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/bw-sweep-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated copy of the
    // template.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return std::string();
    // The child gets the path, not the descriptor; the file stays behind to hold the name, and
    // MeasureRow removes it.
    close(fd);
    return name.data();
#endif
}

// Runs `program` with `args` (no shell in between), its standard output discarded, and waits for
// it. False when it could not be started; else *status is its exit status (-1 when a signal
// ended it).
bool RunChild(const std::string& program, const std::vector<std::string>& args, int* status)
{
#ifdef _WIN32
    // Windows passes a child one string rather than an array, so each argument is quoted for the
    // child's C runtime to split back. The program goes first because it becomes argv[0].
    std::string line = QuoteArgument(program);
    for (const std::string& arg : args)
        line += " " + QuoteArgument(arg);
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    // The handle to NUL must be inheritable, or it would mean nothing in the child that gets it as
    // standard output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // This flag makes all three standard handles come from the structure, so input and error are
    // filled in with the parent's own as well.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = null;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    // The child holds its own inherited copy by now, so the parent closes this one whether or not
    // the start succeeded.
    if (null != INVALID_HANDLE_VALUE)
        CloseHandle(null);
    if (!started)
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *status = static_cast<int>(code);
    return true;
#else
    std::vector<std::string> all = args;
    all.insert(all.begin(), program);
    // These pointers lead into the strings of `all`, which must not be changed or destroyed before
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // This takes place in the child alone: the parent's standard output, where the table goes
    // later, is untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawn returns the error number instead of setting errno. On some systems a program
    // that cannot be executed shows up as a child with exit status 127 instead.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int wstatus;
    // A signal can interrupt the wait, so EINTR means try again; after another error there is no
    // status to give.
    while (waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR)
            return false;
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return true;
#endif
}

// One child run of `row`: its report, or in *missing why there is none.
bool MeasureRow(const std::string& self, const SweepRow& row,
                const std::vector<std::string>& passThrough, Report* report, std::string* missing)
{
    const std::string json = TempFile();
    if (json.empty())
    {
        *missing = "no temporary file for the run's report";
        return false;
    }
    std::vector<std::string> args = passThrough;
    args.push_back("--json=" + json);
    args.insert(args.end(), row.args.begin(), row.args.end());
    int status = 0;
    std::string error;
    const bool ran = RunChild(self, args, &status);
    // 3 is a finished run whose figures are not valid: its report still counts, marked so.
    const bool finished = ran && (status == 0 || status == 3);
    const bool read = finished && ReadReportFile(json, report, &error);
    // Removed after reading and before the checks below, so that no outcome leaves the file
    // behind.
    std::remove(json.c_str());
    if (!ran)
    {
        *missing = "the run could not be started";
        return false;
    }
    // The opening words "not offered" carry meaning: RunSweep compares these 11 characters to tell
    // an absent path from a failure. Status 1 is thus an absence, while status 2, or -1 after a
    // signal, fails the sweep.
    if (!finished)
    {
        *missing = status == 1 ? "not offered here (the run ended with status 1)"
                               : "the run ended with status " + std::to_string(status);
        return false;
    }
    if (!read)
    {
        *missing = error;
        return false;
    }
    // A run may finish with another present path than the one asked for, and its figures would
    // then stand under the wrong label. *report is already filled here, so callers should use it
    // only after a true return.
    if (!row.expectPath.empty() && report->presentPath != row.expectPath)
    {
        *missing = "not offered here (the display gave " + report->presentPath + ")";
        return false;
    }
    return true;
}

std::string Bytes(double bytes)
{
    // 307200 bytes (320x240 at 4 bytes a pixel) give "300 KiB", 8294400 give "7.9 MiB", and
    // exactly 2097152 give "2 MiB" without a decimal.
    const double mebibytes = bytes / (1024.0 * 1024);
    if (mebibytes >= 1)
        return Figure(mebibytes == std::floor(mebibytes) ? "%.0f MiB" : "%.1f MiB", mebibytes);
    return Figure("%.0f KiB", bytes / 1024.0);
}

} // namespace

std::string QuoteArgument(const std::string& arg)
{
    // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
    // need none, as they are literal unless a quote follows.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    // Backslashes are held back until the next character shows whether they stand before a quote.
    size_t backslashes = 0;
    for (char c : arg)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        // n backslashes before a quote become 2n + 1: the pairs read back as n, and the odd one
        // escapes the quote. So a\"b is written "a\\\"b".
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

bool ParseSweep(const std::string& value, int maxSide, SweepKind* kind,
                std::vector<std::pair<int, int>>* sizes, std::string* error)
{
    // After a success with "paths" the list is empty; after a failure it may hold the sizes read
    // before the bad one.
    sizes->clear();
    if (value == "paths")
    {
        *kind = SWEEP_PATHS;
        return true;
    }
    std::string list;
    if (value == "sizes")
        list = SWEEP_DEFAULT_SIZES;
    else if (value.compare(0, 6, "sizes=") == 0)
        list = value.substr(6);
    else
    {
        *error = "--sweep: '" + value + "' is not paths, sizes or sizes=WxH,...";
        return false;
    }
    *kind = SWEEP_SIZES;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = list.find(',', start);
        // For the last item comma is npos, and the count, still huge after the subtraction, is cut
        // by substr to the end of the list. A trailing comma gives an empty item, which is refused
        // below.
        const std::string item = list.substr(start, comma - start);
        int w = 0, h = 0, used = 0;
        // %n stores how much was read, so "640x480x2" fails with 7 of 9 characters used. The first
        // character must be a digit because %d would also accept a leading space or sign.
        if (std::sscanf(item.c_str(), "%dx%d%n", &w, &h, &used) != 2 ||
            used != static_cast<int>(item.size()) || item[0] < '0' || item[0] > '9' || w < 1 ||
            h < 1 || w > maxSide || h > maxSide)
        {
            *error = "--sweep: size '" + item + "' is not WxH with sides from 1 to " +
                     std::to_string(maxSide);
            return false;
        }
        sizes->push_back({w, h});
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

std::vector<SweepRow> SweepPaths(const char* displayNames, const char* x11Display,
                                 const char* waylandDisplay, int width, int height)
{
    std::vector<SweepRow> rows;
    auto add = [&](const std::string& label, std::vector<std::string> args, const char* expect)
    {
        SweepRow row;
        row.label = label;
        row.args = std::move(args);
        row.expectPath = expect;
        row.width = width;
        row.height = height;
        rows.push_back(row);
    };
    // A null list selects the GDI case: one row with no extra arguments and no expected path.
    if (!displayNames)
    {
        add("gdi", {}, "");
        return rows;
    }
    // A display server needs both its name in the list and a non-empty variable. "memory|x11" with
    // DISPLAY alone set gives four rows: memory and the three of X11.
    const bool x11 = x11Display && *x11Display && HasName(displayNames, "x11");
    const bool wayland = waylandDisplay && *waylandDisplay && HasName(displayNames, "wayland");
    if (HasName(displayNames, "memory"))
        add("memory", {"--display", "memory"}, "memory");
    if (x11)
    {
        // With a compositor about, DISPLAY is its XWayland.
        const std::string server = waylandDisplay && *waylandDisplay ? "xwayland" : "x11";
        // The last argument must equal the child's reported presentPath exactly, or MeasureRow
        // drops the row as not offered.
        add(server + " shm-fd", {"--display", "x11", "--present", "shm-fd"}, "MIT-SHM fd");
        add(server + " shm-id", {"--display", "x11", "--present", "shm-id"}, "MIT-SHM id");
        add(server + " put", {"--display", "x11", "--present", "put"}, "XPutImage");
    }
    if (wayland)
        add("wayland", {"--display", "wayland", "--present", "wayland"}, "wayland-shm");
    return rows;
}

std::vector<SweepRow> SweepSizes(const std::vector<std::pair<int, int>>& sizes)
{
    std::vector<SweepRow> rows;
    for (const auto& size : sizes)
    {
        SweepRow row;
        // The label is also the value of --size, so it must keep the form the command line takes.
        // expectPath stays empty, which accepts whichever path the run used.
        row.label = std::to_string(size.first) + "x" + std::to_string(size.second);
        row.args = {"--size", row.label};
        row.width = size.first;
        row.height = size.second;
        rows.push_back(row);
    }
    return rows;
}

std::vector<size_t> InterleavedOrder(size_t rows, int rounds)
{
    std::vector<size_t> order;
    // Over two rounds each row's places add up to the same sum: with 3 rows, row 0 runs at places
    // 0 and 5, row 1 at 1 and 4, row 2 at 2 and 3. A steady drift cancels out over such pairs.
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < rows; ++i)
            order.push_back(r % 2 == 0 ? i : rows - 1 - i);
    return order;
}

std::string SweepTable(const std::vector<SweepResult>& results, SweepKind kind,
                       const std::string& caches)
{
    std::vector<std::vector<std::string>> table;
    table.push_back({kind == SWEEP_SIZES ? "size" : "path", "through", "frame", "frames/s", "GB/s",
                     "ratio", "interval", "compose_vs_memcpy", "valid"});
    // The runs of the first row that has figures, which need not be the first row of the sweep:
    // rows left out are skipped before this is set.
    std::vector<std::vector<double>> first;
    bool haveFirst = false;
    std::string missing;
    for (const SweepResult& result : results)
    {
        if (result.rounds.empty())
        {
            missing += "not measured: " + result.row.label + ": " + result.missing + "\n";
            continue;
        }
        std::vector<double> fps, versus;
        std::vector<std::vector<double>> counts;
        int valid = 0;
        for (const Report& report : result.rounds)
        {
            for (const ReportRun& run : report.runs)
                fps.push_back(run.fps);
            versus.push_back(report.composeVsMemcpy);
            // Every run of every round is a run of the row.
            for (const ReportRun& run : report.runs)
                counts.push_back(run.perSecond);
            valid += report.valid ? 1 : 0;
        }
        const bool isFirst = !haveFirst;
        if (isFirst)
        {
            first = counts;
            haveFirst = true;
        }
        // Size and path are taken from the first round and stand for the whole row.
        const Report& one = result.rounds.front();
        // Four bytes a pixel, whatever the display stores. The leading 4.0 keeps the product out
        // of int range limits; 1920x1080 at 100 frames/s comes to 0.83 GB/s.
        const double frameBytes = 4.0 * one.width * one.height;
        const double median = Median(fps);
        const RatioInterval ratio = CompareRuns(first, counts);
        table.push_back({result.row.label, one.presentPath, Bytes(frameBytes),
                         Figure("%.1f", median), Figure("%.2f", median * frameBytes / 1e9),
                         Figure("%.2f", ratio.ratio),
                         !isFirst && std::isfinite(ratio.low)
                             ? Figure("%.2f", ratio.low) + "-" + Figure("%.2f", ratio.high)
                             : "-",
                         Figure("%.3f", Median(versus)),
                         std::to_string(valid) + "/" + std::to_string(result.rounds.size())});
    }
    // The heading is always in the table, so table[0] exists even when no row was measured.
    std::vector<size_t> width(table[0].size(), 0);
    for (const auto& row : table)
        for (size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    std::string out;
    for (const auto& row : table)
    {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
        {
            // Cannot wrap below zero, since width[c] is the longest cell of this column.
            const size_t pad = width[c] - row[c].size();
            // Names on the left, figures on the right.
            line += c < 2 ? row[c] + std::string(pad, ' ') : std::string(pad, ' ') + row[c];
            if (c + 1 < row.size())
                line += "  ";
        }
        out += line + "\n";
    }
    if (kind == SWEEP_SIZES)
        out +=
            "caches: " + (caches.empty() ? std::string("the system does not say") : caches) + "\n";
    return out + missing;
}

std::string CacheSizes()
{
    unsigned long long l2 = 0, l3 = 0;
#ifdef _WIN32
    DWORD bytes = 0;
    // This first call has no buffer and just reports the size needed. The one extra element below
    // keeps the vector from being empty.
    GetLogicalProcessorInformation(nullptr, &bytes);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(
        bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    if (bytes && GetLogicalProcessorInformation(info.data(), &bytes))
        for (size_t i = 0; i < bytes / sizeof info[0]; ++i)
            if (info[i].Relationship == RelationCache)
            {
                const CACHE_DESCRIPTOR& cache = info[i].Cache;
                // The first cache found at a level is kept, so sizes are not added up over cores.
                if (cache.Level == 2 && !l2)
                    l2 = cache.Size;
                if (cache.Level == 3 && !l3)
                    l3 = cache.Size;
            }
#else
    // The first CPU's caches; the kernel gives sizes as "2048K".
    for (int index = 0; index < 16; ++index)
    {
        const std::string folder =
            "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::string level, size;
        // An index without these files is passed over, and zero in l2 or l3 at the end means
        // unknown.
        if (!(std::ifstream(folder + "level") >> level) ||
            !(std::ifstream(folder + "size") >> size))
            continue;
        // The number stops at the suffix: "2048K" reads as 2048, becomes 2097152 and prints as "2
        // MiB".
        unsigned long long value = std::strtoull(size.c_str(), nullptr, 10);
        if (size.find('K') != std::string::npos)
            value *= 1024;
        else if (size.find('M') != std::string::npos)
            value *= 1024 * 1024;
        const int n = std::atoi(level.c_str());
        if (n == 2 && !l2)
            l2 = value;
        if (n == 3 && !l3)
            l3 = value;
    }
#endif
    std::string out;
    if (l2)
        out += "L2 " + Bytes(static_cast<double>(l2)) + " a core";
    if (l3)
        out += (out.empty() ? "" : ", ") + std::string("L3 ") + Bytes(static_cast<double>(l3)) +
               " shared";
    return out;
}

int RunSweep(SweepKind kind, const std::vector<std::pair<int, int>>& sizes, int rounds,
             const std::vector<std::string>& passThrough, const char* displayNames, int width,
             int height)
{
    const std::string self = SelfPath();
    if (self.empty())
    {
        std::fprintf(stderr, "%s: cannot find this program's own file to run it\n", SWEEP);
        return 1;
    }
    std::vector<SweepResult> results;
    const std::vector<SweepRow> rows =
        kind == SWEEP_PATHS ? SweepPaths(displayNames, std::getenv("DISPLAY"),
                                         std::getenv("WAYLAND_DISPLAY"), width, height)
                            : SweepSizes(sizes);
    // One result per row in the same order, so the indices from InterleavedOrder fit both vectors.
    for (const SweepRow& row : rows)
        results.push_back({row, {}, ""});
    bool failed = false;
    const std::vector<size_t> order = InterleavedOrder(rows.size(), rounds);
    for (size_t k = 0; k < order.size(); ++k)
    {
        SweepResult& result = results[order[k]];
        // A row that was not there in the first round is not asked again.
        if (!result.missing.empty())
            continue;
        // k / rows.size() + 1 is the round: with 3 rows, k = 4 is in round 2. With no rows the
        // order is empty, so the division is not reached.
        std::fprintf(stderr, "%s: round %zu of %d: %s\n", SWEEP, k / rows.size() + 1, rounds,
                     result.row.label.c_str());
        Report report;
        std::string missing;
        if (MeasureRow(self, result.row, passThrough, &report, &missing))
            result.rounds.push_back(report);
        else
        {
            // The failure test must come before the clearing, as it asks whether earlier rounds
            // gave reports. Clearing then makes SweepTable list the row as not measured, because
            // it goes by empty rounds.
            result.missing = missing;
            // A row that gave figures before and then fails is a failure, not an absence.
            failed = failed || !result.rounds.empty() || missing.compare(0, 11, "not offered") != 0;
            result.rounds.clear();
        }
    }
    std::fputs(SweepTable(results, kind, kind == SWEEP_SIZES ? CacheSizes() : "").c_str(), stdout);
    std::fflush(stdout);
    bool any = false, invalid = false;
    for (const SweepResult& result : results)
        for (const Report& report : result.rounds)
        {
            any = true;
            invalid = invalid || !report.valid;
        }
    // Status 1 outranks 3: a failed run, or no figures at all, hides that some reports were not
    // valid.
    if (!any || failed)
        return 1;
    return invalid ? 3 : 0;
}
