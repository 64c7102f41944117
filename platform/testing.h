// Hooks for the project's own tests and benchmarks, native build only: the real platform has no
// such switches, so tests that need them skip on Windows.
#pragma once

#ifndef _WIN32

#include "win32.h"

#include <cstdint>

enum TestFailure
{
    TEST_FAIL_CREATE_COMPATIBLE_DC, // the next CreateCompatibleDC returns null
    TEST_FAIL_CREATE_DIB_SECTION,   // the next CreateDIBSection returns null
    TEST_FAIL_REGISTER_CLASS,       // the next RegisterClassA returns 0
    TEST_FAIL_CREATE_WINDOW,        // the next CreateWindowExA returns null before WM_NCCREATE
};

// Makes the next call of one kind fail as the platform would; one shot.
void TestFailNext(TestFailure failure);
// Clears every pending failure.
void TestClearFailures();

// Freezes GetTickCount at `ticks` until the next call or TestUseSystemTicks.
void TestSetTickCount(DWORD ticks);
void TestUseSystemTicks();

// Called each time PeekMessageA finds nothing to return, before it returns 0; null removes it.
typedef void (*TestIdleHook)(void* context);
void TestSetIdleHook(TestIdleHook hook, void* context);

// New windows use the in-memory display.
void TestUseMemoryDisplay();

// Live GDI objects (bitmaps other than stock ones) and DCs, to check that nothing leaks.
int TestLiveBitmapCount();
int TestLiveDCCount();

#endif
