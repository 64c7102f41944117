// native_display.h's questions about the display as a whole: which backend new windows open on,
// and by which path X11 windows present. What one window's display record says is answered in
// user/window_display.cpp, where a window handle leads to that record.
#include "platform/native_display.h"

#include "platform/display/display.h"

#ifdef BW_HAVE_X11
#include "platform/display/x11/x11_display.h"
#endif

#include <cstring>

bool NativeUseDisplay(const char* name)
{
    DisplayBackend* backend = DisplayBackendNamed(name);
    if (!backend)
        return false;
    DisplayUseBackend(backend);
    return true;
}

bool NativeUsePresentPath(const char* name)
{
#ifdef BW_HAVE_X11
    return DisplayX11UsePresentPath(name);
#else
    return name && std::strcmp(name, "auto") == 0;
#endif
}

const char* NativeDisplayNames()
{
    return DisplayBackendNames();
}

const char* NativeDisplayName()
{
    const char* name = DisplayBackendName(DisplayCurrentBackend());
    // A backend from outside the table (a test's or a benchmark's own) has no name of its own.
    return name ? name : "other";
}
