#include "platform/display/display.h"

#include <cstdlib>
#include <cstring>

namespace
{

DisplayBackend* g_chosenBackend;

bool MemoryChosenByEnvironment()
{
    const char* choice = std::getenv("BRINDLEWORK_DISPLAY");
    return choice && std::strcmp(choice, "memory") == 0;
}

} // namespace

#ifndef BW_HAVE_X11
// Built without the X11 backend. This stand-in exists only when the X11 sources are absent (the
// build defines BW_HAVE_X11 beside them): a weak default would not do, because the linker takes
// this object from the static library first and then never pulls the X11 object out of it to
// override the weak symbol.
DisplayBackend* DisplayX11Backend()
{
    return nullptr;
}
#endif

DisplayBackend* DisplayCurrentBackend()
{
    if (g_chosenBackend)
        return g_chosenBackend;
    if (MemoryChosenByEnvironment())
        return DisplayMemoryBackend();
    if (DisplayBackend* x11 = DisplayX11Backend())
        return x11;
    return DisplayMemoryBackend();
}

void DisplayUseBackend(DisplayBackend* backend)
{
    g_chosenBackend = backend;
}
