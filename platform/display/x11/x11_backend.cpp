// The X11 backend's entry: DisplayX11Backend, which opens the windows, and the test hooks of
// x11_display.h.
#include "platform/display/x11/x11_display.h"
#include "platform/display/x11/x11_internal.h"

#include <cstdio>
#include <cstring>

namespace
{

// Process-wide, not per window: the last name X11DisplayUsePresentPath accepted stays in force
// until it accepts another.
X11PathChoice g_askedPath = X11_PATH_AUTO;

class X11Backend final : public DisplayBackend
{
public:
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        if (width <= 0 || height <= 0)
        {
            std::fprintf(stderr, "brindlework: cannot make a %dx%d window\n", width, height);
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

// The downcast is unchecked, so the window must be one that X11Backend::OpenWindow returned.
X11Window* Of(DisplayWindow* window)
{
    return static_cast<X11Window*>(window);
}

const X11Window* Of(const DisplayWindow* window)
{
    return static_cast<const X11Window*>(window);
}

} // namespace

X11PathChoice X11AskedPath()
{
    return g_askedPath;
}

bool X11DisplayUsePresentPath(const char* name)
{
    static const struct
    {
        const char* name;
        X11PathChoice path;
    } PATHS[] = {{"auto", X11_PATH_AUTO},
                 {"shm-fd", X11_PATH_SHM_FD},
                 {"shm-id", X11_PATH_SHM_ID},
                 {"put", X11_PATH_PUT}};
    // A null or unknown name matches no entry, so the earlier choice stays and the caller gets
    // false.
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
    // Built on the first call and kept until the program exits; callers must not delete it.
    static X11Backend backend;
    return &backend;
}

bool X11DisplayUsesShm(const DisplayWindow* window)
{
    return Of(window)->UsesShm();
}

unsigned long X11DisplayWindowId(const DisplayWindow* window)
{
    return Of(window)->Id();
}

void X11DisplaySync(DisplayWindow* window)
{
    XSync(Of(window)->Connection(), False);
}

unsigned long X11DisplayRequestsMade(const DisplayWindow* window)
{
    // NextRequest is the serial the next request will carry, so 58 means 57 were made, counted
    // over the connection rather than this window.
    return NextRequest(Of(window)->Connection()) - 1;
}

void X11DisplayForceRowStore(DisplayWindow* window, RowStore store)
{
    // Without a chooser the call does nothing; with one, timing stops until Unforce.
    if (RowStoreChooser* chooser = Of(window)->Presenter()->StoreChooser())
        chooser->Force(store);
}

void X11DisplayRefuseNextShmAttach()
{
    X11RefuseNextShmAttach();
}

void X11DisplayTakeVisualOfDepth(int depth)
{
    // ChooseVisual reads the depth only while a connection is being opened, so set it before the
    // first window; 0 restores the default visual.
    X11TakeVisualOfDepth(depth);
}
