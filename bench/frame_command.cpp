// The measuring command beside the figure the program itself shows, both run as a user runs
// them, each as a process of its own on the same X server: brindlework-measure with its JSON
// report, and the program `brindlework` with the numbers its title shows, read by the server's
// timestamps on the title changes (TitleReader). The command's own timing must cost at most 2 %
// of the program's rate.
#include "bench/frame_bench.h"
#include "bench/title_reader.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef BW_MEASURE_PATH
#error "the build passes the measuring command's path as BW_MEASURE_PATH"
#endif
#ifndef BW_PROGRAM_PATH
#error "the build passes the program's path as BW_PROGRAM_PATH"
#endif
#ifndef BW_CHECK_MEASURE_PATH
#error "the build passes the path of scripts/e2e/check_measure.py as BW_CHECK_MEASURE_PATH"
#endif

extern char** environ;

namespace
{

// Each round counts this long (at least 2 s: the title changes once a second), after a warm-up
// of WARMUP seconds that both leave out (the program: its first title).
double CountedSeconds()
{
    return std::max(2.0, 3 * g_options.seconds);
}
const double WARMUP = 1.0;

// How long a start-up, or an end once asked, may take on a loaded machine.
const double PROCESS_SECONDS = 30;

TitleReader g_titles; // one connection for every round, as FrameWine keeps its own

// The string property `name` of `window`, or "".
std::string StringProperty(Display* display, Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                           XA_STRING, &type, &format, &items, &after, &data) == Success &&
        data && format == 8)
        value.assign(reinterpret_cast<char*>(data), items);
    if (data)
        XFree(data);
    return value;
}

// Waits up to PROCESS_SECONDS for `pid` to end; its wait status, or -1 (then it is killed).
int WaitEnd(pid_t pid)
{
    int status = 0;
    for (const double deadline = Now() + PROCESS_SECONDS; Now() < deadline; usleep(20 * 1000))
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// One round of the program: started on the X server, its window found by its process id, its
// first title left out (its span covers the start-up), the titles over CountedSeconds read, then
// closed as a window manager closes it. Sets *fps; an empty string on success, else why not.
std::string ProgramRound(double* fps)
{
    std::string error = g_titles.Open(g_options.shmDisplay);
    if (!error.empty())
        return error;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
            std::strncmp(*e, "BRINDLEWORK_DISPLAY=", 20) != 0)
            env.push_back(*e);
    env.push_back("DISPLAY=" + g_options.shmDisplay);
    env.push_back("BRINDLEWORK_DISPLAY=x11"); // as the command's --display x11
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    char path[] = BW_PROGRAM_PATH;
    char* argv[] = {path, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return "cannot run " + std::string(path) + ": " + std::strerror(spawned);
    int status = 0;
    bool ended = false;
    for (const double deadline = Now() + PROCESS_SECONDS;
         !g_titles.Find(pid) && !ended && Now() < deadline; usleep(20 * 1000))
        ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended)
        return "the program ended before its window appeared";
    if (!g_titles.Watched())
        error = "the program's window did not appear";
    else
    {
        const std::string present =
            StringProperty(g_titles.Connection(), g_titles.Watched(), "_BRINDLEWORK_PRESENT");
        if (present.compare(0, 7, "MIT-SHM") != 0)
            error = "the program presents through '" + present + "', not MIT-SHM";
        else
            *fps = g_titles.Rate(CountedSeconds());
        g_titles.Close();
    }
    g_titles.Forget();
    status = WaitEnd(pid);
    if (error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        error = "the program did not end with status 0 when closed";
    if (error.empty() && *fps <= 0)
        error = "the program showed no frame rate in its title";
    return error;
}

// One run of the measuring command, its report read by the scripts' one checker of it
// (check_measure.py): the rate, or 0 with `error` set to what the checker or the run said.
double RunMeasureCommand(std::string* error)
{
    char report[] = "/tmp/bw-measure-XXXXXX";
    const int fd = mkstemp(report);
    if (fd < 0)
    {
        *error = std::string("cannot make a report file: ") + std::strerror(errno);
        return 0;
    }
    close(fd);
    char command[2048];
    std::snprintf(command, sizeof command,
                  "DISPLAY='%s' '%s' --display x11 --seconds %.1f --warmup %.1f --json='%s' "
                  ">/dev/null 2>&1 && python3 '%s' '%s' --display x11 --path 'MIT-SHM.*' "
                  "--value fps",
                  g_options.shmDisplay.c_str(), BW_MEASURE_PATH, CountedSeconds(), WARMUP, report,
                  BW_CHECK_MEASURE_PATH, report);
    std::string output;
    if (FILE* pipe = popen(command, "r"))
    {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        if (pclose(pipe) != 0)
            *error = "brindlework-measure failed or its report did not check: " + output;
    }
    else
        *error = "cannot start brindlework-measure";
    unlink(report);
    const double fps = error->empty() ? std::strtod(output.c_str(), nullptr) : 0;
    if (error->empty() && fps <= 0)
        *error = "brindlework-measure reported no rate: " + output;
    return error->empty() ? fps : 0;
}

} // namespace

void ProgramTitle(benchmark::State& state)
{
    if (g_options.shmDisplay.empty())
    {
        state.SkipWithError("no X server with MIT-SHM");
        return;
    }
    for (auto _ : state)
    {
        double fps = 0;
        const std::string error = ProgramRound(&fps);
        if (!error.empty())
        {
            state.SkipWithError(error.c_str());
            return;
        }
        ReportRate(state, fps);
    }
}

void MeasureCommand(benchmark::State& state)
{
    if (g_options.shmDisplay.empty())
    {
        state.SkipWithError("no X server with MIT-SHM");
        return;
    }
    for (auto _ : state)
    {
        std::string error;
        const double fps = RunMeasureCommand(&error);
        if (fps <= 0)
        {
            state.SkipWithError(error.substr(0, 200).c_str());
            return;
        }
        ReportRate(state, fps);
    }
}
