// Counts every operator new in a test binary that links support/allocation_counter.cpp, so a test
// can show that a stretch of code allocates nothing.
#pragma once

// Calls of operator new so far.
unsigned long AllocationCount();
