// Loads a bitmap resource of the program as a memory-kind Surface enlarged by a whole factor.
#pragma once

#include "platform/win32.h"

class Surface;

// The module whose resources LoadScaledBitmap reads; the entry point stores it before anything
// else.
extern HINSTANCE g_hInstance;

// Stores a new memory-kind Surface of the bitmap's size x `scale` in *out (set before any pixel is
// copied; the caller owns it), each source pixel a scale x scale block of its palette colour.
// `scale` must be at least 1. A bitmap that cannot be loaded yields an empty 0 x 0 surface.
void LoadScaledBitmap(const char* resourceName, Surface** out, int scale);
