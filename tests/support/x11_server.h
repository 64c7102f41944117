// Private X servers and X11 windows for tests (not on Windows): an Xvfb started by fork/exec on a
// display number it picks itself and ended by its pid, as scripts/lib/xvfb.sh starts the scripts'
// servers, and with the test process too when that is killed; the tools the tests drive windows
// with, and the two ways a test learns what a window received: waiting for an event, and a round
// trip on the window's connection after which the events that came are all queued.
#pragma once

#include "platform/display/display.h"
#include "platform/display/x11/x11_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// How long a test waits for something it expects: far beyond what it takes on an idle machine,
// so that only a fault (a hang, an event that never comes) runs into it on a loaded one.
const int EXPECTED_WITHIN_MS = 20000;
// How long a stopped server may take to end before it is killed.
const int STOP_GRACE_MS = 10000;

inline bool ToolExists(const char* tool)
{
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command and returns what it printed on stdout.
inline std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// An X window id as the tools take it ("0x1a00002").
inline std::string WindowIdText(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// Sockets this process holds open: its connections to X servers among them.
inline int OpenSockets()
{
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.compare(0, 7, "socket:") == 0)
            ++sockets;
    }
    return sockets;
}

// In a child just forked by `parent`: the child gets `signal` when the test process ends, also
// when it is killed (no server or child outlives a test that timed out). Ends the child at once
// when the parent is already gone.
inline void EndWithParent(pid_t parent, int signal)
{
    prctl(PR_SET_PDEATHSIG, signal);
    if (getppid() != parent)
        _exit(1);
}

// A private Xvfb, started by fork/exec and ended by its pid.
class TestXvfb
{
public:
    // Starts the server (its screen `depth` bits deep, `extra` added to its arguments) and waits
    // until it accepts connections; false when it could not start or did not say within
    // EXPECTED_WITHIN_MS that it listens.
    bool Start(bool withShm, int depth = 24, const std::vector<std::string>& extra = {})
    {
        const std::string screen = "1024x768x" + std::to_string(depth);
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0)
        {
            EndWithParent(parent, SIGTERM);
            close(ready[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            dup2(devnull, STDOUT_FILENO);
            const std::string fd = std::to_string(ready[1]);
            std::vector<const char*> args = {"Xvfb", "-displayfd",   fd.c_str(),  "-screen",
                                             "0",    screen.c_str(), "-nolisten", "tcp"};
            if (!withShm)
            {
                args.push_back("-extension");
                args.push_back("MIT-SHM");
            }
            for (const std::string& arg : extra)
                args.push_back(arg.c_str());
            args.push_back(nullptr);
            execvp("Xvfb", const_cast<char* const*>(args.data()));
            _exit(127);
        }
        close(ready[1]);
        if (m_pid < 0)
        {
            close(ready[0]);
            return false;
        }
        // The server writes its display number once it is listening; a server that hangs before
        // that fails the start instead of the test.
        std::string number;
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(EXPECTED_WITHIN_MS);
        for (char c = 0; c != '\n';)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd wait = {ready[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) != 1 ||
                read(ready[0], &c, 1) != 1)
                break;
            if (c != '\n')
                number += c;
        }
        close(ready[0]);
        if (number.empty())
        {
            Stop();
            return false;
        }
        m_name = ":" + number;
        return true;
    }

    // Ends the server with `signal` and waits for it; a server that has not ended STOP_GRACE_MS
    // later (Xvfb has been seen to sit on a SIGTERM) is killed, so no test hangs on its teardown.
    void Stop(int signal = SIGTERM)
    {
        if (m_pid > 0)
        {
            kill(m_pid, signal);
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_GRACE_MS);
            bool ended = false;
            while (!ended && std::chrono::steady_clock::now() < end)
            {
                ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
                if (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!ended)
            {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        m_pid = -1;
    }

    ~TestXvfb() { Stop(); }

    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Polls until an event of `kind` arrives or `timeoutMs` passes; every event seen is kept.
inline bool WaitForEvent(DisplayWindow* window, DisplayEventKind kind,
                         std::vector<DisplayEvent>* seen, int timeoutMs = EXPECTED_WITHIN_MS)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        DisplayEvent event;
        while (window->PollEvent(&event))
        {
            seen->push_back(event);
            if (event.kind == kind)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A child process presenting frames to a window of its own until it is ended, its stderr kept.
class PresentingChild
{
public:
    // Forks the child, which opens a window on `display` and presents frames for ever; returns
    // once four frames are through (the loop is in its steady state), with the window's id. False
    // when the child did not get that far.
    bool Start(const std::string& display)
    {
        int err[2];
        if (pipe(err) != 0)
            return false;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0)
        {
            EndWithParent(parent, SIGKILL);
            close(err[0]);
            dup2(err[1], STDERR_FILENO);
            setenv("DISPLAY", display.c_str(), 1);
            const int width = 640, height = 480;
            DisplayWindow* window = DisplayX11Backend()->OpenWindow(width, height, "presenting");
            if (!window)
                _exit(100);
            window->SetShow(DISPLAY_SHOW_NORMAL);
            std::vector<uint32_t> frame(width * height, 0x123456);
            const uint8_t* top = reinterpret_cast<uint8_t*>(&frame[(height - 1) * width]);
            for (long i = 0;; ++i)
            {
                window->Present(0, 0, width, height, top, -width * 4);
                DisplayEvent event;
                while (window->PollEvent(&event))
                {
                }
                if (i == 3)
                    std::fprintf(stderr, "%s\n", WindowIdText(X11DisplayWindowId(window)).c_str());
            }
        }
        close(err[1]);
        m_err = err[0];
        if (m_pid < 0)
            return false;
        char c;
        while (m_windowId.find('\n') == std::string::npos && read(m_err, &c, 1) == 1)
            m_windowId += c;
        if (m_windowId.compare(0, 2, "0x") != 0 || m_windowId.back() != '\n')
            return false;
        m_windowId.pop_back();
        return true;
    }

    // Waits up to EXPECTED_WITHIN_MS for the child to end by itself; false when it did not (it is
    // killed then). `status` is its wait status.
    bool WaitForEnd(int* status)
    {
        bool ended = false;
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(EXPECTED_WITHIN_MS);
        while (!ended && std::chrono::steady_clock::now() < end)
        {
            ended = waitpid(m_pid, status, WNOHANG) == m_pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ended)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, status, 0);
        }
        m_pid = -1;
        return ended;
    }

    // What the child wrote to stderr after the window's id, up to its end.
    std::string ReadRest()
    {
        std::string rest;
        char c;
        while (read(m_err, &c, 1) == 1)
            rest += c;
        return rest;
    }

    const std::string& WindowId() const { return m_windowId; }

    ~PresentingChild()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_err >= 0)
            close(m_err);
    }

private:
    pid_t m_pid = -1;
    int m_err = -1;
    std::string m_windowId;
};

// Every event that came for `window` until now: after a round trip on its connection, whatever
// the server sent it before is queued. A tool that drove the window has ended by then, and the
// server has handled its requests (its connection closed with a round trip of its own).
inline std::vector<DisplayEvent> TakeQueuedEvents(DisplayWindow* window)
{
    X11DisplaySync(window);
    std::vector<DisplayEvent> seen;
    DisplayEvent event;
    while (window->PollEvent(&event))
        seen.push_back(event);
    return seen;
}
