// The Windows build of the program under Wine on the same server, its rate read from its title.
#include "bench/frame_bench.h"
#include "bench/title_reader.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

// The Windows build of the program under Wine on the same server. Wine starts once, at its first
// round, and is stopped (SIGSTOP) between its rounds so that it takes no processor time from the
// other variants: the program and every other process of its prefix (wineserver, winedevice and
// the rest wake hundreds of times a second, and on two CPUs each wake-up preempted the loop being
// measured: 0.03-0.11 times a frame, 15-25 % of the program's rate); each round lets it run, drops
// the first title (its span includes the pause) and reads the titles that follow for wineSeconds. A
// title "Brindlework FPS:N" counts the frames since the one before, so the rate is the counts' sum
// over the span the titles cover, timed by the server's own timestamps on the title changes
// (TitleReader).

class WineProgram
{
public:
    ~WineProgram() { Stop(); }

    // Starts Wine and waits for the program's window; an empty string on success.
    std::string Start()
    {
        if (m_failed)
            return m_error;
        if (m_pid > 0)
            return "";
        m_failed = true;
        if (g_options.wineExe.empty() || access(g_options.wineExe.c_str(), R_OK) != 0)
            return m_error = "no Windows build of the program to run";
        m_error = m_titles.Open(g_options.shmDisplay);
        if (!m_error.empty())
            return m_error;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WINEDEBUG=", 10) != 0 &&
                std::strncmp(*e, "WINEPREFIX=", 11) != 0)
                env.push_back(*e);
        env.push_back("DISPLAY=" + g_options.shmDisplay);
        env.push_back("WINEDEBUG=-all");
        if (!g_options.winePrefix.empty())
            env.push_back("WINEPREFIX=" + g_options.winePrefix);
        std::vector<char*> envp;
        for (std::string& s : env)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
        std::string exe = g_options.wineExe;
        char wine[] = "wine";
        char* argv[] = {wine, &exe[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "wine", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            m_pid = 0;
            return m_error = "cannot run wine: " + std::string(std::strerror(spawned));
        }
        // A new prefix is set up on first use, which takes a while.
        const double deadline = Now() + 180;
        // Wine's processes are not the one spawned, so any window of the program will do.
        while (!m_titles.Find(0) && Now() < deadline)
        {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = 0;
                return m_error = "wine ended before the program's window appeared";
            }
            usleep(100 * 1000);
        }
        if (!m_titles.Watched())
            return m_error = "the program's window did not appear under wine";
        // Wine names the process that owns the window; that is the one to stop and go on.
        m_processId = m_titles.Owner() ? m_titles.Owner() : m_pid;
        // Wait for its first frame-rate title, so the program is in its loop.
        double unused;
        long count;
        if (!m_titles.NextTitle(Now() + 10, &count, &unused))
            return m_error = "the program under wine showed no frame rate";
        Pause();
        m_failed = false;
        return "";
    }

    // One round: frames per second over wineSeconds; <= 0 on failure.
    double Round()
    {
        Resume();
        const double fps = m_titles.Rate(g_options.wineSeconds);
        Pause();
        return fps;
    }

    // Closes the program as a window manager would and waits for it.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        Resume();
        m_titles.Close();
        for (int i = 0; i < 100 && waitpid(m_pid, nullptr, WNOHANG) != m_pid; ++i)
            usleep(100 * 1000);
        if (waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
        m_titles.Forget();
    }

private:
    void Pause()
    {
        kill(m_processId, SIGSTOP);
        SignalPrefix(SIGSTOP);
    }
    void Resume()
    {
        SignalPrefix(SIGCONT);
        kill(m_processId, SIGCONT);
    }

    // Sends `signal` to Wine's own processes of the prefix the program runs in: those whose
    // environment names it and whose name is Wine's (wine..., ....exe). Nothing without a prefix
    // of our own, where other Wine programs of the user may share the default one.
    void SignalPrefix(int signal)
    {
        if (g_options.winePrefix.empty())
            return;
        const std::string wanted = "WINEPREFIX=" + g_options.winePrefix;
        DIR* proc = opendir("/proc");
        if (!proc)
            return;
        while (dirent* entry = readdir(proc))
        {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0 || pid == getpid() || pid == m_processId)
                continue;
            const std::string dir = std::string("/proc/") + entry->d_name;
            const std::string name = ReadAll(dir + "/comm");
            const bool wines =
                name.compare(0, 4, "wine") == 0 || name.find(".exe") != std::string::npos;
            if (!wines)
                continue;
            const std::string environment = ReadAll(dir + "/environ");
            // One NAME=value after another, each ended by a NUL.
            for (size_t at = 0; at < environment.size();)
            {
                size_t end = environment.find('\0', at);
                if (end == std::string::npos)
                    end = environment.size();
                if (environment.compare(at, end - at, wanted) == 0)
                {
                    kill(pid, signal);
                    break;
                }
                at = end + 1;
            }
        }
        closedir(proc);
    }

    static std::string ReadAll(const std::string& path)
    {
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "r"))
        {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            std::fclose(file);
        }
        return text;
    }

    TitleReader m_titles;
    pid_t m_pid = 0;
    pid_t m_processId = 0;
    bool m_failed = false;
    std::string m_error;
};
WineProgram g_wine;

} // namespace

void FrameWine(benchmark::State& state)
{
    const std::string error = g_wine.Start();
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
    {
        const double fps = g_wine.Round();
        if (fps <= 0)
        {
            state.SkipWithError("no frame-rate title under wine in this round");
            return;
        }
        ReportRate(state, fps);
    }
}

void StopWine()
{
    g_wine.Stop();
}
