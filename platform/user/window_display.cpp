// native_display.h's questions about one window: user/ turns the handle into the window's display
// record and hands that to the display, which alone knows how its frames reach the screen.
#include "platform/display/display.h"
#include "platform/native_display.h"
#include "platform/user/user_internal.h"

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
