/*
 * Keeps the switches that tests set and the layer reads back: pending failures, a fixed tick count
 * and an idle callback. All start out cleared, so a run that sets none of them behaves normally.
 */
#include "platform/test_hooks.h"

#include "platform/display/display.h"

namespace
{

// Indexed by TestFailure, so the bound must follow whichever enumerator is last.
bool g_failures[TEST_FAIL_CREATE_WINDOW + 1];
bool g_tickFrozen;
DWORD g_tickValue;
TestIdleHook g_idleHook;
void* g_idleContext;

} // namespace

void TestFailNext(TestFailure failure)
{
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
    // Nothing is written when ticks are not frozen, so the caller must check the result first.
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
