#include "platform/display/display.h"

#include <cstdlib>
#include <cstring>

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

namespace
{

DisplayBackend* g_chosenBackend;

// Every backend by name: the one place a name is given to a backend.
struct NamedBackend
{
    const char* name;
    DisplayBackend* (*get)();
};
const NamedBackend BACKENDS[] = {
    {"memory", DisplayMemoryBackend},
    {"x11", DisplayX11Backend},
};

} // namespace

DisplayBackend* DisplayBackendNamed(const char* name)
{
    if (!name)
        return nullptr;
    for (const NamedBackend& backend : BACKENDS)
        if (std::strcmp(backend.name, name) == 0)
            return backend.get();
    return nullptr;
}

const char* DisplayBackendName(const DisplayBackend* backend)
{
    if (!backend)
        return nullptr;
    for (const NamedBackend& named : BACKENDS)
        if (named.get() == backend)
            return named.name;
    return nullptr;
}

const char* DisplayBackendNames()
{
    // Built once from the table, leaving out backends this build lacks.
    static char names[64];
    if (!names[0])
        for (const NamedBackend& backend : BACKENDS)
            if (backend.get())
            {
                if (names[0])
                    std::strncat(names, "|", sizeof(names) - std::strlen(names) - 1);
                std::strncat(names, backend.name, sizeof(names) - std::strlen(names) - 1);
            }
    return names;
}

DisplayBackend* DisplayCurrentBackend()
{
    if (g_chosenBackend)
        return g_chosenBackend;
    if (DisplayBackend* named = DisplayBackendNamed(std::getenv("BRINDLEWORK_DISPLAY")))
        return named;
    if (DisplayBackend* x11 = DisplayX11Backend())
        return x11;
    return DisplayMemoryBackend();
}

void DisplayUseBackend(DisplayBackend* backend)
{
    g_chosenBackend = backend;
}
