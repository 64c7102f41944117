// Reading an X11 window back: what comes out is the window's 0x00RRGGBB pixels, whatever the
// server keeps in the pad byte of its 32-bit pixels. Frames whose pad byte is set reach the
// server as they are on a 24-bit screen, so the read must clear it itself.
#include <gtest/gtest.h>

#if defined(BW_HAVE_X11)

#include "platform/display/display.h"
#include "platform/display/x11/x11_display.h"
#include "support/display_image.h"
#include "support/x11_server.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

const int WIDTH = 320;
const int HEIGHT = 200;

class X11ReadBackTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!ToolExists("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_server.Start(GetParam())) << "Xvfb did not start";
        setenv("DISPLAY", m_server.Name().c_str(), 1);
    }

    TestXvfb m_server;
};

TEST_P(X11ReadBackTest, ReadClearsThePadByte)
{
    std::unique_ptr<DisplayWindow> window(
        DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "x11 read-back test"));
    ASSERT_TRUE(window);
    window->SetShow(DISPLAY_SHOW_NORMAL);
    std::vector<DisplayEvent> seen;
    ASSERT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
    for (const uint32_t pad : {0xFF000000u, 0xA5000000u, 0x01000000u})
    {
        SCOPED_TRACE(pad);
        Image frame(WIDTH, HEIGHT, true);
        frame.Fill(7);
        for (uint32_t& pixel : frame.pixels)
            pixel |= pad;
        ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
        Image screen(WIDTH, HEIGHT, false);
        for (uint32_t& pixel : screen.pixels)
            pixel = 0xFFFFFFFFu; // every pixel must be written
        ASSERT_TRUE(window->Read(0, 0, WIDTH, HEIGHT, screen.Row(0, 0), screen.Stride()));
        EXPECT_EQ(CountMismatches(screen, [](int x, int y) { return Pattern(x, y, 7); }), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(WithShm, X11ReadBackTest, testing::Values(true));
INSTANTIATE_TEST_SUITE_P(WithoutShm, X11ReadBackTest, testing::Values(false));

} // namespace

#endif
