// The places where the layer's implementation of a Win32 call asks the hooks of layer_hooks.h.
// In bw_platform (BW_LAYER_HOOKS unset) each is an inline constant and the call's code holds no
// trace of them; in bw_platform_hooked they reach layer_hooks.cpp.
#pragma once

#include "platform/win32.h"

// The calls whose next one a test can make fail (TestFailNext).
enum TestFailure
{
    TEST_FAIL_CREATE_COMPATIBLE_DC, // the next CreateCompatibleDC returns null
    TEST_FAIL_CREATE_DIB_SECTION,   // the next CreateDIBSection returns null
    TEST_FAIL_REGISTER_CLASS,       // the next RegisterClassA returns 0
    TEST_FAIL_CREATE_WINDOW,        // the next CreateWindowExA returns null before WM_NCCREATE
};

#if BW_LAYER_HOOKS

// True once for each failure a test asked for, and clears it.
bool TestTakeFailure(TestFailure failure);
// True with the frozen tick count when a test has set one.
bool TestTickOverride(DWORD* ticks);
// Runs the idle hook, if any.
void TestRunIdleHook();

#else

inline bool TestTakeFailure(TestFailure)
{
    return false;
}
inline bool TestTickOverride(DWORD*)
{
    return false;
}
inline void TestRunIdleHook() {}

#endif
