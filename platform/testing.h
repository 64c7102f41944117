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

// What a user or window manager can do to a window on the in-memory display.
enum TestDisplayEvent
{
    TEST_DISPLAY_CLOSE,     // the close button, or WM_DELETE_WINDOW from a window manager
    TEST_DISPLAY_EXPOSE,    // all of the client area must be drawn again
    TEST_DISPLAY_ALT_F4,    // Alt+F4 pressed in the window
    TEST_DISPLAY_ICONIFIED, // minimised from outside the program
    TEST_DISPLAY_RESTORED,  // shown again after that
};
// Queues the event for the window's next PeekMessageA; FALSE when the window is not on the
// in-memory display.
BOOL TestQueueDisplayEvent(HWND hwnd, TestDisplayEvent event);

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
// FALSE when the window is not on the in-memory display.
BOOL TestGetDisplayState(HWND hwnd, TestDisplayState* state);

// Live GDI objects (bitmaps other than stock ones) and DCs, to check that nothing leaks.
int TestLiveBitmapCount();
int TestLiveDCCount();

#endif
