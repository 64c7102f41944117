// Kernel subset: the millisecond tick count and the module handle.
#pragma once

#include "types.h"

// Milliseconds since an arbitrary start, monotonic, wrapping at 2^32.
DWORD WINAPI GetTickCount();
// The program's own module for a null name; null for any other name.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
// The command line the process was started with (never null).
LPSTR WINAPI GetCommandLineA();
