// Private X servers and X11 windows for tests (not on Windows): an Xvfb started by fork/exec on a
// display number it picks itself and ended by its pid, the tools the tests drive windows with,
// and the two ways a test learns what a window received: waiting for an event, and a round trip
// on the window's connection after which the events that came are all queued.
#pragma once

#include "platform/display/display.h"
#include "platform/display/x11/x11_display.h"

#include <fcntl.h>
#include <signal.h>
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

// A private Xvfb, started by fork/exec and ended by its pid.
class TestXvfb
{
public:
    // Starts the server (its screen `depth` bits deep) and waits until it accepts connections;
    // false when it could not start.
    bool Start(bool withShm, int depth = 24)
    {
        const std::string screen = "1024x768x" + std::to_string(depth);
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0)
        {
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
        // The server writes its display number once it is listening.
        std::string number;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty())
        {
            Stop();
            return false;
        }
        m_name = ":" + number;
        return true;
    }

    // Ends the server with `signal` and waits for it.
    void Stop(int signal = SIGTERM)
    {
        if (m_pid > 0)
        {
            kill(m_pid, signal);
            waitpid(m_pid, nullptr, 0);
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
