#include "measure/host.h"

#include <cstdlib>
#include <thread>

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
