// Start-up: from process start to the first presented frame.
//
// Each run starts a fresh copy of this binary, which runs the program's WinMain as the program
// would (its resources are linked in the same way) on a display backend that notes when the first
// copy reaches a window. The parent takes the time just before it spawns the child; the child
// writes the time of its first Present to a pipe; both read the performance counter, which is one
// clock for all processes of the machine. So the figure covers exec, dynamic loading, static
// set-up, WinMain up to the window and the first frame's compose and present.
#include "app/scene.h"
#include "bench/bench_main.h"
#include "bench/clock.h"
#include "platform/display/display.h"
#include "platform/hooks/layer_hooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

const char CHILD_FLAG[] = "--startup-child=";

// ----- child side ------------------------------------------------------------------------------

int g_reportFd = -1;
bool g_presented = false;
int64_t g_mainNs = 0; // when the child's main began

// Passes every call through to the real window and notes the first Present.
class FirstPresentWindow final : public DisplayWindow
{
public:
    explicit FirstPresentWindow(DisplayWindow* inner) : m_inner(inner) {}
    ~FirstPresentWindow() override { delete m_inner; }
    void SetTitle(const char* title) override { m_inner->SetTitle(title); }
    void SetShow(DisplayShow show) override { m_inner->SetShow(show); }
    bool Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) override
    {
        const bool ok = m_inner->Present(x, y, w, h, firstRow, stride);
        if (!g_presented)
        {
            const int64_t when = BenchNowNs();
            g_presented = true;
            char line[64];
            const int n =
                std::snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(g_mainNs),
                              static_cast<long long>(when));
            if (write(g_reportFd, line, static_cast<size_t>(n)) != n)
                std::_Exit(3);
        }
        return ok;
    }
    bool Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride) override
    {
        return m_inner->Read(x, y, w, h, firstRow, stride);
    }
    bool PollEvent(DisplayEvent* event) override { return m_inner->PollEvent(event); }
    const char* PresentPath() const override { return m_inner->PresentPath(); }

private:
    DisplayWindow* m_inner;
};

class FirstPresentBackend final : public DisplayBackend
{
public:
    explicit FirstPresentBackend(DisplayBackend* inner) : m_inner(inner) {}
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        DisplayWindow* window = m_inner->OpenWindow(width, height, title);
        return window ? new FirstPresentWindow(window) : nullptr;
    }

private:
    DisplayBackend* m_inner;
};

// Once the first frame is out, closes the window as a user would, so WinMain ends normally.
void CloseAfterFirstPresent(void*)
{
    static bool closing = false;
    if (g_presented && !closing && g_hWnd)
    {
        closing = true;
        PostMessageA(g_hWnd, WM_CLOSE, 0, 0);
    }
}

int RunChild(const char* backendName, int fd)
{
    g_reportFd = fd;
    DisplayBackend* inner =
        std::strcmp(backendName, "x11") == 0 ? DisplayX11Backend() : DisplayMemoryBackend();
    if (!inner)
        return 2;
    static FirstPresentBackend backend(inner);
    DisplayUseBackend(&backend);
    TestSetIdleHook(CloseAfterFirstPresent, nullptr);
    char commandLine[] = "";
    const int code = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    return g_presented ? code : 4;
}

// ----- parent side -----------------------------------------------------------------------------

std::string g_self;

// Spawns the child and returns seconds from just before the spawn to its first Present, and in
// *toMain the part of it before the child's main began; < 0 with `error` set on failure.
double TimeOneStart(const char* backendName, double* toMain, std::string* error)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        *error = "pipe failed";
        return -1;
    }
    const std::string flag = std::string(CHILD_FLAG) + backendName + "," + std::to_string(fds[1]);
    std::string self = g_self;
    char* argv[] = {&self[0], const_cast<char*>(flag.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int64_t start = BenchNowNs();
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0)
    {
        close(fds[0]);
        *error = "cannot start a child: " + std::string(std::strerror(spawned));
        return -1;
    }
    char line[64] = {};
    size_t used = 0;
    for (ssize_t n;
         used < sizeof line - 1 && (n = read(fds[0], line + used, sizeof line - 1 - used)) > 0;)
        used += static_cast<size_t>(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (used == 0)
    {
        *error = "the child presented no frame (exit status " + std::to_string(status) + ")";
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        *error = "the child ended with status " + std::to_string(status);
        return -1;
    }
    long long mainNs = 0, presentNs = 0;
    if (std::sscanf(line, "%lld %lld", &mainNs, &presentNs) != 2)
    {
        *error = "the child's report is unreadable";
        return -1;
    }
    *toMain = static_cast<double>(mainNs - start) / 1e9;
    return static_cast<double>(presentNs - start) / 1e9;
}

void Startup(benchmark::State& state, const char* backendName)
{
    for (auto _ : state)
    {
        // The X server is still busy with the previous child's exit for some tens of milliseconds
        // after it ends (back-to-back starts measured 50-80 ms, spaced ones 10-12 ms); a user's
        // start finds it idle, so each start waits for that first, outside the timed span.
        usleep(200 * 1000);
        std::string error;
        double toMain = 0;
        const double seconds = TimeOneStart(backendName, &toMain, &error);
        if (seconds < 0)
        {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        // Exec and dynamic loading, before any of the program's code runs.
        state.counters["to_main_ms"] = toMain * 1e3;
    }
}

void StartupMemory(benchmark::State& state)
{
    Startup(state, "memory");
}

void StartupX11(benchmark::State& state)
{
    if (!std::getenv("DISPLAY"))
    {
        state.SkipWithError("DISPLAY is not set");
        return;
    }
    if (!DisplayX11Backend())
    {
        state.SkipWithError("built without the X11 backend");
        return;
    }
    Startup(state, "x11");
}

} // namespace

int main(int argc, char** argv)
{
    g_mainNs = BenchNowNs();
    if (argc == 2 && std::strncmp(argv[1], CHILD_FLAG, sizeof CHILD_FLAG - 1) == 0)
    {
        const std::string request = argv[1] + sizeof CHILD_FLAG - 1;
        const size_t comma = request.find(',');
        if (comma == std::string::npos)
            return 2;
        return RunChild(request.substr(0, comma).c_str(), std::atoi(request.c_str() + comma + 1));
    }
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    g_self = n > 0 ? std::string(path, static_cast<size_t>(n)) : argv[0];

    // --starts=N: the number of starts timed per backend (each one a repetition).
    const char* startsText = TakeOption(&argc, argv, "--starts=");
    const int starts = startsText ? std::max(1, std::atoi(startsText)) : 15;

    for (auto* b : {benchmark::RegisterBenchmark("StartupMemory", StartupMemory),
                    benchmark::RegisterBenchmark("StartupX11", StartupX11)})
        b->Iterations(1)->Repetitions(starts)->UseManualTime()->Unit(benchmark::kMillisecond);
    return RunBenchmarks(argc, argv);
}
