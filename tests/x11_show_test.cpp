// How an X11 window is first shown, as a window manager reads it: a window shown minimised from
// the start asks for the iconic state in its WM_HINTS as it is mapped (the window manager then
// iconifies it; Xvfb runs none, so the map itself goes through), one shown normally for the
// normal state.
#include <gtest/gtest.h>

#if defined(BW_HAVE_X11)

#include "platform/display/display.h"
#include "platform/display/x11/x11_display.h"
#include "support/x11_server.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

TEST(X11ShowTest, FirstShowSetsTheInitialStateAWindowManagerReads)
{
    if (!ToolExists("Xvfb") || !ToolExists("xprop") || !ToolExists("xwininfo"))
        GTEST_SKIP() << "Xvfb, xprop or xwininfo is not installed";
    TestXvfb server;
    ASSERT_TRUE(server.Start(true)) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    struct Case
    {
        DisplayShow show;
        const char* state;
    };
    for (const Case c : {Case{DISPLAY_SHOW_MINIMISED, "Initial state is Iconic State."},
                         Case{DISPLAY_SHOW_NORMAL, "Initial state is Normal State."}})
    {
        SCOPED_TRACE(c.state);
        std::unique_ptr<DisplayWindow> window(
            DisplayX11Backend()->OpenWindow(640, 480, "x11 show test"));
        ASSERT_TRUE(window);
        window->SetShow(c.show);
        std::vector<DisplayEvent> seen;
        ASSERT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen))
            << "the window was not mapped";
        const std::string id = WindowIdText(X11DisplayWindowId(window.get()));
        const std::string hints = RunCommand("xprop -id " + id + " WM_HINTS");
        EXPECT_NE(hints.find(c.state), std::string::npos) << hints;
        const std::string info = RunCommand("xwininfo -id " + id);
        EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    }
}

} // namespace

#endif
