// The program as a whole: its frame, and WinMain run in this process on the in-memory display,
// driven through the layer's idle hook with a tick count the test sets.
#include "app/main_window.h"
#include "app/scene.h"
#include "platform/win32.h"
#include "support/allocation_counter.h"
#include "support/layer_hooks.h"
#include "support/reference_tile.h"
#include "support/window_pixels.h"
#include "surface/loader.h"
#include "surface/surface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{

// AppLoopTest::SetUp puts the clock here before WinMain starts. Tests pass one interval by setting
// START_TICKS + 1001, which is 6001, because a title is due only after more than 1000 ms.
const DWORD START_TICKS = 5000;
// A loop that has not ended after this many idle moments never will.
const int MAX_IDLE_CALLS = 100000;

// The static local makes the first call read the bitmap and later calls share that copy.
// ResetProgram leaves it alone, since it is reference data and not program state.
ReferenceTile& Tile()
{
    static ReferenceTile tile =
        LoadReferenceTile(std::string(BW_SOURCE_DIR) + "/resources/back.bmp", TILE_SCALE);
    return tile;
}

// A width x height client area as the tiling should leave it, top row first.
std::vector<uint32_t> ExpectedFrame(int width = SCREEN_WIDTH, int height = SCREEN_HEIGHT)
{
    // The width is widened before the multiplication, so the product is formed in size_t and not
    // in int.
    std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
    // The tiling starts at the top-left corner: x == TILE_SIZE wraps to the tile's column 0, and a
    // last tile that does not fit shows only its left columns or top rows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[static_cast<size_t>(y) * width + x] = Tile().At(x % TILE_SIZE, y % TILE_SIZE);
    return frame;
}

// A surface's pixels top row first, from its bottom-up storage.
std::vector<uint32_t> SurfacePixels(const Surface* surface)
{
    std::vector<uint32_t> pixels;
    // A null or empty surface gives an empty vector, so a comparison with an expected frame fails
    // on size instead of reading through a null pointer.
    if (!surface || !surface->Pixels())
        return pixels;
    const int w = surface->Width(), h = surface->Height();
    const uint32_t* bits = reinterpret_cast<const uint32_t*>(surface->Pixels());
    // Row y from the top is stored as row h - 1 - y. With h = 480, y = 0 copies the stored row
    // 479, the last w values, and y = 479 copies the row at the start of the storage. Rows are
    // taken as exactly w pixels apart, with no padding.
    for (int y = 0; y < h; ++y)
        pixels.insert(pixels.end(), bits + static_cast<size_t>(h - 1 - y) * w,
                      bits + static_cast<size_t>(h - y) * w);
    return pixels;
}

// How many pixels differ, so a failure reports a number instead of 300 000 values.
size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Unequal sizes return the larger one. It cannot be 0 when the sizes differ, so a missing
    // frame is never reported as a match.
    if (a.size() != b.size())
        return a.size() > b.size() ? a.size() : b.size();
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        count += a[i] != b[i];
    return count;
}

std::string Title(HWND hwnd)
{
    // The buffer starts as an empty string, so a window without a title, or a handle that is no
    // window, gives "". Longer titles are cut at 255 characters.
    char text[256] = "";
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

// The program's globals persist between tests in one process; each test starts from none.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset has to come before the next line, because it clears g_hInstance as well.
        ResetProgram();
        g_hInstance = GetModuleHandleA(nullptr);
        // A fatal failure in SetUp keeps the test body from running, so no test indexes the tile
        // with TILE_SIZE when the loaded one has another size.
        ASSERT_EQ(Tile().size, TILE_SIZE) << "resources/back.bmp is not a 16 x 16 8-bit bitmap";
    }
    void TearDown() override { ResetProgram(); }

    // Frees both surfaces and nulls their pointers, so a repeated call deletes only null. Tests
    // with several cases call it between cases too. It does not destroy the window, only forgets
    // the handle, so a window still open must be destroyed first.
    static void ResetProgram()
    {
        delete g_pBackSurface;
        delete g_pTileSurface;
        g_pBackSurface = nullptr;
        g_pTileSurface = nullptr;
        g_hWnd = nullptr;
        g_frameCount = 0;
        g_hInstance = nullptr;
    }
};

TEST_F(AppTest, SceneHoldsTheEnlargedBitmapAsTile)
{
    ASSERT_EQ(InitScene(nullptr, nullptr), 1);
    // These two are assertions because the lines below dereference both pointers.
    ASSERT_NE(g_pBackSurface, nullptr);
    ASSERT_NE(g_pTileSurface, nullptr);
    EXPECT_EQ(g_pBackSurface->Width(), SCREEN_WIDTH);
    EXPECT_EQ(g_pBackSurface->Height(), SCREEN_HEIGHT);
    EXPECT_EQ(SurfacePixels(g_pTileSurface), Tile().pixels);
}

TEST_F(AppTest, EachFrameTilesTheBackBufferAndCopiesAllOfIt)
{
    ASSERT_EQ(InitScene(nullptr, nullptr), 1);
    TestDib target(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(target.Valid());
    const std::vector<uint32_t> expected = ExpectedFrame();
    // The second pass draws over a back buffer that already holds a full frame. It must come out
    // the same, with the counter moving from 1 to 2.
    for (int frame = 1; frame <= 2; ++frame)
    {
        SCOPED_TRACE(frame);
        DrawFrame(nullptr, target.Dc());
        EXPECT_EQ(g_frameCount, frame);
        // The back buffer and the DC are checked separately, which tells a fault in the tiling
        // from one in the final copy.
        EXPECT_EQ(Differences(SurfacePixels(g_pBackSurface), expected), 0u);
        EXPECT_EQ(Differences(target.Pixels(), expected), 0u);
    }
}

// Sizes that are not whole tiles: the partial column at the right and the partial row at the
// bottom are covered too, each copy clipped by the blitter, and the copy to the DC takes them.
TEST_F(AppTest, FrameOfAnySizeIsTiledToItsLastColumnAndRow)
{
    struct Size
    {
        int width, height;
    };
    // 1x1 shows only the tile's top-left pixel, and the unequal pairs would reveal a width used
    // where a height belongs.
    for (const Size size : {Size{33, 33}, Size{650, 490}, Size{31, 17}, Size{1, 1}, Size{64, 40}})
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Each size needs new surfaces, so those of the previous size are freed here. The reset
        // also clears g_hInstance, which is why it is set again before the scene is made.
        ResetProgram();
        g_hInstance = GetModuleHandleA(nullptr);
        ASSERT_EQ(InitSceneOfSize(size.width, size.height), 1);
        TestDib target(size.width, size.height);
        ASSERT_TRUE(target.Valid());
        const std::vector<uint32_t> expected = ExpectedFrame(size.width, size.height);
        DrawFrame(nullptr, target.Dc());
        EXPECT_EQ(Differences(SurfacePixels(g_pBackSurface), expected), 0u);
        EXPECT_EQ(Differences(target.Pixels(), expected), 0u);
    }
}

TEST_F(AppTest, IdleFrameBeforeTheWindowIsStoredDrawsNothing)
{
    ASSERT_EQ(InitScene(nullptr, nullptr), 1);
    ASSERT_EQ(g_hWnd, nullptr);
    RenderIdleFrame();
    EXPECT_EQ(g_frameCount, 0);
    // The back buffer is expected to hold zeros until something is drawn, so tiling it would show
    // up here even if the frame counter stayed at 0.
    const std::vector<uint32_t> untouched(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    EXPECT_EQ(SurfacePixels(g_pBackSurface), untouched);
}

// WinMain in this process. `step(n)` runs at the n-th idle moment (from 1), just before
// PeekMessageA reports an empty queue, that is before the loop's n-th idle frame.
class AppLoopTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        BW_SKIP_WITHOUT_LAYER_HOOKS();
        // The display, the failure switches and the clock are settled here because WinMain creates
        // its window and starts timing inside Run. Clearing the failures keeps one armed by an
        // earlier test from striking this one.
        TestUseMemoryDisplay();
        TestClearFailures();
        TestSetTickCount(START_TICKS);
    }

    void TearDown() override
    {
        // The hook goes first because the PeekMessageA loop below reaches an empty queue, which
        // would call the step of a finished test again.
        TestSetIdleHook(nullptr, nullptr);
        TestClearFailures();
        TestUseSystemTicks();
        // This must happen before AppTest::TearDown, which sets g_hWnd to null and would lose the
        // handle. After a normal run the window is already gone and IsWindow skips it.
        if (IsWindow(g_hWnd))
            DestroyWindow(g_hWnd);
        for (HWND hwnd : m_extraWindows)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        // Messages belong to the thread and outlive the windows. A WM_QUIT left in the queue would
        // end the next test's loop before its first idle moment, so the queue is emptied here. The
        // bound of 1000 stops a source that keeps posting.
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&msg);
        // A class cannot be unregistered while one of its windows exists, so this follows the
        // destruction above. It fails harmlessly when WinMain has already unregistered the class.
        UnregisterClassA(PROGRAM_NAME, GetModuleHandleA(nullptr));
        AppTest::TearDown();
    }

    // Runs WinMain to its end on this thread and returns its exit code. The step is kept in a
    // member because the hook takes a plain function and a context pointer. m_calls restarts at 0,
    // so one test may call Run several times, and afterwards it holds the number of idle moments
    // seen.
    int Run(std::function<void(int)> step, int cmdShow = SW_SHOWDEFAULT)
    {
        m_step = std::move(step);
        m_calls = 0;
        TestSetIdleHook(&AppLoopTest::OnIdle, this);
        // WinMain takes a pointer to non-const characters, so it gets a writable array and not a
        // string literal.
        char commandLine[] = "";
        const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, cmdShow);
        TestSetIdleHook(nullptr, nullptr);
        return result;
    }

    static void OnIdle(void* context)
    {
        AppLoopTest* self = static_cast<AppLoopTest*>(context);
        // An ASSERT that fails inside a step leaves only the step, so its Close may never be
        // reached and the loop would run on. This limit ends such a run. The increment comes
        // before the call, so the first step sees 1.
        if (++self->m_calls > MAX_IDLE_CALLS)
        {
            // Removing the hook before quitting makes the failure appear once, however often the
            // loop still peeks at its queue.
            TestSetIdleHook(nullptr, nullptr);
            ADD_FAILURE() << "the loop did not end";
            PostQuitMessage(-99);
            return;
        }
        self->m_step(self->m_calls);
    }

    // Closes the window as a window manager does: through its display.
    static void Close() { ASSERT_TRUE(TestQueueDisplayEvent(g_hWnd, TEST_DISPLAY_CLOSE)); }

    // Gives 0 when the display knows no such window, so a lost window shows up as a wrong count.
    static unsigned Presents()
    {
        TestDisplayState state;
        return TestGetDisplayState(g_hWnd, &state) ? state.presents : 0;
    }

    std::function<void(int)> m_step;
    int m_calls = 0;
    // Windows a test creates besides the program's own. TearDown destroys those that a test
    // stopped early has left open.
    std::vector<HWND> m_extraWindows;
};

TEST_F(AppLoopTest, WindowOpensAt640x480ShowingTheTilesBeforeTheLoop)
{
    const int result = Run(
        [](int call)
        {
            // The first step already closes the window, so a second idle moment would mean that
            // the loop outlived its window.
            ASSERT_EQ(call, 1);
            RECT client;
            ASSERT_TRUE(GetClientRect(g_hWnd, &client));
            EXPECT_EQ(client.right - client.left, SCREEN_WIDTH);
            EXPECT_EQ(client.bottom - client.top, SCREEN_HEIGHT);
            TestDisplayState state;
            ASSERT_TRUE(TestGetDisplayState(g_hWnd, &state));
            EXPECT_EQ(state.width, SCREEN_WIDTH);
            EXPECT_EQ(state.height, SCREEN_HEIGHT);
            EXPECT_FALSE(state.hidden);
            EXPECT_STREQ(state.title, "Brindlework");
            // UpdateWindow's paint drew the first frame; the counter was reset after it.
            EXPECT_EQ(state.presents, 1u);
            EXPECT_EQ(g_frameCount, 0);
            const std::vector<uint32_t> expected = ExpectedFrame();
            // The client area on the display and the back buffer must both hold the full frame, so
            // neither a missing copy nor a partial one can pass.
            EXPECT_EQ(Differences(ReadClientPixels(g_hWnd, SCREEN_WIDTH, SCREEN_HEIGHT), expected),
                      0u);
            EXPECT_EQ(Differences(SurfacePixels(g_pBackSurface), expected), 0u);
            Close();
        });
    EXPECT_EQ(result, 0);
}

struct IntervalCase
{
    const char* name;
    DWORD start; // the tick count when the loop begins
    int first;   // idle frames in the first interval
    int second;  // and in the next
};

// The test framework finds this overload by the argument's type and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const IntervalCase& c, std::ostream* os)
{
    *os << c.name;
}

class TitleTest : public AppLoopTest, public ::testing::WithParamInterface<IntervalCase>
{
};

// Ticks for the frames of an interval beginning at `begin`: up to exactly 1000 ms later, which is
// not yet over, then 1001 ms for its last frame.
DWORD IntervalTicks(DWORD begin, int frame, int frames)
{
    // With begin = 5000 and 7 frames, the ticks are 5166, 5333 and so on to 6000 for frame 6, then
    // 6001 for frame 7. This branch also catches frames == 1, where the division below would be by
    // zero. The additions are unsigned, so passing 2^32 simply wraps.
    if (frame == frames)
        return begin + 1001;
    return begin + static_cast<DWORD>(1000 * frame / (frames - 1));
}

TEST_P(TitleTest, TitleCountsTheFramesOfEachIntervalOverASecond)
{
    const IntervalCase c = GetParam();
    // Replaces the value from SetUp and must come before Run, because the first interval is
    // measured from the loop's start.
    TestSetTickCount(c.start);
    // The last frame of the first interval is drawn at this tick, and the second interval is
    // measured from there, not from an even multiple of 1000 ms.
    const DWORD secondStart = c.start + 1001;
    const std::string firstTitle = "Brindlework FPS:" + std::to_string(c.first);
    const std::string secondTitle = "Brindlework FPS:" + std::to_string(c.second);
    const int result = Run(
        [&](int call)
        {
            // Step n runs before idle frame n, so n - 1 frames are counted so far, and the tick
            // set here is the one that frame n sees. The title therefore changes only after frame
            // c.first, and the step after it is the first to read it.
            if (call <= c.first)
            {
                EXPECT_EQ(Title(g_hWnd), "Brindlework") << "idle moment " << call;
                EXPECT_EQ(g_frameCount, call - 1);
                TestSetTickCount(IntervalTicks(c.start, call, c.first));
                return;
            }
            const int inSecond = call - c.first;
            if (inSecond <= c.second)
            {
                EXPECT_EQ(Title(g_hWnd), firstTitle) << "idle moment " << call;
                EXPECT_EQ(g_frameCount, inSecond - 1);
                TestSetTickCount(IntervalTicks(secondStart, inSecond, c.second));
                return;
            }
            EXPECT_EQ(Title(g_hWnd), secondTitle);
            TestDisplayState state;
            ASSERT_TRUE(TestGetDisplayState(g_hWnd, &state));
            EXPECT_EQ(state.title, secondTitle) << "the title reached the display";
            EXPECT_EQ(g_frameCount, 0);
            Close();
        });
    EXPECT_EQ(result, 0);
    // One idle moment for each frame and one more to check the second title and close: 250 + 7 + 1
    // = 258 in the first case.
    EXPECT_EQ(m_calls, c.first + c.second + 1);
}

// 0xFFFFFC18 is 2^32 - 1000, so its three frames fall on ticks 2^32 - 500, 0 and 1: exactly 1000
// ms lands on 0 and must not end the interval. 0xFFFFFA00 is 2^32 - 1536, so its first interval
// ends 535 ms before the wrap and the second one crosses it.
INSTANTIATE_TEST_SUITE_P(
    Intervals, TitleTest,
    ::testing::Values(IntervalCase{"Ordinary", START_TICKS, 250, 7},
                      IntervalCase{"FirstIntervalWrapsPast2To32", 0xFFFFFF00u, 250, 7},
                      IntervalCase{"FirstIntervalEndsAt2To32", 0xFFFFFC18u, 3, 2},
                      IntervalCase{"SecondIntervalWraps", 0xFFFFFA00u, 4, 250},
                      IntervalCase{"OneFrameEach", 0, 1, 1}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return info.param.name; });

// A window of its own class whose every message posts the next one, moving the clock 100 ms on.
struct Chatter
{
    int remaining = 0;
    DWORD ticks = 0;
    std::vector<int> frameCounts;
    std::vector<std::string> titles;
};
// A window procedure gets no test object, so its state is global. The test assigns a fresh Chatter
// before each use.
Chatter g_chatter;

LRESULT CALLBACK ChatterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_USER)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // The values are only recorded here and compared after the loop, so the handler stays the same
    // for each of the messages.
    g_chatter.frameCounts.push_back(g_frameCount);
    g_chatter.titles.push_back(Title(g_hWnd));
    g_chatter.ticks += 100;
    TestSetTickCount(g_chatter.ticks);
    // The next message is posted before this one returns, so the loop finds the queue filled when
    // it looks again. Starting from 20, the handler runs 20 times and posts 19 times, and the
    // clock ends at 5000 + 2000 = 7000.
    if (--g_chatter.remaining > 0)
        PostMessageA(hwnd, WM_USER, 0, 0);
    return 0;
}

TEST_F(AppLoopTest, NoIdleFrameWhileMessagesKeepArriving)
{
    WNDCLASSA chatterClass = {};
    chatterClass.lpfnWndProc = ChatterProc;
    chatterClass.hInstance = GetModuleHandleA(nullptr);
    chatterClass.lpszClassName = "BwChatter";
    ASSERT_NE(RegisterClassA(&chatterClass), 0);
    HWND chatter = CreateWindowExA(0, "BwChatter", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(chatter, nullptr);
    m_extraWindows.push_back(chatter);
    g_chatter = Chatter();

    const int result = Run(
        [&](int call)
        {
            // The queue is still reported empty after this step, so idle frame 1 is drawn before
            // the first message is handled. That is why each handler call sees a frame count of 1.
            if (call == 1)
            {
                // Twenty messages in a row, two seconds on the clock while they arrive.
                g_chatter.remaining = 20;
                g_chatter.ticks = START_TICKS;
                PostMessageA(chatter, WM_USER, 0, 0);
                return;
            }
            if (call == 2)
            {
                // Only the idle frame drawn before the first message; no title though the interval
                // is long over, since the title follows idle frames only.
                EXPECT_EQ(g_frameCount, 1);
                EXPECT_EQ(Title(g_hWnd), "Brindlework");
                return;
            }
            // Idle frame 2 was the first to see the clock at 7000. It closed the long interval
            // with two frames counted.
            EXPECT_EQ(Title(g_hWnd), "Brindlework FPS:2");
            Close();
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_chatter.frameCounts, std::vector<int>(20, 1));
    EXPECT_EQ(g_chatter.titles, std::vector<std::string>(20, "Brindlework"));
    // The window has to go before its class can be unregistered. TearDown then finds the handle in
    // m_extraWindows dead and skips it.
    DestroyWindow(chatter);
    EXPECT_TRUE(UnregisterClassA("BwChatter", GetModuleHandleA(nullptr)));
}

TEST_F(AppLoopTest, PaintsAfterTheFirstAreCounted)
{
    const int result = Run(
        [](int call)
        {
            switch (call)
            {
            case 1:
                EXPECT_EQ(g_frameCount, 0) << "the paint before the loop is not counted";
                EXPECT_EQ(Presents(), 1u);
                // The paint comes on top of the idle frame that follows this step, so step 2 finds
                // two more frames both in the counter and on the display. The expose event in step
                // 2 adds another two.
                InvalidateRect(g_hWnd, nullptr, FALSE);
                break;
            case 2:
                EXPECT_EQ(g_frameCount, 2) << "one idle frame and one paint";
                EXPECT_EQ(Presents(), 3u);
                ASSERT_TRUE(TestQueueDisplayEvent(g_hWnd, TEST_DISPLAY_EXPOSE));
                break;
            case 3:
                EXPECT_EQ(g_frameCount, 4);
                // Four frames are counted already, two idle ones and two paints. The idle frame
                // after this step is the fifth and the first to see more than 1000 ms, so the
                // title says 5.
                TestSetTickCount(START_TICKS + 1001);
                break;
            default:
                EXPECT_EQ(Title(g_hWnd), "Brindlework FPS:5");
                Close();
            }
        });
    EXPECT_EQ(result, 0);
}

struct MinimiseCase
{
    const char* name;
    int cmdShow;          // what WinMain is given
    int showAtFirst;      // a ShowWindow command at the first idle moment, or 0
    bool fromDisplay;     // minimised from outside at the first idle moment
    unsigned firstPaints; // frames presented before the loop
};

void PrintTo(const MinimiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class MinimisedTest : public AppLoopTest, public ::testing::WithParamInterface<MinimiseCase>
{
};

TEST_P(MinimisedTest, MinimisedWindowStillGetsIdleFrames)
{
    const MinimiseCase c = GetParam();
    const int frames = 5;
    const int result = Run(
        [&](int call)
        {
            if (call == 1)
            {
                EXPECT_EQ(Presents(), c.firstPaints);
                // 0 stands for no command. It is also the value of SW_HIDE, so a case cannot ask
                // for that one here.
                if (c.showAtFirst)
                    ShowWindow(g_hWnd, c.showAtFirst);
                if (c.fromDisplay)
                {
                    ASSERT_TRUE(TestQueueDisplayEvent(g_hWnd, TEST_DISPLAY_ICONIFIED));
                }
                return;
            }
            EXPECT_TRUE(IsIconic(g_hWnd));
            TestDisplayState state;
            ASSERT_TRUE(TestGetDisplayState(g_hWnd, &state));
            // Each idle frame adds one present even while the window is minimised. At step 6 of
            // the ShowWindow case that is 1 + 5 = 6.
            EXPECT_EQ(state.presents, c.firstPaints + call - 1) << "idle frames reach the window";
            if (call <= frames)
            {
                EXPECT_EQ(g_frameCount, call - 1);
                // The clock moves just before frame 5 is drawn, so that frame ends the interval
                // and the title counts all five.
                if (call == frames)
                    TestSetTickCount(START_TICKS + 1001);
                return;
            }
            EXPECT_EQ(Title(g_hWnd), "Brindlework FPS:5");
            Close();
        },
        c.cmdShow);
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MinimisedTest,
    ::testing::Values(MinimiseCase{"StartedMinimised", SW_SHOWMINIMIZED, 0, false, 0},
                      MinimiseCase{"ShowWindow", SW_SHOWDEFAULT, SW_MINIMIZE, false, 1},
                      MinimiseCase{"FromTheDisplay", SW_SHOWDEFAULT, 0, true, 1}),
    [](const ::testing::TestParamInfo<MinimiseCase>& info) { return info.param.name; });

TEST_F(AppLoopTest, ClosingTheWindowEndsTheProgramWithZero)
{
    struct Case
    {
        const char* name;
        void (*close)();
    };
    // Alt+F4 and SC_CLOSE are system commands that the default window procedure turns into
    // WM_CLOSE, so these cases also fail if the program's procedure keeps them from it.
    const Case cases[] = {
        {"window manager", [] { TestQueueDisplayEvent(g_hWnd, TEST_DISPLAY_CLOSE); }},
        {"Alt+F4", [] { TestQueueDisplayEvent(g_hWnd, TEST_DISPLAY_ALT_F4); }},
        {"WM_CLOSE", [] { PostMessageA(g_hWnd, WM_CLOSE, 0, 0); }},
        {"SC_CLOSE", [] { PostMessageA(g_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case is a complete run of WinMain in the same process, so the surfaces and the
        // counter of the previous run are dropped first.
        ResetProgram();
        g_hInstance = GetModuleHandleA(nullptr);
        HWND window = nullptr;
        const int result = Run(
            [&](int call)
            {
                EXPECT_EQ(call, 1) << "the loop went on after the close";
                // The handle is saved because the check after Run needs the window's old value,
                // whatever g_hWnd holds by then.
                window = g_hWnd;
                c.close();
            });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(m_calls, 1);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_FALSE(UnregisterClassA(PROGRAM_NAME, GetModuleHandleA(nullptr)))
            << "WinMain unregisters its class";
    }
}

TEST_F(AppLoopTest, ClassOrWindowThatCannotBeMadeExitsWithOne)
{
    struct Case
    {
        const char* name;
        TestFailure failure;
        bool classStays;
    };
    const Case cases[] = {
        {"class", TEST_FAIL_REGISTER_CLASS, false},
        {"window", TEST_FAIL_CREATE_WINDOW, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetProgram();
        TestFailNext(c.failure);
        // WinMain must return before its loop, so a single idle moment is already a failure.
        const int result = Run([](int) { ADD_FAILURE() << "the loop ran"; });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(g_hWnd, nullptr);
        // After a failed window creation the class is still registered, so this call succeeds and
        // also removes it before TearDown. After a failed registration there is nothing to remove.
        EXPECT_EQ(UnregisterClassA(PROGRAM_NAME, GetModuleHandleA(nullptr)) != FALSE, c.classStays);
    }
}

TEST_F(AppLoopTest, SteadyLoopAllocatesNothing)
{
    unsigned long before = 0;
    unsigned long after = 0;
    const int result = Run(
        [&](int call)
        {
            // Warm up through every path measured after (a title update, a posted message, a
            // paint); then 200 idle moments with each of those among them.
            switch (call)
            {
            // The first title update is due after step 20, the second at START_TICKS + 2002, which
            // is 1001 ms past the first. Between the readings in steps 50 and 250 the step itself
            // does nothing but set the clock, post a message and invalidate the window, so a
            // difference comes from handling those or from the loop.
            case 20:
                TestSetTickCount(START_TICKS + 1001);
                break;
            case 30:
                PostMessageA(g_hWnd, WM_USER, 0, 0);
                break;
            case 40:
                InvalidateRect(g_hWnd, nullptr, FALSE);
                break;
            case 50:
                before = AllocationCount();
                break;
            case 100:
                TestSetTickCount(START_TICKS + 2002);
                break;
            case 150:
                PostMessageA(g_hWnd, WM_USER, 0, 0);
                break;
            case 160:
                InvalidateRect(g_hWnd, nullptr, FALSE);
                break;
            case 250:
                after = AllocationCount();
                Close();
                break;
            }
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after - before, 0u);
}

// The counter behind SteadyLoopAllocatesNothing must see each allocator a frame could reach, or a
// 0 there proves nothing. Through volatile pointers, so no allocation can be dropped as unused.
TEST(AllocationCounterTest, SeesEveryAllocator)
{
    struct Case
    {
        const char* name;
        bool native; // counted only where the C library can be replaced
        void* (*allocate)();
        void (*release)(void*);
    };
    // Each release matches its allocator, and the pointers are cast back to their real type first,
    // since deleting through void* is undefined.
    const Case cases[] = {
        {"malloc", true, [] { return std::malloc(24); }, [](void* p) { std::free(p); }},
        {"calloc", true, [] { return std::calloc(3, 8); }, [](void* p) { std::free(p); }},
        {"realloc", true, [] { return std::realloc(nullptr, 40); }, [](void* p) { std::free(p); }},
        {"new", false, [] { return static_cast<void*>(new int(7)); },
         [](void* p) { delete static_cast<int*>(p); }},
        {"new[]", false, [] { return static_cast<void*>(new char[100]); },
         [](void* p) { delete[] static_cast<char*>(p); }},
    };
    for (const Case& c : cases)
    {
#ifdef _WIN32
        if (c.native)
            continue;
#endif
        // The trace is set up before the first reading, so memory it may take for its text is not
        // counted.
        SCOPED_TRACE(c.name);
        const unsigned long before = AllocationCount();
        void* volatile block = c.allocate();
        // The difference is taken before the block is released and before the expectation runs, so
        // neither can change it.
        const unsigned long counted = AllocationCount() - before;
        c.release(block);
        EXPECT_EQ(counted, 1u);
    }
}

} // namespace
