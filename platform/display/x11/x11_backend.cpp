// The X11 backend's entry: DisplayX11Backend, which opens the windows.
#include "platform/display/x11/x11_internal.h"

#include <cstdio>

namespace
{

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

DisplayBackend* DisplayX11Backend()
{
    static X11Backend backend;
    return &backend;
}
