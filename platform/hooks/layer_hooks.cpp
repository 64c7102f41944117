/*
 * Keeps the failures, tick count and idle callback that tests set in plain globals, which the
 * layer's calls read back through the functions of hook_points.h. A test must therefore set a hook
 * before the call it should affect. The display functions hold no state here: they turn an HWND
 * into its display window and go through the in-memory backend.
 */
#include "platform/hooks/layer_hooks.h"

#include "platform/display/display.h"
#include "platform/display/memory/memory_display.h"
#include "platform/user/user_internal.h"

#include <cstring>

namespace
{

// Indexed by TestFailure, so the size relies on TEST_FAIL_CREATE_WINDOW staying the last
// enumerator.
bool g_failures[TEST_FAIL_CREATE_WINDOW + 1];
bool g_tickFrozen;
DWORD g_tickValue;
TestIdleHook g_idleHook;
void* g_idleContext;

} // namespace

void TestFailNext(TestFailure failure)
{
    // A flag, not a count: setting it twice before the layer takes it gives one failure.
    g_failures[failure] = true;
}

void TestClearFailures()
{
    for (bool& pending : g_failures)
        pending = false;
}

bool TestTakeFailure(TestFailure failure)
{
    const bool pending = g_failures[failure];
    g_failures[failure] = false;
    return pending;
}

void TestSetTickCount(DWORD ticks)
{
    g_tickFrozen = true;
    g_tickValue = ticks;
}

void TestUseSystemTicks()
{
    g_tickFrozen = false;
}

bool TestTickOverride(DWORD* ticks)
{
    // Without a frozen count *ticks stays unwritten, so callers must test the result first.
    if (g_tickFrozen)
        *ticks = g_tickValue;
    return g_tickFrozen;
}

void TestSetIdleHook(TestIdleHook hook, void* context)
{
    g_idleHook = hook;
    g_idleContext = context;
}

void TestRunIdleHook()
{
    if (g_idleHook)
        g_idleHook(g_idleContext);
}

void TestUseMemoryDisplay()
{
    DisplayUseBackend(DisplayMemoryBackend());
}

BOOL TestQueueDisplayEvent(HWND hwnd, TestDisplayEvent event)
{
    DisplayWindow* window = UserDisplayWindow(hwnd);
    MemoryDisplayState state;
    if (!window || !MemoryDisplayGetState(window, &state))
        return FALSE;
    DisplayEvent queued = {};
    switch (event)
    {
    case TEST_DISPLAY_CLOSE:
        queued.kind = DISPLAY_EVENT_CLOSE;
        break;
    case TEST_DISPLAY_EXPOSE:
        queued.kind = DISPLAY_EVENT_EXPOSE;
        // The exposed area is the client size at queueing time.
        queued.width = state.width;
        queued.height = state.height;
        break;
    case TEST_DISPLAY_ALT_F4:
        queued.kind = DISPLAY_EVENT_ALT_F4;
        break;
    case TEST_DISPLAY_ICONIFIED:
        queued.kind = DISPLAY_EVENT_ICONIFIED;
        break;
    case TEST_DISPLAY_RESTORED:
        queued.kind = DISPLAY_EVENT_RESTORED;
        break;
    }
    return MemoryDisplayQueueEvent(window, queued) ? TRUE : FALSE;
}

BOOL TestGetDisplayState(HWND hwnd, TestDisplayState* state)
{
    DisplayWindow* window = UserDisplayWindow(hwnd);
    MemoryDisplayState shown;
    if (!state || !window || !MemoryDisplayGetState(window, &shown))
        return FALSE;
    // strncpy adds no terminator when it fills its count: a 300-character title keeps 255, and the
    // next line ends it.
    std::strncpy(state->title, shown.title, sizeof(state->title) - 1);
    state->title[sizeof(state->title) - 1] = '\0';
    state->minimised = shown.show == DISPLAY_SHOW_MINIMISED;
    state->hidden = shown.show == DISPLAY_SHOW_HIDDEN;
    state->width = shown.width;
    state->height = shown.height;
    state->presents = shown.presents;
    return TRUE;
}
