// Hooks for the project's own tests and benchmarks into the native layer: injected failures, a
// frozen tick count, an idle hook, the in-memory display and counts of live objects. They exist
// only in bw_platform_hooked (BW_LAYER_HOOKS=1), which tests and benchmarks link; the shipped
// programs link bw_platform, which has none. The real platform has no such switches, so on
// Windows the same names are stand-ins that let one test source build for both; a test that
// would reach one checks BW_LAYER_HOOKS first and is skipped there, with the reason.
#pragma once

#if !defined(_WIN32) && !BW_LAYER_HOOKS
#error "the layer's hooks are in bw_platform_hooked: link it instead of bw_platform"
#endif

#include "platform/hooks/hook_points.h"
#include "platform/win32.h"

// What a user or window manager can do to a window on the in-memory display.
enum TestDisplayEvent
{
    TEST_DISPLAY_CLOSE,     // the close button, or WM_DELETE_WINDOW from a window manager
    TEST_DISPLAY_EXPOSE,    // all of the client area must be drawn again
    TEST_DISPLAY_ALT_F4,    // Alt+F4 pressed in the window
    TEST_DISPLAY_ICONIFIED, // minimised from outside the program
    TEST_DISPLAY_RESTORED,  // shown again after that
};

// What the in-memory display shows of a window.
struct TestDisplayState
{
    char title[256]; // the caption text
    BOOL minimised;
    BOOL hidden;
    int width; // the client area
    int height;
    unsigned presents; // copies that reached the client area so far
};

typedef void (*TestIdleHook)(void* context);

#if BW_LAYER_HOOKS

// Makes the next call of one kind fail as the platform would; one shot.
void TestFailNext(TestFailure failure);
// Clears every pending failure.
void TestClearFailures();

// Freezes GetTickCount at `ticks` until the next call or TestUseSystemTicks.
void TestSetTickCount(DWORD ticks);
void TestUseSystemTicks();

// Called each time PeekMessageA finds nothing to return, before it returns 0; null removes it.
void TestSetIdleHook(TestIdleHook hook, void* context);

// New windows use the in-memory display.
void TestUseMemoryDisplay();

// Queues the event for the window's next PeekMessageA; FALSE when the window is not on the
// in-memory display.
BOOL TestQueueDisplayEvent(HWND hwnd, TestDisplayEvent event);
// FALSE when the window is not on the in-memory display.
BOOL TestGetDisplayState(HWND hwnd, TestDisplayState* state);

// Live GDI objects (bitmaps other than stock ones) and DCs, to check that nothing leaks.
int TestLiveBitmapCount();
int TestLiveDCCount();

#else

#undef BW_LAYER_HOOKS
#define BW_LAYER_HOOKS 0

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
inline int TestLiveBitmapCount()
{
    return 0;
}
inline int TestLiveDCCount()
{
    return 0;
}

#endif
