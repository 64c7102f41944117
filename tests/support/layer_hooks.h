// The layer's hooks (platform/hooks/layer_hooks.h) and the skip that a GoogleTest case takes first
// where they are stand-ins (the real Win32).
#pragma once

#include "platform/hooks/layer_hooks.h"

#include <gtest/gtest.h>

// Skips the current case where the layer's hooks are stand-ins.
#define BW_SKIP_WITHOUT_LAYER_HOOKS()                                                              \
    do                                                                                             \
    {                                                                                              \
        if (!BW_LAYER_HOOKS)                                                                       \
            GTEST_SKIP() << "drives the project's own Win32 layer through its test hooks, which "  \
                            "the system does not have";                                            \
    } while (0)
