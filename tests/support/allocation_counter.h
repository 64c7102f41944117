// Counts the heap allocations of a test binary that links support/allocation_counter.cpp, so a
// test can show that a stretch of code allocates nothing. Natively it sees every allocator:
// malloc and its relatives are interposed (the executable's definitions win over the C library's
// for every library in the process, Xlib included) and forward to the C library's own entry
// points, and the global operator new and delete go through them; under AddressSanitizer, whose
// runtime already owns malloc, the sanitizer's allocation hook counts instead. On Windows, whose
// statically linked runtime cannot be interposed, it counts operator new only.
//
// What the display servers' client libraries allocate is counted apart: libxcb reads each X event
// into blocks of its own, and libwayland-client allocates for each request and event it
// marshals. An allocation is a client library's when the first caller outside this executable is
// in its code: malloc's own return address here, the sanitizer's record of the allocation's
// stack under AddressSanitizer.
#pragma once

// Turns counting on or off; it is on from the start.
void CountAllocations(bool on);
// Sets both counts to 0.
void ResetAllocationCounts();
// The allocations counted so far but the client libraries': the program's and the layer's own.
unsigned long AllocationCount();
// The client libraries' allocations counted so far (none on Windows).
unsigned long LibraryAllocationCount();
// True when libwayland-client is loaded in the process (never on Windows).
bool WaylandClientLoaded();
