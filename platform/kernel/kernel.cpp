#include "platform/testing.h"
#include "platform/win32.h"

#include <ctime>

namespace
{

// What GetModuleHandleA(NULL) and the native entry hand out: the layer has one module.
char g_moduleTag;

} // namespace

DWORD WINAPI GetTickCount()
{
    DWORD ticks;
    if (TestTickOverride(&ticks))
        return ticks;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Truncation to 32 bits is the wrap every caller expects.
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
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
