// Kernel subset: the millisecond tick count, the performance counter and the module handle.
#pragma once

#include "types.h"

// Milliseconds since an arbitrary start, monotonic, wrapping at 2^32.
DWORD WINAPI GetTickCount();
// The monotonic clock in counts of QueryPerformanceFrequency per second; always TRUE.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
// Counts per second of QueryPerformanceCounter, fixed for the process; always TRUE.
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The program's own module for a null name; null for any other name.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);

// The program's entry, which it defines; the layer's main() calls it as the system's start-up
// would.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow);
