// Counts every heap allocation of a test binary that links support/allocation_counter.cpp: the C
// allocator's functions (malloc, calloc, realloc and the aligned ones) and operator new, so a test
// can show that a stretch of code allocates nothing, whichever allocator it would use. On Windows
// only operator new is counted: the system's C library cannot be replaced there.
#pragma once

// Allocations so far.
unsigned long AllocationCount();
