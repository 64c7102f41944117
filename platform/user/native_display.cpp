/*
 * Chooses the display backend and present path by name, and reports what is in use. Queries about
 * one window go from its handle to its display window, and give null or false when there is none.
 */
#include "platform/native_display.h"

#include "platform/display/display.h"
#include "platform/user/user_internal.h"

#ifdef BW_HAVE_X11
#include "platform/display/x11/x11_display.h"
#endif

#include <cstring>

bool NativeUseDisplay(const char* name)
{
    DisplayBackend* backend = DisplayBackendNamed(name);
    if (!backend)
        return false;
    // Windows already open keep their display; CreateWindowExA asks for the current backend when
    // it opens a new one.
    DisplayUseBackend(backend);
    return true;
}

bool NativeUsePresentPath(const char* name)
{
#ifdef BW_HAVE_X11
    return X11DisplayUsePresentPath(name);
#else
    // With no X11 backend built in, "auto" is the one name accepted.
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

const char* NativePresentPath(HWND hwnd)
{
    DisplayWindow* display = UserDisplayWindow(hwnd);
    return display ? display->PresentPath() : nullptr;
}

bool NativeFramesShown(HWND hwnd, uint64_t* count)
{
    DisplayWindow* display = UserDisplayWindow(hwnd);
    return display && count && display->FramesShown(count);
}

const char* NativeFramesShownSource(HWND hwnd)
{
    DisplayWindow* display = UserDisplayWindow(hwnd);
    return display ? display->FramesShownSource() : nullptr;
}
