// The test hooks of x11_display.h, in bw_platform_hooked only.
#include "platform/display/x11/x11_display.h"
#include "platform/display/x11/x11_internal.h"

namespace
{

X11Window* Of(DisplayWindow* window)
{
    // The cast is unchecked, so the window must really be an X11Window.
    return static_cast<X11Window*>(window);
}

const X11Window* Of(const DisplayWindow* window)
{
    return static_cast<const X11Window*>(window);
}

} // namespace

RowStoreChooser* X11Presenter::StoreChooser()
{
    return nullptr;
}

bool X11DisplayUsesShm(const DisplayWindow* window)
{
    return Of(window)->m_usesShm;
}

unsigned long X11DisplayWindowId(const DisplayWindow* window)
{
    return Of(window)->m_window;
}

void X11DisplaySync(DisplayWindow* window)
{
    // False keeps the queued events for PollEvent.
    XSync(Of(window)->m_display, False);
}

unsigned long X11DisplayRequestsMade(const DisplayWindow* window)
{
    // NextRequest is the serial the next request will get, counted from 1: 11 means 10 made, by
    // all windows sharing the connection.
    return NextRequest(Of(window)->m_display) - 1;
}

void X11DisplayForceRowStore(DisplayWindow* window, RowStore store)
{
    // Null under XPutImage, where forcing a store does nothing.
    if (RowStoreChooser* chooser = Of(window)->m_presenter->StoreChooser())
        chooser->Force(store);
}

void X11DisplayRefuseNextShmAttach()
{
    X11RefuseNextShmAttach();
}

void X11DisplayTakeVisualOfDepth(int depth)
{
    // An open connection keeps its visual; only one opened later takes this depth.
    X11TakeVisualOfDepth(depth);
}
