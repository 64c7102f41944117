// The X11 display backend against a real server: each test starts its own Xvfb (by pid, on a
// display number the server picks; see support/x11_server.h) with or without MIT-SHM, opens
// windows through DisplayX11Backend and checks what reaches the screen and what comes back as
// events.
#include <gtest/gtest.h>

#if defined(BW_HAVE_X11)

#include "pixels/row_store_chooser.h"
#include "platform/display/display.h"
#include "platform/display/x11/x11_display.h"
#include "platform/native_display.h"
#include "platform/win32.h"
#include "support/display_image.h"
#include "support/x11_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

const int WIDTH = 640;
const int HEIGHT = 480;

// The whole client area, read back top-down.
Image ReadWindow(DisplayWindow* window)
{
    Image out(WIDTH, HEIGHT, false);
    EXPECT_TRUE(window->Read(0, 0, WIDTH, HEIGHT, out.Row(0, 0), out.Stride()));
    return out;
}

// How many of `events` are of `kind`.
int CountOf(const std::vector<DisplayEvent>& events, DisplayEventKind kind)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const DisplayEvent& e) { return e.kind == kind; }));
}

class X11DisplayTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!ToolExists("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_server.Start(WithShm())) << "Xvfb did not start";
        setenv("DISPLAY", m_server.Name().c_str(), 1);
    }

    bool WithShm() const { return GetParam(); }

    // A mapped window whose first expose has arrived, so reads see what it shows.
    std::unique_ptr<DisplayWindow> OpenShown(int w = WIDTH, int h = HEIGHT,
                                             const char* title = "x11 display test")
    {
        std::unique_ptr<DisplayWindow> window(DisplayX11Backend()->OpenWindow(w, h, title));
        if (!window)
        {
            ADD_FAILURE() << "OpenWindow failed on " << m_server.Name();
            return window;
        }
        window->SetShow(DISPLAY_SHOW_NORMAL);
        std::vector<DisplayEvent> seen;
        EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
        return window;
    }

    TestXvfb m_server;
};

TEST_P(X11DisplayTest, UsesSharedMemoryExactlyWhenTheServerOffersIt)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    EXPECT_EQ(X11DisplayUsesShm(window.get()), WithShm());
    EXPECT_STREQ(window->PresentPath(), WithShm() ? "MIT-SHM fd" : "XPutImage");
}

TEST_P(X11DisplayTest, PresentsBottomUpFrameTheRightWayUp)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Image frame(WIDTH, HEIGHT, true);
    frame.Fill(1);
    ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Image screen = ReadWindow(window.get());
    EXPECT_EQ(CountMismatches(screen, [](int x, int y) { return Pattern(x, y, 1); }), 0);
}

TEST_P(X11DisplayTest, ReadFillsBottomUpRowsAndSubBlocks)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Image frame(WIDTH, HEIGHT, false);
    frame.Fill(2);
    ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    // A 50 x 40 block from (600, 440) into the top-left of a bottom-up image.
    Image block(50, 40, true);
    ASSERT_TRUE(window->Read(590, 440, 50, 40, block.Row(0, 0), block.Stride()));
    EXPECT_EQ(CountMismatches(block, [](int x, int y) { return Pattern(590 + x, 440 + y, 2); }), 0);
}

struct Block
{
    int x, y, w, h;
    bool bottomUp;
};

// A block presented over a full frame lands where asked, in both row orders and with both row
// copies (odd offsets and widths test the streaming copy's edges), and nothing else changes; each
// frame goes through a different shared image, so stale contents would show.
TEST_P(X11DisplayTest, PresentsBlocksOverEarlierFrames)
{
    const Block blocks[] = {
        {0, 0, 1, 1, true},      {639, 479, 1, 1, false},     {608, 448, 32, 32, true},
        {1, 0, 3, HEIGHT, true}, {0, 479, WIDTH, 1, false},   {13, 7, 101, 57, true},
        {5, 3, 630, 470, false}, {0, 0, WIDTH, HEIGHT, true},
    };
    auto window = OpenShown();
    ASSERT_TRUE(window);
    int seed = 10;
    for (const RowStore store : {ROW_STORE_PLAIN, ROW_STORE_STREAMING})
    {
        X11DisplayForceRowStore(window.get(), store);
        for (const Block& b : blocks)
        {
            SCOPED_TRACE(testing::Message()
                         << "block " << b.x << "," << b.y << " " << b.w << "x" << b.h
                         << (b.bottomUp ? " bottom-up" : " top-down")
                         << (store == ROW_STORE_STREAMING ? ", streaming" : ", plain"));
            const int base = seed++, over = seed++;
            Image frame(WIDTH, HEIGHT, true);
            frame.Fill(base);
            ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
            Image source(b.w, b.h, b.bottomUp);
            for (int y = 0; y < b.h; ++y)
                for (int x = 0; x < b.w; ++x)
                    source.At(x, y) = Pattern(b.x + x, b.y + y, over);
            ASSERT_TRUE(window->Present(b.x, b.y, b.w, b.h, source.Row(0, 0), source.Stride()));
            Image screen = ReadWindow(window.get());
            EXPECT_EQ(CountMismatches(screen,
                                      [&](int x, int y)
                                      {
                                          const bool inside = x >= b.x && x < b.x + b.w &&
                                                              y >= b.y && y < b.y + b.h;
                                          return Pattern(x, y, inside ? over : base);
                                      }),
                      0);
        }
    }
}

// Enough frames for the row copy to be timed and chosen on the way (the default), switching
// copies between blocks while the images alternate.
TEST_P(X11DisplayTest, ManyFramesInARowEndWithTheLastOne)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Image frame(WIDTH, HEIGHT, true);
    const int frames = RowStoreChooser::PROBE_BLOCKS * RowStoreChooser::PROBE_BLOCK + 20;
    for (int i = 0; i < frames; ++i)
    {
        if (i % 16 == 0)
            frame.Fill(100 + i);
        ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
        DisplayEvent event;
        while (window->PollEvent(&event))
        {
        }
    }
    Image screen = ReadWindow(window.get());
    const int lastSeed = 100 + (frames - 1) / 16 * 16;
    EXPECT_EQ(CountMismatches(screen, [&](int x, int y) { return Pattern(x, y, lastSeed); }), 0);
}

TEST_P(X11DisplayTest, RejectsBlocksOutsideTheClientArea)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    std::vector<uint32_t> pixels(WIDTH * (HEIGHT + 1));
    uint8_t* row = reinterpret_cast<uint8_t*>(pixels.data());
    const Block bad[] = {{-1, 0, 10, 10, false},     {0, -1, 10, 10, false},
                         {631, 0, 10, 10, false},    {0, 471, 10, 10, false},
                         {0, 0, 0, 10, false},       {0, 0, 10, 0, false},
                         {0, 0, WIDTH + 1, 1, false}};
    for (const Block& b : bad)
    {
        EXPECT_FALSE(window->Present(b.x, b.y, b.w, b.h, row, WIDTH * 4)) << b.x << "," << b.y;
        EXPECT_FALSE(window->Read(b.x, b.y, b.w, b.h, row, WIDTH * 4)) << b.x << "," << b.y;
    }
}

// Frames keep going while the window is not on screen (iconified programs keep running): the
// server must still answer every put, or Present would wait for ever.
TEST_P(X11DisplayTest, HiddenWindowKeepsTakingFramesButCannotBeRead)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    window->SetShow(DISPLAY_SHOW_HIDDEN);
    Image frame(WIDTH, HEIGHT, true);
    frame.Fill(7);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    uint32_t pixel;
    EXPECT_FALSE(window->Read(0, 0, 1, 1, reinterpret_cast<uint8_t*>(&pixel), 4));
    // Our own hiding is not an iconify.
    EXPECT_EQ(CountOf(TakeQueuedEvents(window.get()), DISPLAY_EVENT_ICONIFIED), 0);

    window->SetShow(DISPLAY_SHOW_NORMAL);
    std::vector<DisplayEvent> seen;
    EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
    ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Image screen = ReadWindow(window.get());
    EXPECT_EQ(CountMismatches(screen, [](int x, int y) { return Pattern(x, y, 7); }), 0);
}

TEST_P(X11DisplayTest, FirstMapExposesTheWholeClientArea)
{
    std::unique_ptr<DisplayWindow> window(DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "t"));
    ASSERT_TRUE(window);
    window->SetShow(DISPLAY_SHOW_NORMAL);
    std::vector<DisplayEvent> seen;
    ASSERT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
    const DisplayEvent& expose = seen.back();
    EXPECT_EQ(expose.x, 0);
    EXPECT_EQ(expose.y, 0);
    EXPECT_EQ(expose.width, WIDTH);
    EXPECT_EQ(expose.height, HEIGHT);
}

// With no window manager, windows open at (0, 0): a second, smaller one covers a corner of the
// first, and taking it away exposes exactly that corner.
TEST_P(X11DisplayTest, UncoveringPartOfTheWindowExposesThatPart)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    auto cover = OpenShown(200, 100, "cover");
    ASSERT_TRUE(cover);
    TakeQueuedEvents(window.get());
    // The windows share a connection, so the round trip after the unmap brings every expose it
    // made.
    cover->SetShow(DISPLAY_SHOW_HIDDEN);
    const std::vector<DisplayEvent> seen = TakeQueuedEvents(window.get());
    int left = WIDTH, top = HEIGHT, right = 0, bottom = 0, area = 0;
    for (const DisplayEvent& event : seen)
    {
        if (event.kind != DISPLAY_EVENT_EXPOSE)
            continue;
        left = std::min(left, event.x);
        top = std::min(top, event.y);
        right = std::max(right, event.x + event.width);
        bottom = std::max(bottom, event.y + event.height);
        area += event.width * event.height;
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, 200);
    EXPECT_EQ(bottom, 100);
    EXPECT_EQ(area, 200 * 100);
}

TEST_P(X11DisplayTest, WindowManagerDeleteRequestIsACloseEvent)
{
    if (!ToolExists("python3"))
        GTEST_SKIP() << "python3 is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    const std::string helper = std::string(BW_SOURCE_DIR) + "/scripts/e2e/wm_close.py";
    ASSERT_EQ(
        std::system(
            ("python3 " + helper + " " + WindowIdText(X11DisplayWindowId(window.get()))).c_str()),
        0);
    std::vector<DisplayEvent> seen;
    EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_CLOSE, &seen));
}

TEST_P(X11DisplayTest, AltF4IsReportedAndPlainF4IsNot)
{
    if (!ToolExists("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    const std::string id = WindowIdText(X11DisplayWindowId(window.get()));
    // Both keys from one client, in order: once Alt+F4 is reported, plain F4 has come too.
    ASSERT_EQ(std::system(("xdotool key --window " + id + " F4 alt+F4 2>/dev/null").c_str()), 0);
    std::vector<DisplayEvent> seen;
    EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_ALT_F4, &seen));
    for (const DisplayEvent& event : TakeQueuedEvents(window.get()))
        seen.push_back(event);
    EXPECT_EQ(CountOf(seen, DISPLAY_EVENT_ALT_F4), 1);
}

// A window manager without WM_STATE support iconifies by unmapping the window and restores by
// mapping it again; xdotool does the same from outside.
TEST_P(X11DisplayTest, UnmapFromOutsideIsIconifyAndMapIsRestore)
{
    if (!ToolExists("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    const std::string id = WindowIdText(X11DisplayWindowId(window.get()));
    ASSERT_EQ(std::system(("xdotool windowunmap " + id).c_str()), 0);
    std::vector<DisplayEvent> seen;
    EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_ICONIFIED, &seen));
    ASSERT_EQ(std::system(("xdotool windowmap " + id).c_str()), 0);
    EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_RESTORED, &seen));
}

// A window manager that reports WM_STATE decides iconify and restore through it, whether it also
// unmaps the window or keeps it mapped; titles written between the changes (whose own property
// changes come back as events too) must not make the window miss them.
struct WmStateCase
{
    const char* name;
    const char* iconify; // wm_state.py arguments after the window id
    const char* restore;
};

TEST_P(X11DisplayTest, WindowManagerStateIsFollowedAcrossTitleUpdates)
{
    if (!ToolExists("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const WmStateCase cases[] = {
        {"kept mapped", "iconic", "normal"},
        {"unmapped and mapped again", "iconic --unmap", "normal --map"},
    };
    auto window = OpenShown();
    ASSERT_TRUE(window);
    const std::string helper = "python3 " + std::string(BW_SOURCE_DIR) +
                               "/scripts/e2e/wm_state.py " +
                               WindowIdText(X11DisplayWindowId(window.get())) + " ";
    // Managed from here on: the window has seen a WM_STATE.
    ASSERT_EQ(std::system((helper + "normal").c_str()), 0);
    EXPECT_EQ(CountOf(TakeQueuedEvents(window.get()), DISPLAY_EVENT_ICONIFIED), 0);
    int title = 0;
    for (const WmStateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        window->SetTitle(("FPS:" + std::to_string(title++)).c_str());
        ASSERT_EQ(std::system((helper + c.iconify).c_str()), 0);
        std::vector<DisplayEvent> seen;
        EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_ICONIFIED, &seen));
        window->SetTitle(("FPS:" + std::to_string(title++)).c_str());
        ASSERT_EQ(std::system((helper + c.restore).c_str()), 0);
        EXPECT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_RESTORED, &seen));
        EXPECT_EQ(CountOf(TakeQueuedEvents(window.get()), DISPLAY_EVENT_ICONIFIED), 0);
    }
    // Our own hiding is a withdrawal, which WM_STATE does not call iconic.
    window->SetShow(DISPLAY_SHOW_HIDDEN);
    EXPECT_EQ(CountOf(TakeQueuedEvents(window.get()), DISPLAY_EVENT_ICONIFIED), 0);
}

TEST_P(X11DisplayTest, WindowCarriesWhatDesktopsLookFor)
{
    if (!ToolExists("xprop") || !ToolExists("xwininfo"))
        GTEST_SKIP() << "xprop or xwininfo is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    window->SetTitle("Caf\xe9 FPS:12");
    const std::string id = WindowIdText(X11DisplayWindowId(window.get()));
    const std::string props = RunCommand("xprop -id " + id +
                                         " -f _NET_WM_NAME 8x -f WM_NAME 8x WM_CLASS _NET_WM_PID "
                                         "WM_NORMAL_HINTS WM_PROTOCOLS _NET_WM_NAME WM_NAME");
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"brindlework\", \"Brindlework\""), std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())), std::string::npos)
        << props;
    EXPECT_NE(props.find("program specified minimum size: 640 by 480"), std::string::npos) << props;
    EXPECT_NE(props.find("program specified maximum size: 640 by 480"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_DELETE_WINDOW"), std::string::npos) << props;
    // "Café FPS:12": Latin-1 in WM_NAME, UTF-8 in _NET_WM_NAME.
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = 0x43, 0x61, 0x66, 0xc3, 0xa9, 0x20"),
              std::string::npos)
        << props;
    EXPECT_NE(props.find("WM_NAME(STRING) = 0x43, 0x61, 0x66, 0xe9, 0x20"), std::string::npos)
        << props;
    const std::string info = RunCommand("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;
    EXPECT_NE(info.find("Depth: 24"), std::string::npos) << info;
}

// Titles longer than any the program makes are cut at 1,024 characters in both names, so the
// UTF-8 one ends on a whole character.
TEST_P(X11DisplayTest, LongTitlesAreCutAtWholeCharacters)
{
    if (!ToolExists("xprop"))
        GTEST_SKIP() << "xprop is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    const std::string title = "A" + std::string(1500, '\xe9');
    window->SetTitle(title.c_str());
    const std::string id = WindowIdText(X11DisplayWindowId(window.get()));
    auto count = [](const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    const std::string latin = RunCommand("xprop -id " + id + " -f WM_NAME 8x WM_NAME");
    EXPECT_EQ(count(latin, "0x41, 0xe9"), 1) << latin.substr(0, 200);
    EXPECT_EQ(count(latin, "0xe9"), 1023);
    const std::string utf8 = RunCommand("xprop -id " + id + " -f _NET_WM_NAME 8x _NET_WM_NAME");
    EXPECT_EQ(count(utf8, "0x41, 0xc3, 0xa9"), 1) << utf8.substr(0, 200);
    EXPECT_EQ(count(utf8, "0xc3, 0xa9"), 1023);
    EXPECT_EQ(count(utf8, "0x"), 1 + 2 * 1023);
}

// The windows of a process share one connection (a second one would race the reset of a server
// that has no other client), each window sees only its own events, and the connection stays
// until the last window goes.
TEST_P(X11DisplayTest, TwoWindowsShareOneConnectionAndBothDraw)
{
    const int before = OpenSockets();
    auto first = OpenShown();
    ASSERT_TRUE(first);
    EXPECT_EQ(OpenSockets(), before + 1);
    // With no window manager both open at (0, 0): the second covers the first's top-left corner.
    auto second = OpenShown(200, 100, "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(OpenSockets(), before + 1);
    EXPECT_EQ(X11DisplayUsesShm(second.get()), WithShm());

    Image frame(WIDTH, HEIGHT, true);
    frame.Fill(40);
    ASSERT_TRUE(first->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Image small(200, 100, true);
    small.Fill(41);
    ASSERT_TRUE(second->Present(0, 0, 200, 100, small.Row(0, 0), small.Stride()));
    Image below(WIDTH, HEIGHT - 100, false);
    ASSERT_TRUE(first->Read(0, 100, WIDTH, HEIGHT - 100, below.Row(0, 0), below.Stride()));
    EXPECT_EQ(CountMismatches(below, [](int x, int y) { return Pattern(x, y + 100, 40); }), 0);
    Image corner(200, 100, false);
    ASSERT_TRUE(second->Read(0, 0, 200, 100, corner.Row(0, 0), corner.Stride()));
    EXPECT_EQ(CountMismatches(corner, [](int x, int y) { return Pattern(x, y, 41); }), 0);

    // Taking the first away leaves the second drawing on the same connection.
    first.reset();
    EXPECT_EQ(OpenSockets(), before + 1);
    small.Fill(42);
    ASSERT_TRUE(second->Present(0, 0, 200, 100, small.Row(0, 0), small.Stride()));
    ASSERT_TRUE(second->Read(0, 0, 200, 100, corner.Row(0, 0), corner.Stride()));
    EXPECT_EQ(CountMismatches(corner, [](int x, int y) { return Pattern(x, y, 42); }), 0);
    second.reset();
    EXPECT_EQ(OpenSockets(), before);
}

// The server refusing the shared segment leaves the window on XPutImage, drawing as before.
TEST_P(X11DisplayTest, RefusedSharedSegmentFallsBackToPutImage)
{
    if (!WithShm())
        GTEST_SKIP() << "the server has no MIT-SHM to refuse with";
    X11DisplayRefuseNextShmAttach();
    auto window = OpenShown();
    ASSERT_TRUE(window);
    EXPECT_FALSE(X11DisplayUsesShm(window.get()));
    EXPECT_STREQ(window->PresentPath(), "XPutImage");
    Image frame(WIDTH, HEIGHT, true);
    frame.Fill(3);
    ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Image screen = ReadWindow(window.get());
    EXPECT_EQ(CountMismatches(screen, [](int x, int y) { return Pattern(x, y, 3); }), 0);
    // One shot: the next window is back on shared memory.
    auto next = OpenShown();
    ASSERT_TRUE(next);
    EXPECT_TRUE(X11DisplayUsesShm(next.get()));
}

// The server going away while frames are being presented ends the process, with one line naming
// the display and a non-zero status; it must not hang in a wait for the server.
TEST_P(X11DisplayTest, LosingTheServerEndsTheProcess)
{
    TestXvfb doomed;
    ASSERT_TRUE(doomed.Start(WithShm()));
    PresentingChild child;
    ASSERT_TRUE(child.Start(doomed.Name()));
    const std::string name = doomed.Name();
    doomed.Stop(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.WaitForEnd(&status)) << "the program kept running after its server went away";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.ReadRest(), "brindlework: lost connection to display '" + name + "'\n");
}

// Another client destroying the window (xdotool windowclose) while frames go to it ends the
// process with one line naming the window and status 1, whichever request of ours meets the
// destroyed window first; no raw Xlib error report.
TEST_P(X11DisplayTest, WindowDestroyedByAnotherClientEndsTheProcessInOneLine)
{
    if (!ToolExists("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    PresentingChild child;
    ASSERT_TRUE(child.Start(m_server.Name()));
    const std::string id = child.WindowId();
    RunCommand("xdotool windowclose " + id);
    int status = 0;
    ASSERT_TRUE(child.WaitForEnd(&status)) << "the program kept running without its window";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(child.ReadRest(), "brindlework: window " + id + " on display '" + m_server.Name() +
                                    "' was destroyed by another client\n");
}

// What another client does to a window, through scripts/e2e/x11_peer.py; the server has done it
// when this returns.
void Peer(const DisplayWindow* window, const char* command, const std::string& rest = "")
{
    const std::string line = "python3 " + std::string(BW_SOURCE_DIR) + "/scripts/e2e/x11_peer.py " +
                             command + " " + WindowIdText(X11DisplayWindowId(window)) + " " + rest;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

std::string Text(const DisplayRect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// The window's shown part once the events the server sent so far are taken.
std::string ShownNow(DisplayWindow* window, bool* covered = nullptr)
{
    TakeQueuedEvents(window);
    DisplayRect rect = {-1, -1, -1, -1};
    if (!window->ShownRect(&rect))
        return "cannot tell";
    if (covered)
        *covered = window->ShownCovered();
    return Text(rect);
}

// With no window manager and no compositing manager, the shown part is the client area's part on
// the 1024 x 768 screen, wherever another client puts the window.
TEST_P(X11DisplayTest, ShownPartIsTheClientAreaOnTheScreen)
{
    if (!ToolExists("python3"))
        GTEST_SKIP() << "python3 is not installed";
    struct Case
    {
        int x, y;
        const char* shown;
    };
    const Case cases[] = {
        {0, 0, "(0,0)-(640,480)"},
        {384, 288, "(0,0)-(640,480)"},
        {-300, -200, "(300,200)-(640,480)"},
        {700, 500, "(0,0)-(324,268)"},
        {-639, 0, "(639,0)-(640,480)"},
        {1024, 0, "(0,0)-(0,0)"},
        {0, -480, "(0,0)-(0,0)"},
    };
    auto window = OpenShown();
    ASSERT_TRUE(window);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        Peer(window.get(), "move", std::to_string(c.x) + " " + std::to_string(c.y));
        bool covered = true;
        EXPECT_EQ(ShownNow(window.get(), &covered), c.shown);
        EXPECT_FALSE(covered);
    }
    // Hidden or minimised, nothing of it is shown.
    Peer(window.get(), "move", "0 0");
    window->SetShow(DISPLAY_SHOW_HIDDEN);
    EXPECT_EQ(ShownNow(window.get()), "(0,0)-(0,0)");
    window->SetShow(DISPLAY_SHOW_NORMAL);
    std::vector<DisplayEvent> seen;
    ASSERT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
    EXPECT_EQ(ShownNow(window.get()), "(0,0)-(640,480)");
}

// A window not yet shown shows nothing; once mapped, nothing is known until the server says so
// (a window manager may take its time), so a caller that asks at once is not told "nothing".
TEST_P(X11DisplayTest, ShownPartIsUnknownUntilTheMapArrives)
{
    std::unique_ptr<DisplayWindow> window(DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "new"));
    ASSERT_TRUE(window);
    EXPECT_EQ(ShownNow(window.get()), "(0,0)-(0,0)");
    window->SetShow(DISPLAY_SHOW_NORMAL);
    DisplayRect rect;
    EXPECT_FALSE(window->ShownRect(&rect)) << Text(rect);
    std::vector<DisplayEvent> seen;
    ASSERT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
    EXPECT_EQ(ShownNow(window.get()), "(0,0)-(640,480)");
}

// Windows opened later lie above: one over a corner leaves the rectangle but covers part of it,
// one over all of it leaves nothing shown, and taking them away shows everything again.
TEST_P(X11DisplayTest, CoveringWindowsLeaveLessShown)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    bool covered = true;
    ASSERT_EQ(ShownNow(window.get(), &covered), "(0,0)-(640,480)");
    EXPECT_FALSE(covered);
    auto corner = OpenShown(200, 100, "corner");
    ASSERT_TRUE(corner);
    EXPECT_EQ(ShownNow(window.get(), &covered), "(0,0)-(640,480)");
    EXPECT_TRUE(covered);
    auto whole = OpenShown(WIDTH, HEIGHT, "whole");
    ASSERT_TRUE(whole);
    EXPECT_EQ(ShownNow(window.get(), &covered), "(0,0)-(0,0)");
    EXPECT_FALSE(covered);
    whole.reset();
    corner->SetShow(DISPLAY_SHOW_HIDDEN);
    EXPECT_EQ(ShownNow(window.get(), &covered), "(0,0)-(640,480)");
    EXPECT_FALSE(covered);
}

// Under a compositing manager the server draws the whole window into an image of its own, so a
// covered window and one half off the screen count as shown in full.
TEST_P(X11DisplayTest, UnderACompositingManagerTheWholeWindowCounts)
{
    if (!ToolExists("xcompmgr") || !ToolExists("python3"))
        GTEST_SKIP() << "xcompmgr or python3 is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    auto cover = OpenShown(WIDTH, HEIGHT, "cover");
    ASSERT_TRUE(cover);
    ASSERT_EQ(ShownNow(window.get()), "(0,0)-(0,0)");
    const pid_t manager = fork();
    if (manager == 0)
    {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(manager, 0);
    // Shown in full once the manager holds its selection.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(EXPECTED_WITHIN_MS);
    std::string shown;
    while ((shown = ShownNow(window.get())) != "(0,0)-(640,480)" &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(shown, "(0,0)-(640,480)");
    Peer(window.get(), "move", "-320 0");
    EXPECT_EQ(ShownNow(window.get()), "(0,0)-(640,480)");
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
}

// A resize by another client comes as an event with the new size, once, and the shown part
// follows it; a size the window already has brings nothing.
TEST_P(X11DisplayTest, ResizeByAnotherClientIsReported)
{
    if (!ToolExists("python3"))
        GTEST_SKIP() << "python3 is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Peer(window.get(), "resize", "100 80");
    std::vector<DisplayEvent> seen = TakeQueuedEvents(window.get());
    ASSERT_EQ(CountOf(seen, DISPLAY_EVENT_RESIZED), 1);
    const auto resized =
        std::find_if(seen.begin(), seen.end(),
                     [](const DisplayEvent& e) { return e.kind == DISPLAY_EVENT_RESIZED; });
    EXPECT_EQ(resized->width, 100);
    EXPECT_EQ(resized->height, 80);
    EXPECT_EQ(ShownNow(window.get()), "(0,0)-(100,80)");
    Peer(window.get(), "move", "10 10");
    EXPECT_EQ(CountOf(TakeQueuedEvents(window.get()), DISPLAY_EVENT_RESIZED), 0);
    // Frames of the size it opened with still go in; the server keeps what fits.
    Image frame(WIDTH, HEIGHT, true);
    frame.Fill(5);
    EXPECT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Peer(window.get(), "resize", "640 480");
    seen = TakeQueuedEvents(window.get());
    ASSERT_EQ(CountOf(seen, DISPLAY_EVENT_RESIZED), 1);
    EXPECT_EQ(ShownNow(window.get()), "(0,0)-(640,480)");
}

// A DestroyNotify another client sends (XSendEvent) while the window lives is not the server's:
// the window stays and takes frames.
TEST_P(X11DisplayTest, ForgedDestroyNotifyIsIgnored)
{
    if (!ToolExists("python3"))
        GTEST_SKIP() << "python3 is not installed";
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Peer(window.get(), "forge-destroy");
    TakeQueuedEvents(window.get());
    Image frame(WIDTH, HEIGHT, true);
    frame.Fill(7);
    ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Image screen = ReadWindow(window.get());
    EXPECT_EQ(CountMismatches(screen, [](int x, int y) { return Pattern(x, y, 7); }), 0);
}

// A flood of WM_STATE writes costs a round trip per batch of events, not one per write, and the
// state it leaves is the one followed.
TEST_P(X11DisplayTest, WmStateFloodIsReadOncePerBatch)
{
    if (!ToolExists("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const int WRITES = 20000;
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Peer(window.get(), "wm-state-flood", "1 normal");
    TakeQueuedEvents(window.get());
    Peer(window.get(), "wm-state-flood", std::to_string(WRITES) + " iconic");
    X11DisplaySync(window.get());
    const unsigned long before = X11DisplayRequestsMade(window.get());
    std::vector<DisplayEvent> seen;
    // Each call takes a batch at most; the flood is through well before this many calls.
    DisplayEvent event;
    for (int call = 0; call < WRITES; ++call)
        while (window->PollEvent(&event))
            seen.push_back(event);
    const unsigned long requests = X11DisplayRequestsMade(window.get()) - before;
    EXPECT_EQ(CountOf(seen, DISPLAY_EVENT_ICONIFIED), 1);
    EXPECT_EQ(CountOf(seen, DISPLAY_EVENT_RESTORED), 0);
    // One read of WM_STATE per batch of 1024 events, and a margin for the odd flush.
    EXPECT_LE(requests, static_cast<unsigned long>(WRITES / 1024 + 4));
}

// A window of one pixel keeps its SysV segments: the segment's proof has one pixel to show.
TEST_P(X11DisplayTest, OnePixelWindowKeepsSharedSegments)
{
    if (!WithShm())
        GTEST_SKIP() << "the server has no MIT-SHM";
    setenv("BRINDLEWORK_X11_SHM", "id", 1);
    auto window = OpenShown(1, 1, "one pixel");
    unsetenv("BRINDLEWORK_X11_SHM");
    ASSERT_TRUE(window);
    EXPECT_STREQ(window->PresentPath(), "MIT-SHM id");
    const uint32_t pixel = 0x123456;
    ASSERT_TRUE(window->Present(0, 0, 1, 1, reinterpret_cast<const uint8_t*>(&pixel), 4));
    uint32_t back = 0;
    ASSERT_TRUE(window->Read(0, 0, 1, 1, reinterpret_cast<uint8_t*>(&back), 4));
    EXPECT_EQ(back, pixel);
}

INSTANTIATE_TEST_SUITE_P(WithShm, X11DisplayTest, testing::Values(true));
INSTANTIATE_TEST_SUITE_P(WithoutShm, X11DisplayTest, testing::Values(false));

// One 0x00RRGGBB channel value as a visual of `bits` bits a channel keeps it and reads it back:
// the top bits, or the value and its own top bits below it; read back, narrow channels repeat
// their bits to fill the byte, wide ones give their top 8.
uint32_t ThroughChannel(uint32_t value, int bits)
{
    const uint32_t stored = ((value << 8) | value) >> (16 - bits);
    if (bits >= 8)
        return stored >> (bits - 8);
    uint32_t back = 0;
    for (int filled = 0; filled < 8; filled += bits)
        back |= (stored << (8 - bits)) >> filled;
    return back & 0xFF;
}

struct VisualCase
{
    const char* name;
    int depth;        // of the screen
    int visualDepth;  // of the visual the window takes (X11DisplayTakeVisualOfDepth); 0: default
    int bits[3];      // of red, green and blue in the screen's default visual
    const char* shm;  // BRINDLEWORK_X11_SHM
    const char* path; // the PresentPath that follows
};

// Screens of every depth the backend takes, with each way to the server: the frame arrives in
// the visual's own bits, whole frames and blocks at odd places alike.
class X11VisualTest : public testing::TestWithParam<VisualCase>
{
protected:
    void SetUp() override
    {
        if (!ToolExists("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_server.Start(true, GetParam().depth)) << "Xvfb did not start";
        setenv("DISPLAY", m_server.Name().c_str(), 1);
        setenv("BRINDLEWORK_X11_SHM", GetParam().shm, 1);
        X11DisplayTakeVisualOfDepth(GetParam().visualDepth);
    }
    void TearDown() override
    {
        unsetenv("BRINDLEWORK_X11_SHM");
        X11DisplayTakeVisualOfDepth(0);
    }

    uint32_t Shown(int x, int y, int seed) const
    {
        const VisualCase& c = GetParam();
        const uint32_t rgb = Pattern(x, y, seed);
        return ThroughChannel(rgb >> 16 & 0xFF, c.bits[0]) << 16 |
               ThroughChannel(rgb >> 8 & 0xFF, c.bits[1]) << 8 |
               ThroughChannel(rgb & 0xFF, c.bits[2]);
    }

    TestXvfb m_server;
};

TEST_P(X11VisualTest, FramesArriveInTheVisualsBits)
{
    std::unique_ptr<DisplayWindow> window(DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "deep"));
    ASSERT_TRUE(window);
    window->SetShow(DISPLAY_SHOW_NORMAL);
    std::vector<DisplayEvent> seen;
    ASSERT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
    EXPECT_STREQ(window->PresentPath(), GetParam().path);
    const int depth = GetParam().visualDepth ? GetParam().visualDepth : GetParam().depth;
    const std::string info =
        RunCommand("xwininfo -id " + WindowIdText(X11DisplayWindowId(window.get())));
    EXPECT_NE(info.find("Depth: " + std::to_string(depth) + "\n"), std::string::npos) << info;

    Image frame(WIDTH, HEIGHT, true);
    frame.Fill(60);
    ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Image screen = ReadWindow(window.get());
    EXPECT_EQ(CountMismatches(screen, [&](int x, int y) { return Shown(x, y, 60); }), 0);

    // An odd block over it, top-down: the conversion's row ends and offsets.
    const Block b = {13, 7, 101, 57, false};
    Image source(b.w, b.h, b.bottomUp);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            source.At(x, y) = Pattern(b.x + x, b.y + y, 61);
    ASSERT_TRUE(window->Present(b.x, b.y, b.w, b.h, source.Row(0, 0), source.Stride()));
    screen = ReadWindow(window.get());
    EXPECT_EQ(CountMismatches(screen,
                              [&](int x, int y)
                              {
                                  const bool inside =
                                      x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
                                  return Shown(x, y, inside ? 61 : 60);
                              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, X11VisualTest,
    testing::Values(VisualCase{"Depth15Fd", 15, 0, {5, 5, 5}, "auto", "MIT-SHM fd"},
                    VisualCase{"Depth16Fd", 16, 0, {5, 6, 5}, "auto", "MIT-SHM fd"},
                    VisualCase{"Depth16Id", 16, 0, {5, 6, 5}, "id", "MIT-SHM id"},
                    VisualCase{"Depth16Put", 16, 0, {5, 6, 5}, "off", "XPutImage"},
                    VisualCase{"Depth24Fd", 24, 0, {8, 8, 8}, "auto", "MIT-SHM fd"},
                    // In one IPC namespace the server sees our segments: they pass the check.
                    VisualCase{"Depth24Id", 24, 0, {8, 8, 8}, "id", "MIT-SHM id"},
                    VisualCase{"Depth24Put", 24, 0, {8, 8, 8}, "off", "XPutImage"},
                    VisualCase{"Depth30Fd", 30, 0, {10, 10, 10}, "auto", "MIT-SHM fd"},
                    VisualCase{"Depth30Id", 30, 0, {10, 10, 10}, "id", "MIT-SHM id"},
                    VisualCase{"Depth30Put", 30, 0, {10, 10, 10}, "off", "XPutImage"},
                    // A 32-bit visual (alpha above the colour) as the default of a compositing
                    // desktop would be: pixels opaque, colours as they are.
                    VisualCase{"Visual32Fd", 24, 32, {8, 8, 8}, "auto", "MIT-SHM fd"},
                    VisualCase{"Visual32Put", 24, 32, {8, 8, 8}, "off", "XPutImage"}),
    [](const testing::TestParamInfo<VisualCase>& info) { return std::string(info.param.name); });

// Screens the backend cannot draw on, and a shared-memory choice it does not know: null and one
// line.
struct RefusalCase
{
    const char* name;
    int depth;
    const char* shm;
    const char* message; // after "brindlework: "; %s is the display's name
};

class X11RefusalTest : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(X11RefusalTest, ReturnsNullAfterOneLine)
{
    if (!ToolExists("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    const RefusalCase& c = GetParam();
    TestXvfb server;
    ASSERT_TRUE(server.Start(true, c.depth));
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("BRINDLEWORK_X11_SHM", c.shm, 1);
    testing::internal::CaptureStderr();
    DisplayWindow* window = DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "t");
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("BRINDLEWORK_X11_SHM");
    EXPECT_EQ(window, nullptr);
    delete window;
    char want[256];
    std::snprintf(want, sizeof want, c.message, server.Name().c_str());
    EXPECT_EQ(err, std::string("brindlework: ") + want + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, X11RefusalTest,
    testing::Values(RefusalCase{"PseudoColor", 8, "auto",
                                "display '%s' has a PseudoColor default visual of depth 8; only "
                                "TrueColor of depth 15, 16, 24, 30 or 32 is supported"},
                    RefusalCase{"UnknownShmChoice", 24, "sysv",
                                "BRINDLEWORK_X11_SHM is 'sysv'; it takes auto, id or off"},
                    // A value that would move the cursor, retitle a terminal and start a second
                    // line is shown escaped.
                    RefusalCase{"EscapedShmChoice", 24, "\x1b[2J\x1b]0;t\x07\nsecond",
                                "BRINDLEWORK_X11_SHM is '\\x1b[2J\\x1b]0;t\\x07\\x0asecond'; it "
                                "takes auto, id or off"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Open failures: the caller gets null and the user one line that names the display.
struct OpenFailureCase
{
    const char* display; // null: DISPLAY unset
    const char* message;
};

class X11OpenFailureTest : public testing::TestWithParam<OpenFailureCase>
{
};

TEST_P(X11OpenFailureTest, ReturnsNullAfterOneLine)
{
    const OpenFailureCase& c = GetParam();
    if (c.display)
        setenv("DISPLAY", c.display, 1);
    else
        unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    DisplayWindow* window = DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "t");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window, nullptr);
    delete window;
    EXPECT_EQ(err, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, X11OpenFailureTest,
    testing::Values(
        // Display numbers far above anything a test server takes.
        OpenFailureCase{":64999", "brindlework: cannot open display ':64999'\n"},
        OpenFailureCase{"unix:64998.0", "brindlework: cannot open display 'unix:64998.0'\n"},
        OpenFailureCase{"not a display", "brindlework: cannot open display 'not a display'\n"},
        OpenFailureCase{"\x1b[2J:1\n'",
                        "brindlework: cannot open display '\\x1b[2J:1\\x0a\\x27'\n"},
        OpenFailureCase{nullptr, "brindlework: cannot open display (DISPLAY is not set)\n"}));

// A present path asked for by name is taken exactly, on a server with and without MIT-SHM: a path
// the server cannot give fails the window with one line instead of giving another.
TEST(X11PresentPath, AskedPathIsTakenOrTheWindowFails)
{
    if (!ToolExists("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    struct Case
    {
        bool withShm;
        const char* asked;
        const char* path;    // what the window presents by; null: no window
        const char* missing; // what the failure line names
    };
    const Case cases[] = {
        {true, "auto", "MIT-SHM fd", nullptr},    {true, "shm-fd", "MIT-SHM fd", nullptr},
        {true, "shm-id", "MIT-SHM id", nullptr},  {true, "put", "XPutImage", nullptr},
        {false, "auto", "XPutImage", nullptr},    {false, "shm-fd", nullptr, "MIT-SHM fd"},
        {false, "shm-id", nullptr, "MIT-SHM id"}, {false, "put", "XPutImage", nullptr},
    };
    for (const char* refused : {"", "fd", "SHM-FD", "xputimage"})
        EXPECT_FALSE(NativeUsePresentPath(refused)) << "'" << refused << "'";
    EXPECT_FALSE(NativeUsePresentPath(nullptr));
    for (const bool withShm : {true, false})
    {
        TestXvfb server;
        ASSERT_TRUE(server.Start(withShm));
        setenv("DISPLAY", server.Name().c_str(), 1);
        // Holds the connection open between the cases: a server whose last client goes resets,
        // and refuses connections meanwhile.
        ASSERT_TRUE(NativeUsePresentPath("auto"));
        std::unique_ptr<DisplayWindow> holder(DisplayX11Backend()->OpenWindow(8, 8, "holder"));
        ASSERT_TRUE(holder);
        for (const Case& c : cases)
        {
            if (c.withShm != withShm)
                continue;
            SCOPED_TRACE(testing::Message() << c.asked << (withShm ? ", MIT-SHM" : ", no MIT-SHM"));
            ASSERT_TRUE(NativeUsePresentPath(c.asked));
            testing::internal::CaptureStderr();
            std::unique_ptr<DisplayWindow> window(
                DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "asked"));
            const std::string err = testing::internal::GetCapturedStderr();
            if (c.path)
            {
                ASSERT_TRUE(window) << err;
                EXPECT_STREQ(window->PresentPath(), c.path);
                EXPECT_EQ(err, "");
            }
            else
            {
                EXPECT_FALSE(window);
                EXPECT_EQ(err, "brindlework: display '" + server.Name() +
                                   "' cannot take frames by " + c.missing + "\n");
            }
        }
    }
    NativeUsePresentPath("auto");
}

// The window layer on X11 as a program sees it: a resize by another client brings WM_SIZE and a
// new client rectangle, and the window DC's clip box is what the server shows of the client area.
std::vector<LPARAM> g_sizes;

LRESULT CALLBACK SizeLoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE && wParam == SIZE_RESTORED)
        g_sizes.push_back(lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Handles the window's messages until `done` holds or EXPECTED_WITHIN_MS passes.
template <typename Done>
bool PumpUntil(Done done)
{
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(EXPECTED_WITHIN_MS);
    MSG msg;
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

std::string ClipBoxText(HWND hwnd)
{
    HDC hdc = GetDC(hwnd);
    RECT box = {-1, -1, -1, -1};
    const int kind = GetClipBox(hdc, &box);
    ReleaseDC(hwnd, hdc);
    const char* names[] = {"ERROR", "NULLREGION", "SIMPLEREGION", "COMPLEXREGION"};
    return std::string(kind >= 0 && kind <= 3 ? names[kind] : "?") + " (" +
           std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" +
           std::to_string(box.right) + "," + std::to_string(box.bottom) + ")";
}

// Another client's window over a window (x11_peer.py cover), there from Start until Stop.
class CoveringClient
{
public:
    // `arguments`: the window's id, and optionally the size; true once the cover is mapped.
    bool Start(const std::string& arguments)
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        const std::string command = "exec python3 " + std::string(BW_SOURCE_DIR) +
                                    "/scripts/e2e/x11_peer.py cover " + arguments;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char line[16] = "";
        const ssize_t got = m_pid > 0 ? read(out[0], line, sizeof line - 1) : -1;
        close(out[0]);
        return got > 0 && std::string(line).rfind("covered", 0) == 0;
    }
    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    ~CoveringClient() { Stop(); }

private:
    pid_t m_pid = -1;
};

TEST(X11Layer, ResizeAndClipBoxFollowTheServer)
{
    if (!ToolExists("Xvfb") || !ToolExists("xdotool") || !ToolExists("python3"))
        GTEST_SKIP() << "Xvfb, xdotool or python3 is not installed";
    TestXvfb server;
    ASSERT_TRUE(server.Start(true));
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(NativeUseDisplay("x11"));
    WNDCLASSA wndClass = {};
    wndClass.lpfnWndProc = SizeLoggingProc;
    wndClass.lpszClassName = "BwX11LayerTest";
    ASSERT_NE(RegisterClassA(&wndClass), 0);
    HWND hwnd = CreateWindowExA(0, "BwX11LayerTest", "x11 layer test", WS_VISIBLE, 0, 0, WIDTH,
                                HEIGHT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    const std::string id =
        RunCommand("xdotool search --name '^x11 layer test$' 2>/dev/null | head -n 1");
    ASSERT_FALSE(id.empty());
    const std::string window = id.substr(0, id.find('\n'));
    const auto peer = [&](const std::string& arguments)
    {
        const std::string line =
            "python3 " + std::string(BW_SOURCE_DIR) + "/scripts/e2e/x11_peer.py " + arguments;
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    };
    EXPECT_TRUE(PumpUntil([&] { return ClipBoxText(hwnd) == "SIMPLEREGION (0,0)-(640,480)"; }))
        << ClipBoxText(hwnd);

    peer("resize " + window + " 100 80");
    ASSERT_TRUE(PumpUntil([&] { return !g_sizes.empty(); })) << "no WM_SIZE";
    EXPECT_EQ(g_sizes.back(), MAKELPARAM(100, 80));
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 80);
    EXPECT_EQ(ClipBoxText(hwnd), "SIMPLEREGION (0,0)-(100,80)");
    peer("resize " + window + " 640 480");
    ASSERT_TRUE(PumpUntil([&] { return g_sizes.back() == MAKELPARAM(640, 480); }));

    peer("move " + window + " -300 -200");
    EXPECT_TRUE(PumpUntil([&] { return ClipBoxText(hwnd) == "SIMPLEREGION (300,200)-(640,480)"; }))
        << ClipBoxText(hwnd);
    peer("move " + window + " 0 0");
    // Another client's window over a corner, then over all of it: the server's visibility events
    // reach the window as the messages are handled.
    CoveringClient corner, whole;
    ASSERT_TRUE(corner.Start(window + " 200 100"));
    EXPECT_TRUE(PumpUntil([&] { return ClipBoxText(hwnd) == "COMPLEXREGION (0,0)-(640,480)"; }))
        << ClipBoxText(hwnd);
    ASSERT_TRUE(whole.Start(window));
    EXPECT_TRUE(PumpUntil([&] { return ClipBoxText(hwnd) == "NULLREGION (0,0)-(0,0)"; }))
        << ClipBoxText(hwnd);
    whole.Stop();
    corner.Stop();
    EXPECT_TRUE(PumpUntil([&] { return ClipBoxText(hwnd) == "SIMPLEREGION (0,0)-(640,480)"; }))
        << ClipBoxText(hwnd);
    DestroyWindow(hwnd);
    UnregisterClassA("BwX11LayerTest", nullptr);
}

// A display name of 100 kB is cut short: the message stays one line of bounded length.
TEST(X11OpenFailure, LongDisplayNameIsCutShort)
{
    const std::string name = ":" + std::string(100000, '9');
    setenv("DISPLAY", name.c_str(), 1);
    testing::internal::CaptureStderr();
    DisplayWindow* window = DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "t");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window, nullptr);
    delete window;
    EXPECT_EQ(err.rfind("brindlework: cannot open display ':999", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_LT(err.size(), 256u);
}

// A default visual the presenters cannot fill (DirectColor) does not stop the program when the
// screen offers a TrueColor visual they can: the window takes it and the frame arrives whole.
TEST(X11Visual, TakesATrueColorVisualBesideAnUnusableDefault)
{
    if (!ToolExists("Xvfb") || !ToolExists("xwininfo"))
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    TestXvfb server;
    ASSERT_TRUE(server.Start(true, 16, {"-cc", "5"})); // 5: DirectColor
    setenv("DISPLAY", server.Name().c_str(), 1);
    std::unique_ptr<DisplayWindow> window(DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "dc"));
    ASSERT_TRUE(window);
    window->SetShow(DISPLAY_SHOW_NORMAL);
    std::vector<DisplayEvent> seen;
    ASSERT_TRUE(WaitForEvent(window.get(), DISPLAY_EVENT_EXPOSE, &seen));
    Image frame(WIDTH, HEIGHT, true);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            frame.At(x, y) = (x & 1 ? 0xF80000u : 0) | (y & 1 ? 0x00FC00u : 0) | 0xF8u;
    ASSERT_TRUE(window->Present(0, 0, WIDTH, HEIGHT, frame.Row(0, 0), frame.Stride()));
    Image screen = ReadWindow(window.get());
    // Values every depth the screen offers keeps exactly.
    EXPECT_EQ(CountMismatches(screen,
                              [](int x, int y)
                              {
                                  const uint32_t r = x & 1 ? 0xFF0000u : 0, g = y & 1 ? 0xFF00u : 0;
                                  return r | g | 0xFFu;
                              }),
              0);
}

// A server that accepts the connection and then never answers ends the program with one line and
// status 1, after a bounded wait, instead of holding it for ever.
TEST(X11OpenFailure, SilentServerEndsTheProcessInOneLine)
{
    // A listening socket at a display number no server has: the kernel completes the connection,
    // and nothing ever reads from it.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    int number = 0;
    for (int n = 64800; n < 64900 && !number; ++n)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The abstract name that Xlib tries first for a local display.
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0)
            number = n;
    }
    ASSERT_NE(number, 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const std::string name = ":" + std::to_string(number);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        setenv("DISPLAY", name.c_str(), 1);
        DisplayX11Backend()->OpenWindow(WIDTH, HEIGHT, "silent");
        _exit(100); // returned: no bound, or a different failure
    }
    close(err[1]);
    ASSERT_GT(child, 0);
    int status = 0;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(EXPECTED_WITHIN_MS);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end)
    {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(err[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(err[0]);
    close(listener);
    ASSERT_TRUE(ended) << "still waiting for the server";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "brindlework: display '" + name + "' did not answer within 5 s\n");
}

} // namespace

#else

TEST(X11Display, NeedsTheNativeX11Backend)
{
    GTEST_SKIP() << "this build has no X11 display backend (Windows, or X11 not found)";
}

#endif
