// How a Wayland window is first shown, as the compositor takes it: one shown minimised from the
// start is minimised as it maps, so the compositor presents none of its frames, while a window
// shown normally beside it has its frames presented. The normal window is the barrier: once the
// compositor has presented its frames, it has had every chance to present the other's.
#include <gtest/gtest.h>

#if defined(BW_HAVE_WAYLAND)

#include "platform/display/display.h"
#include "platform/display/wayland/wayland_display.h"
#include "support/weston.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

const int WIDTH = 320;
const int HEIGHT = 240;
// Frames of the normal window the compositor must have presented before the other is judged.
const uint64_t SHOWN_BARRIER = 5;

TEST(WaylandShowTest, WindowMinimisedFromTheStartShowsNoFrame)
{
    if (!Weston::Installed())
        GTEST_SKIP() << "weston is not installed";
    Weston weston;
    ASSERT_TRUE(weston.Start()) << "weston did not start";
    for (const WaylandDecorations decorations :
         {WAYLAND_DECORATIONS_NONE, WAYLAND_DECORATIONS_AUTO})
    {
        SCOPED_TRACE(decorations == WAYLAND_DECORATIONS_NONE ? "undecorated" : "libdecor");
        WaylandDisplayForceDecorations(decorations);
        std::unique_ptr<DisplayWindow> minimised(
            DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, "minimised"));
        std::unique_ptr<DisplayWindow> normal(
            DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, "normal"));
        ASSERT_TRUE(minimised && normal);
        minimised->SetShow(DISPLAY_SHOW_MINIMISED);
        normal->SetShow(DISPLAY_SHOW_NORMAL);

        std::vector<uint32_t> frame(static_cast<size_t>(WIDTH) * HEIGHT, 0x336699);
        const uint8_t* top = reinterpret_cast<const uint8_t*>(&frame[0]);
        uint64_t shownNormal = 0, shownMinimised = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shownNormal < SHOWN_BARRIER && std::chrono::steady_clock::now() < end)
        {
            for (DisplayWindow* window : {minimised.get(), normal.get()})
            {
                ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, top, WIDTH * 4));
                DisplayEvent event;
                while (window->PollEvent(&event))
                {
                }
            }
            ASSERT_TRUE(normal->FramesShown(&shownNormal));
        }
        ASSERT_GE(shownNormal, SHOWN_BARRIER) << "the compositor presented too few frames";
        ASSERT_TRUE(minimised->FramesShown(&shownMinimised));
        EXPECT_EQ(shownMinimised, 0u);
        EXPECT_GT(WaylandDisplayCommits(minimised.get()), 0u) << "it was never committed";
    }
    WaylandDisplayForceDecorations(WAYLAND_DECORATIONS_AUTO);
}

} // namespace

#endif
