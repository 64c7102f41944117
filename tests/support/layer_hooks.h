// The Win32 layer's test switches, on the builds that have them. The real platform has none, so
// there the stand-ins below only let one test source build for both; every test that would reach
// one calls BW_SKIP_WITHOUT_LAYER_HOOKS() first and is skipped, with the reason, before it does.
#pragma once

#include "platform/win32.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include "platform/testing.h"

#define BW_LAYER_HOOKS 1

#else

#define BW_LAYER_HOOKS 0

enum TestFailure
{
    TEST_FAIL_CREATE_COMPATIBLE_DC,
    TEST_FAIL_CREATE_DIB_SECTION,
    TEST_FAIL_REGISTER_CLASS,
    TEST_FAIL_CREATE_WINDOW,
};
enum TestDisplayEvent
{
    TEST_DISPLAY_CLOSE,
    TEST_DISPLAY_EXPOSE,
    TEST_DISPLAY_ALT_F4,
    TEST_DISPLAY_ICONIFIED,
    TEST_DISPLAY_RESTORED,
};
struct TestDisplayState
{
    char title[256];
    BOOL minimised;
    BOOL hidden;
    int width;
    int height;
    unsigned presents;
};
typedef void (*TestIdleHook)(void* context);

inline void TestFailNext(TestFailure) {}
inline void TestClearFailures() {}
inline void TestSetTickCount(DWORD) {}
inline void TestUseSystemTicks() {}
inline void TestSetIdleHook(TestIdleHook, void*) {}
inline void TestUseMemoryDisplay() {}
inline BOOL TestQueueDisplayEvent(HWND, TestDisplayEvent)
{
    return FALSE;
}
inline BOOL TestGetDisplayState(HWND, TestDisplayState*)
{
    return FALSE;
}
inline int TestLiveDCCount()
{
    return 0;
}

#endif

#define BW_SKIP_WITHOUT_LAYER_HOOKS()                                                              \
    do                                                                                             \
    {                                                                                              \
        if (!BW_LAYER_HOOKS)                                                                       \
            GTEST_SKIP() << "drives the project's own Win32 layer through its test hooks, which "  \
                            "the system does not have";                                            \
    } while (0)
