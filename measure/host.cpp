#include "measure/host.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{

void (*g_stop)(int) = nullptr;

void OnStopSignal(int signal)
{
    g_stop(signal);
}

} // namespace

bool HostPresentMatches(const char* name, const char* path)
{
    // What each name asks for, as the display names the path it took.
    static const char* const PATHS[][2] = {{"shm-fd", "MIT-SHM fd"},
                                           {"shm-id", "MIT-SHM id"},
                                           {"put", "XPutImage"},
                                           {"wayland", "wayland-shm"}};
    if (std::strcmp(name, "auto") == 0)
        return true;
    for (const auto& pair : PATHS)
        if (std::strcmp(name, pair[0]) == 0)
            return std::strcmp(path, pair[1]) == 0;
    return false;
}

#ifdef _WIN32

#include <cstdio>

const char* HostDisplayNames()
{
    return nullptr;
}

bool HostUseDisplay(const char*)
{
    return false;
}

const char* HostPresentPath(HWND)
{
    return "GDI";
}

const char* HostPresentNames()
{
    return "auto";
}

bool HostUsePresent(const char* name)
{
    return std::strcmp(name, "auto") == 0;
}

namespace
{

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    // Ctrl+C is SIGINT's; closing the console, logging off or shutting down ask the program to
    // end as a hang-up does (1); Ctrl+Break is the runtime's SIGBREAK.
    switch (event)
    {
    case CTRL_C_EVENT:
        g_stop(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        g_stop(SIGBREAK);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_stop(1);
        // The system ends the process when this returns; the frame loop has until then to write
        // the report.
        Sleep(4000);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void HostCatchStopSignals(void (*stop)(int signal))
{
    g_stop = stop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    std::signal(SIGTERM, OnStopSignal);
}

bool HostFramesShown(HWND, uint64_t*)
{
    return false;
}

const char* HostFramesShownSource(HWND)
{
    return nullptr;
}

namespace
{

// The version the system itself reports; GetVersionEx answers what the program's manifest
// claims instead.
std::string WindowsVersion()
{
    struct VersionInfo
    {
        ULONG size, major, minor, build, platform;
        WCHAR servicePack[128];
    };
    typedef LONG(WINAPI * GetVersionCall)(VersionInfo*);
    typedef const char*(CDECL * WineVersionCall)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    std::string text = "Windows";
    if (!ntdll)
        return text;
    auto getVersion = reinterpret_cast<GetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    VersionInfo info = {};
    info.size = sizeof info;
    if (getVersion && getVersion(&info) == 0)
    {
        char number[64];
        std::snprintf(number, sizeof number, " %lu.%lu.%lu", info.major, info.minor, info.build);
        text += number;
    }
    // Wine says so through an export of its own.
    auto wineVersion = reinterpret_cast<WineVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (wineVersion)
        text += std::string(" (Wine ") + wineVersion() + ")";
    return text;
}

} // namespace

void HostDescribe(MeasureResult* result)
{
    result->cpus = static_cast<int>(std::thread::hardware_concurrency());
    result->os = WindowsVersion();
    result->display = "gdi";
    const char* x = std::getenv("DISPLAY"); // set when Wine draws on an X server
    result->displayName = x ? x : "";
}

#else

#include "platform/native_display.h"

#include <sys/utsname.h>

const char* HostDisplayNames()
{
    return NativeDisplayNames();
}

bool HostUseDisplay(const char* name)
{
    return NativeUseDisplay(name);
}

const char* HostPresentPath(HWND hwnd)
{
    const char* path = NativePresentPath(hwnd);
    return path ? path : "none";
}

const char* HostPresentNames()
{
    return "auto|shm-fd|shm-id|put|wayland";
}

bool HostUsePresent(const char* name)
{
    // The X11 paths by the layer's own choice; the compositor's buffers are Wayland's one path,
    // checked against the window's once it is open.
    return NativeUsePresentPath(std::strcmp(name, "wayland") == 0 ? "auto" : name);
}

void HostCatchStopSignals(void (*stop)(int signal))
{
    g_stop = stop;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    // A second signal of the kind ends the process at once, for a run that cannot stop.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool HostFramesShown(HWND hwnd, uint64_t* count)
{
    return NativeFramesShown(hwnd, count);
}

const char* HostFramesShownSource(HWND hwnd)
{
    return NativeFramesShownSource(hwnd);
}

void HostDescribe(MeasureResult* result)
{
    result->cpus = static_cast<int>(std::thread::hardware_concurrency());
    utsname name;
    if (uname(&name) == 0)
        result->os = std::string(name.sysname) + " " + name.release + " " + name.machine;
    else
        result->os = "unknown";
    result->display = NativeDisplayName();
    // The server the backend talks to, as its variable names it.
    const char* server = result->display == "x11"       ? std::getenv("DISPLAY")
                         : result->display == "wayland" ? std::getenv("WAYLAND_DISPLAY")
                                                        : nullptr;
    result->displayName = server ? server : "";
}

#endif
