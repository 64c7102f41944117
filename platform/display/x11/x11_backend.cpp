// The X11 backend's entry: DisplayX11Backend, which opens the windows, and the choice of present
// path of x11_display.h.
#include "platform/display/x11/x11_display.h"
#include "platform/display/x11/x11_internal.h"

#include <cstdio>
#include <cstring>

namespace
{

X11PathChoice g_askedPath = X11_PATH_AUTO;

class X11Backend final : public DisplayBackend
{
public:
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        if (width <= 0 || height <= 0)
        {
            DisplayErrorLine("cannot make a %dx%d window", width, height);
            return nullptr;
        }
        X11Window* window = new X11Window();
        if (!window->Open(width, height, title))
        {
            delete window;
            return nullptr;
        }
        return window;
    }
};

} // namespace

X11PathChoice X11AskedPath()
{
    return g_askedPath;
}

bool DisplayX11UsePresentPath(const char* name)
{
    static const struct
    {
        const char* name;
        X11PathChoice path;
    } PATHS[] = {{"auto", X11_PATH_AUTO},
                 {"shm-fd", X11_PATH_SHM_FD},
                 {"shm-id", X11_PATH_SHM_ID},
                 {"put", X11_PATH_PUT}};
    for (const auto& path : PATHS)
        if (name && std::strcmp(name, path.name) == 0)
        {
            g_askedPath = path.path;
            return true;
        }
    return false;
}

DisplayBackend* DisplayX11Backend()
{
    static X11Backend backend;
    return &backend;
}
