#include "platform/kernel/clock.h"

#include "platform/hooks/hook_points.h"
#include "platform/win32.h"

#include <ctime>

namespace
{

// What GetModuleHandleA(NULL) and the native entry hand out: the layer has one module.
char g_moduleTag;

} // namespace

uint64_t KernelClockNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

DWORD WINAPI GetTickCount()
{
    DWORD ticks;
    if (TestTickOverride(&ticks))
        return ticks;
    // Truncation to 32 bits is the wrap every caller expects.
    return static_cast<DWORD>(KernelClockNs() / 1000000u);
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count)
{
    count->QuadPart = static_cast<LONGLONG>(KernelClockNs());
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    // Nanoseconds: the monotonic clock's own unit.
    frequency->QuadPart = 1000000000;
    return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    return name ? nullptr : reinterpret_cast<HMODULE>(&g_moduleTag);
}
