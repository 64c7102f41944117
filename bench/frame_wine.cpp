// The Windows build of the program under Wine on the same server, its rate read from its title.
#include "bench/frame_bench.h"
#include "bench/raw_x11.h"

#include <X11/Xatom.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
// other variants; each round lets it run, drops the first title (its span includes the pause)
// and reads the titles that follow for wineSeconds. A title "Brindlework FPS:N" counts the frames
// since the one before, so the rate is the counts' sum over the span the titles cover, timed by
// the server's own timestamps on the title changes.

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
        if (!m_raw.display)
        {
            m_error = m_raw.Open(g_options.shmDisplay, false);
            if (!m_error.empty())
                return m_error;
        }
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
        while (!m_window && Now() < deadline)
        {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = 0;
                return m_error = "wine ended before the program's window appeared";
            }
            FindWindow();
            if (!m_window)
                usleep(100 * 1000);
        }
        if (!m_window)
            return m_error = "the program's window did not appear under wine";
        // Wait for its first frame-rate title, so the program is in its loop.
        XSelectInput(m_raw.display, m_window, PropertyChangeMask | StructureNotifyMask);
        XSync(m_raw.display, False);
        double unused;
        long count;
        if (!NextTitle(Now() + 10, &count, &unused))
            return m_error = "the program under wine showed no frame rate";
        kill(m_processId, SIGSTOP);
        m_failed = false;
        return "";
    }

    // One round: frames per second over wineSeconds; <= 0 on failure.
    double Round()
    {
        kill(m_processId, SIGCONT);
        long count = 0;
        double first = 0;
        double fps = -1;
        if (NextTitle(Now() + 5, &count, &first))
        {
            long frames = 0;
            double last = first;
            const double end = Now() + g_options.wineSeconds;
            double when = 0;
            while (Now() < end && NextTitle(Now() + 5, &count, &when))
            {
                frames += count;
                last = when;
            }
            if (last > first)
                fps = static_cast<double>(frames) / (last - first);
        }
        kill(m_processId, SIGSTOP);
        return fps;
    }

    // Closes the program as a window manager would and waits for it.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_processId, SIGCONT);
        if (m_window)
        {
            XEvent event = {};
            event.xclient.type = ClientMessage;
            event.xclient.window = m_window;
            event.xclient.message_type = XInternAtom(m_raw.display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = XInternAtom(m_raw.display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_raw.display, m_window, False, NoEventMask, &event);
            XSync(m_raw.display, False);
        }
        for (int i = 0; i < 100 && waitpid(m_pid, nullptr, WNOHANG) != m_pid; ++i)
            usleep(100 * 1000);
        if (waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
        m_window = 0;
    }

private:
    // Looks among the top-level windows for one titled "Brindlework...".
    void FindWindow()
    {
        Window root = DefaultRootWindow(m_raw.display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_raw.display, root, &root, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count && !m_window; ++i)
        {
            char* name = nullptr;
            if (XFetchName(m_raw.display, children[i], &name) && name)
            {
                if (std::strncmp(name, "Brindlework", 11) == 0)
                    m_window = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        if (!m_window)
            return;
        // Wine names the process that owns the window; that is the one to stop and go on.
        m_processId = m_pid;
        const Atom pidAtom = XInternAtom(m_raw.display, "_NET_WM_PID", False);
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_raw.display, m_window, pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32)
            m_processId = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
    }

    // Waits for the next change of WM_NAME to a frame-rate title; its count, and the server's
    // time of the change in seconds.
    bool NextTitle(double deadline, long* count, double* when)
    {
        Display* d = m_raw.display;
        while (Now() < deadline)
        {
            while (XPending(d))
            {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type != PropertyNotify || event.xproperty.atom != XA_WM_NAME)
                    continue;
                char* name = nullptr;
                if (!XFetchName(d, m_window, &name) || !name)
                    continue;
                const char* fps = std::strstr(name, "FPS:");
                const bool ok = fps != nullptr;
                if (ok)
                    *count = std::strtol(fps + 4, nullptr, 10);
                XFree(name);
                if (ok)
                {
                    *when = static_cast<double>(event.xproperty.time) / 1000.0;
                    return true;
                }
            }
            pollfd fd = {ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return false;
    }

    RawDisplay m_raw;
    pid_t m_pid = 0;
    pid_t m_processId = 0;
    Window m_window = 0;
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
        state.SetIterationTime(1.0 / fps);
        state.counters["fps"] = fps;
    }
}

void StopWine()
{
    g_wine.Stop();
}
