// The layer's side of the hooks in testing.h.
#pragma once

#include "platform/testing.h"

// True once for each failure a test asked for, and clears it.
bool TestTakeFailure(TestFailure failure);
// True with the frozen tick count when a test has set one.
bool TestTickOverride(DWORD* ticks);
// Runs the idle hook, if any.
void TestRunIdleHook();
