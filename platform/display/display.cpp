#include "platform/display/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Stand-ins for backends a build leaves out. Each exists only when its sources are absent (the
// build defines BW_HAVE_X11 / BW_HAVE_WAYLAND beside them): a weak default would not do, because
// the linker takes this object from the static library first and then never pulls the backend's
// object out of it to override the weak symbol.
#ifndef BW_HAVE_X11
DisplayBackend* DisplayX11Backend()
{
    return nullptr;
}
#endif
#ifndef BW_HAVE_WAYLAND
DisplayBackend* DisplayWaylandBackend()
{
    return nullptr;
}
bool WaylandDisplayAnswers()
{
    return false;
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
    {"wayland", DisplayWaylandBackend},
};
const char ACCEPTED_NAMES[] = "wayland, x11, memory";

// Stands in for the backend BRINDLEWORK_DISPLAY asked for when there is none: its OpenWindow
// says why, once, and fails, so the program ends the way any failed window ends it.
class RefusingBackend final : public DisplayBackend
{
public:
    // `value` is the variable's value, `built` whether it names a backend at all.
    void Set(const char* value, bool named)
    {
        char shown[DISPLAY_SHOWN_VALUE_SIZE];
        DisplayShownValue(value, shown);
        if (named)
            std::snprintf(m_message, sizeof m_message,
                          "brindlework: BRINDLEWORK_DISPLAY='%s': this build has no %s display",
                          shown, shown);
        else
            std::snprintf(m_message, sizeof m_message,
                          "brindlework: BRINDLEWORK_DISPLAY='%s' names no display (accepted: %s)",
                          shown, ACCEPTED_NAMES);
    }

    DisplayWindow* OpenWindow(int, int, const char*) override
    {
        std::fprintf(stderr, "%s\n", m_message);
        return nullptr;
    }

private:
    char m_message[384] = {};
};

RefusingBackend g_refusingBackend;

} // namespace

void DisplayShownValue(const char* value, char (&shown)[DISPLAY_SHOWN_VALUE_SIZE])
{
    size_t n = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(value ? value : "");
         *c && n + 5 < sizeof shown; ++c)
    {
        if (*c >= 0x20 && *c < 0x7F && *c != '\\' && *c != '\'')
            shown[n++] = static_cast<char>(*c);
        else
            n += static_cast<size_t>(std::snprintf(shown + n, sizeof shown - n, "\\x%02x", *c));
    }
    shown[n] = '\0';
}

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

const char* DisplayChooseBackend(const DisplayChoiceInput& input)
{
    if (input.forced && *input.forced)
    {
        // Exactly the documented names: a near miss ("MEMORY", "x11 ") is a mistake to point
        // out, not a guess to make.
        for (const NamedBackend& backend : BACKENDS)
            if (std::strcmp(backend.name, input.forced) == 0)
                return backend.name;
        return nullptr;
    }
    if (input.waylandBuilt && input.waylandDisplay && *input.waylandDisplay &&
        input.waylandAnswers && input.waylandAnswers())
        return "wayland";
    return input.x11Built ? "x11" : "memory";
}

DisplayBackend* DisplayCurrentBackend()
{
    if (g_chosenBackend)
        return g_chosenBackend;
    DisplayChoiceInput input;
    input.forced = std::getenv("BRINDLEWORK_DISPLAY");
    input.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    input.waylandBuilt = DisplayWaylandBackend() != nullptr;
    input.x11Built = DisplayX11Backend() != nullptr;
    input.waylandAnswers = WaylandDisplayAnswers;
    const char* name = DisplayChooseBackend(input);
    if (DisplayBackend* backend = DisplayBackendNamed(name))
        return backend;
    g_refusingBackend.Set(input.forced ? input.forced : "", name != nullptr);
    return &g_refusingBackend;
}

void DisplayUseBackend(DisplayBackend* backend)
{
    g_chosenBackend = backend;
}
