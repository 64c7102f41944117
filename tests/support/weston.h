// A private headless weston for tests (pixman renderer; no xdg-decoration, no seat), started by
// fork/exec and ended by its pid, with its socket in a runtime folder of its own. While it runs,
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR name it. Needs the Wayland backend (BW_HAVE_WAYLAND).
#pragma once

#include "platform/display/display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

class Weston
{
public:
    static bool Installed() { return std::system("command -v weston >/dev/null 2>&1") == 0; }

    // Starts weston (its outputs at `scale`) and waits until a client gets an answer; false when
    // it did not start.
    bool Start(int scale = 1)
    {
        char folder[] = "/tmp/bw-wayland-test.XXXXXX";
        if (!mkdtemp(folder))
            return false;
        m_runtime = folder;
        chmod(folder, 0700);
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        m_hadRuntime = saved != nullptr;
        m_savedRuntime = saved ? saved : "";
        m_pid = fork();
        if (m_pid == 0)
        {
            // A test killed from outside (a timeout) takes its compositor with it, also one the
            // test had stopped (SIGSTOP), which a SIGTERM would leave waiting.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            dup2(devnull, STDOUT_FILENO);
            setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            const std::string scaleArg = "--scale=" + std::to_string(scale);
            execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman",
                   "--socket=bw-test", "--idle-time=0", scaleArg.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0)
            return false;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        setenv("WAYLAND_DISPLAY", "bw-test", 1);
        // Ready once a client gets an answer; a loaded machine may take seconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end)
        {
            if (DisplayWaylandAnswers())
                return true;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Stop(int signal = SIGTERM)
    {
        if (m_pid > 0)
        {
            kill(m_pid, signal);
            kill(m_pid, SIGCONT); // a stopped compositor takes its signal only once it runs
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    // Stops it, removes its folder and puts the environment back.
    ~Weston()
    {
        Stop();
        if (m_runtime.empty())
            return;
        std::system(("rm -rf '" + m_runtime + "'").c_str());
        unsetenv("WAYLAND_DISPLAY");
        if (m_hadRuntime)
            setenv("XDG_RUNTIME_DIR", m_savedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    pid_t Pid() const { return m_pid; }
    // Its runtime folder (XDG_RUNTIME_DIR).
    const std::string& Runtime() const { return m_runtime; }

private:
    pid_t m_pid = -1;
    std::string m_runtime;
    bool m_hadRuntime = false;
    std::string m_savedRuntime;
};
