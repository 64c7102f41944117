// The one include for Win32 calls. On Windows it is the real <windows.h>; elsewhere it is this
// project's own implementation of exactly the subset the program uses, with the same names,
// types and constants, so app/ and surface/ compile unchanged on both.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "api/gdi.h"
#include "api/kernel.h"
#include "api/types.h"
#include "api/user.h"
#endif
