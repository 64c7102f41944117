// The Wayland display backend: one compositor connection and one xdg toplevel per DisplayWindow,
// frames presented from wl_shm buffers. This folder is the only place in the project that sees
// the Wayland client library, its protocols, libdecor and xkbcommon.
#include "platform/display/wayland/wayland_internal.h"

#include <cstdio>

namespace
{

class WaylandBackend final : public DisplayBackend
{
public:
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        if (width <= 0 || height <= 0)
        {
            DisplayErrorLine("cannot make a %dx%d window", width, height);
            return nullptr;
        }
        return WaylandOpenWindow(width, height, title);
    }
};

} // namespace

DisplayBackend* DisplayWaylandBackend()
{
    static WaylandBackend backend;
    return &backend;
}
