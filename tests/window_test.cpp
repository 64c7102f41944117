// The window part of USER as the program relies on it: creation, painting, the message queue,
// default closing and minimising. Everything here runs on the system (under Wine) as well as on
// the project's layer, except what needs the layer's hooks.
#include "platform/win32.h"
#include "support/layer_hooks.h"
#include "support/window_pixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{

// SetUp registers this name and TearDown unregisters it.
// ClassNamesIgnoreCaseAndStayWhileWindowsUseThem spells it by hand in other letter cases, so a
// change here has to be made there too.
const char* const TEST_CLASS = "BwWindowTest";
// WS_VISIBLE is left out, so a window made with FRAMED alone starts hidden. The same value goes to
// AdjustWindowRect and to creation, which must agree for the client area to come out at the size
// asked for.
const DWORD FRAMED = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The three are consecutive because the queue test filters on the range U1 to U2, and they lie
// inside the WM_USER range that Logs accepts.
const UINT U1 = WM_USER + 1;
const UINT U2 = WM_USER + 2;
const UINT U3 = WM_USER + 3;
// Alt+F4 as the keyboard delivers it: repeat count 1, F4's scan code, bit 29 for Alt held.
const LPARAM ALT_F4_FLAGS = 1 | (0x3E << 16) | (1 << 29);

// One entry for each message that passes Logs, whether it was sent or dispatched. wParam is kept
// so that the command of a WM_SYSCOMMAND can be checked afterwards.
struct Logged
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
};

// What the test window procedure saw; reset for each test.
struct ProcState
{
    std::vector<Logged> log;
    // The procedure's answer to WM_CREATE: -1 makes the creation fail, 0 lets it go on. It must be
    // set before Make, since WM_CREATE arrives inside that call.
    LRESULT createResult = 0;
    // When true, WM_PAINT goes on to DefWindowProcA, which validates the window. When false, the
    // procedure returns 0 and the area stays invalid, so WM_PAINT is offered again at each look.
    bool validatePaint = true;
    bool createSeen = false;
    bool windowDuringCreate = false;
    // The value of `returned` at the moment WM_CREATE ran. Make sets `returned` to null before
    // creating and fills it in afterwards, so null here proves that the message came inside the
    // call.
    HWND returnedDuringCreate = nullptr;
    int createCx = 0;
    int createCy = 0;
    std::string createName;
    void* createParam = nullptr;
    HWND returned = nullptr; // what the last CreateWindowExA returned, once it has
    std::vector<std::pair<WPARAM, LPARAM>> sizes; // WM_SIZE, in order
    std::vector<HWND> destroyOnSize; // destroyed by the next WM_SIZE, whichever window gets it
};
// Global because the window procedure is a plain callback with no way to the fixture. A test
// changes the fields to steer the procedure and reads them to see what happened.
ProcState g_proc;

// Picks the messages that the tests compare as exact lists. Anything else the system sends along
// the way would break those comparisons, and WM_SIZE is recorded in `sizes` instead.
bool Logs(UINT message)
{
    switch (message)
    {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_SYSCOMMAND:
    case WM_SYSKEYDOWN:
        return true;
    default:
        return message >= WM_USER && message < WM_USER + 100;
    }
}

// Logs a message before acting on it, so messages sent from inside the handling follow their
// cause: WM_CLOSE is logged first, then the WM_DESTROY that the default procedure brings about by
// destroying the window.
LRESULT CALLBACK TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Logs(message))
        g_proc.log.push_back({hwnd, message, wParam});
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        g_proc.createSeen = true;
        g_proc.windowDuringCreate = IsWindow(hwnd) != FALSE;
        g_proc.returnedDuringCreate = g_proc.returned;
        g_proc.createCx = create->cx;
        g_proc.createCy = create->cy;
        g_proc.createName = create->lpszName ? create->lpszName : "";
        g_proc.createParam = create->lpCreateParams;
        return g_proc.createResult;
    }
    case WM_PAINT:
        if (!g_proc.validatePaint)
            return 0;
        break;
    case WM_SIZE:
        g_proc.sizes.push_back({wParam, lParam});
        if (!g_proc.destroyOnSize.empty())
        {
            // The list is taken out and emptied before any window is destroyed, because
            // DestroyWindow calls this procedure again. A WM_SIZE arriving during that would
            // otherwise start destroying the same windows a second time.
            const std::vector<HWND> doomed = std::move(g_proc.destroyOnSize);
            g_proc.destroyOnSize.clear();
            for (HWND window : doomed)
                DestroyWindow(window);
            // The window that got this WM_SIZE may be one of those just destroyed, so the message
            // is not passed on to the default procedure.
            return 0;
        }
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Each test gets a fresh state and a freshly registered class. Windows made through Make are
// remembered and destroyed in TearDown, so a test may stop at a failed assertion without leaving
// windows to the next one.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef _WIN32
        TestUseMemoryDisplay();
        TestClearFailures();
#endif
        g_proc = ProcState();
        WNDCLASSA wndClass = {};
        wndClass.lpfnWndProc = TestProc;
        wndClass.hInstance = GetModuleHandleA(nullptr);
        wndClass.lpszClassName = TEST_CLASS;
        ASSERT_NE(RegisterClassA(&wndClass), 0);
    }

    void TearDown() override
    {
        // A test may have left painting unvalidated. Turning validation back on keeps WM_PAINT
        // from coming back without end in the loop below.
        g_proc.validatePaint = true;
        for (HWND hwnd : m_windows)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        // Empties the thread's queue, including a WM_QUIT that was posted and not taken, which
        // would otherwise turn up in the next test.
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&msg);
        // This comes last because a class cannot be unregistered while one of its windows exists.
        // The result is not checked: some tests have already unregistered the class themselves.
        UnregisterClassA(TEST_CLASS, GetModuleHandleA(nullptr));
    }

    // Width and height are those of the whole window, frame included; MakeClient starts from a
    // client size instead. Returns null when creation fails, and then nothing is remembered for
    // TearDown.
    HWND Make(DWORD style = WS_VISIBLE | FRAMED, int width = 200, int height = 100,
              void* param = nullptr, const char* title = "Test window")
    {
        g_proc.returned = nullptr;
        HWND hwnd =
            CreateWindowExA(0, TEST_CLASS, title, style, CW_USEDEFAULT, CW_USEDEFAULT, width,
                            height, nullptr, nullptr, GetModuleHandleA(nullptr), param);
        g_proc.returned = hwnd;
        if (hwnd)
            m_windows.push_back(hwnd);
        return hwnd;
    }

    // A visible framed window whose client area is width x height, its first messages pumped;
    // null when it cannot be made.
    HWND MakeClient(int width, int height)
    {
        // AdjustWindowRect moves the edges outwards, so on the system left and top can become
        // negative. The size to ask for is therefore the difference of the edges, not right and
        // bottom alone.
        RECT frame = {0, 0, width, height};
        AdjustWindowRect(&frame, FRAMED, FALSE);
        HWND hwnd = Make(WS_VISIBLE | FRAMED, frame.right - frame.left, frame.bottom - frame.top);
        if (hwnd)
            Pump(hwnd);
        return hwnd;
    }

    // The logged messages of one window, in order, and the log cleared.
    static std::vector<UINT> Take(HWND hwnd)
    {
        std::vector<UINT> messages;
        for (const Logged& entry : g_proc.log)
            if (entry.hwnd == hwnd)
                messages.push_back(entry.message);
        // The whole log is emptied, the entries of other windows too. To read the same log for a
        // second window, a test has to put a copy back first.
        g_proc.log.clear();
        return messages;
    }

    // Handles what is waiting for the window, as a message loop would; bounded, since an
    // unvalidated window asks for WM_PAINT for ever.
    static void Pump(HWND hwnd)
    {
        // With a null window this serves all windows of the thread, as PeekMessageA does.
        MSG msg;
        for (int i = 0; i < 100 && PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE); ++i)
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // Gives the next message without dispatching it, or WM_NULL when there is none. PM_REMOVE does
    // not take a WM_PAINT away: that message is made anew for as long as some of the window is
    // invalid.
    static UINT Peek(HWND hwnd, UINT removeMsg = PM_REMOVE)
    {
        MSG msg;
        return PeekMessageA(&msg, hwnd, 0, 0, removeMsg) ? msg.message : WM_NULL;
    }

    // The filter keeps posted messages from hiding the paint, and PM_NOREMOVE leaves those as they
    // are. On the layer, the look also takes in waiting display events, which
    // DisplayIconifyAndRestoreReachTheWindow depends on.
    static bool PaintPending(HWND hwnd)
    {
        MSG msg;
        return PeekMessageA(&msg, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE) != FALSE;
    }

    std::vector<HWND> m_windows;
};

TEST_F(WindowTest, CreationMessagesArriveInsideCreateWindowEx)
{
    int param = 0;
    HWND hwnd = Make(WS_VISIBLE | FRAMED, 200, 100, &param, "First title");
    ASSERT_NE(hwnd, nullptr);
    // No WM_PAINT is in the list although the window is visible: it is made only when messages are
    // read or UpdateWindow is called, and neither has happened yet.
    EXPECT_EQ(Take(hwnd), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    ASSERT_TRUE(g_proc.createSeen);
    EXPECT_TRUE(g_proc.windowDuringCreate);
    EXPECT_EQ(g_proc.returnedDuringCreate, nullptr) << "WM_CREATE came after the call returned";
    EXPECT_EQ(g_proc.createCx, 200);
    EXPECT_EQ(g_proc.createCy, 100);
    EXPECT_EQ(g_proc.createName, "First title");
    EXPECT_EQ(g_proc.createParam, &param);
}

TEST_F(WindowTest, MinusOneFromCreateGivesNullAndNoDestroy)
{
    g_proc.createResult = -1;
    EXPECT_EQ(Make(), nullptr);
    ASSERT_FALSE(g_proc.log.empty());
    // Make returned null, so the log is the only place where the handle can still be found. It has
    // to be read before Take empties the log.
    const HWND doomed = g_proc.log.front().hwnd;
    EXPECT_EQ(Take(doomed), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(doomed));
    // The class is not held by the window that never was.
    EXPECT_TRUE(UnregisterClassA(TEST_CLASS, GetModuleHandleA(nullptr)));
}

TEST_F(WindowTest, ZeroFromCreateKeepsTheWindow)
{
    g_proc.createResult = 0;
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, UpdateWindowSendsOnePaintWhenThereIsSomethingToPaint)
{
    struct Case
    {
        DWORD style;
        size_t paints;
    };
    const Case cases[] = {
        {WS_VISIBLE | FRAMED, 1}, // a new visible window needs painting
        {FRAMED, 0},              // a hidden one has nothing to show
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        HWND hwnd = Make(c.style);
        ASSERT_NE(hwnd, nullptr);
        // Drops the creation messages, so that what is counted next comes from UpdateWindow alone.
        // Pump is not used here, since it would already paint the window and leave UpdateWindow
        // nothing to send.
        Take(hwnd);
        // UpdateWindow calls the window procedure directly instead of using the queue, so the
        // WM_PAINT is in the log as soon as the call returns.
        EXPECT_TRUE(UpdateWindow(hwnd));
        EXPECT_EQ(Take(hwnd).size(), c.paints) << "not sent inside the call";
        // The first paint validated: nothing is left to send.
        EXPECT_TRUE(UpdateWindow(hwnd));
        EXPECT_TRUE(Take(hwnd).empty());
        DestroyWindow(hwnd);
    }
}

TEST_F(WindowTest, PeekReturnsPaintEveryTimeUntilValidated)
{
    g_proc.validatePaint = false;
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(Peek(hwnd, PM_NOREMOVE), static_cast<UINT>(WM_PAINT));
    // Removing and dispatching change nothing while the procedure leaves the area invalid, so the
    // same WM_PAINT comes three times. Only the BeginPaint below ends it.
    for (int i = 0; i < 3; ++i)
    {
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) << i;
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
        EXPECT_EQ(msg.hwnd, hwnd);
        DispatchMessageA(&msg); // the procedure leaves the region alone
    }
    PAINTSTRUCT paint;
    ASSERT_NE(BeginPaint(hwnd, &paint), nullptr);
    EXPECT_EQ(paint.rcPaint.left, 0);
    EXPECT_EQ(paint.rcPaint.top, 0);
    EndPaint(hwnd, &paint);
    EXPECT_EQ(Peek(hwnd), static_cast<UINT>(WM_NULL));
    EXPECT_EQ(Peek(hwnd), static_cast<UINT>(WM_NULL));
}

TEST_F(WindowTest, InvalidatedAreaIsWhatBeginPaintReports)
{
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    Pump(hwnd);
    ASSERT_FALSE(PaintPending(hwnd));
    // The two areas do not overlap, and BeginPaint reports the rectangle around both: left min(10,
    // 30) = 10, top min(10, 5) = 5, right max(20, 40) = 40, bottom max(20, 15) = 20.
    RECT a = {10, 10, 20, 20};
    RECT b = {30, 5, 40, 15};
    InvalidateRect(hwnd, &a, FALSE);
    InvalidateRect(hwnd, &b, FALSE);
    EXPECT_TRUE(PaintPending(hwnd));
    PAINTSTRUCT paint;
    ASSERT_NE(BeginPaint(hwnd, &paint), nullptr);
    EXPECT_EQ(paint.rcPaint.left, 10);
    EXPECT_EQ(paint.rcPaint.top, 5);
    EXPECT_EQ(paint.rcPaint.right, 40);
    EXPECT_EQ(paint.rcPaint.bottom, 20);
    EXPECT_FALSE(paint.fErase);
    EXPECT_FALSE(PaintPending(hwnd)) << "BeginPaint validates";
    EndPaint(hwnd, &paint);
}

TEST_F(WindowTest, PostedMessagesComeFirstInOrderThenPaint)
{
    g_proc.validatePaint = false;
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(PostMessageA(hwnd, U1, 0, 0));
    ASSERT_TRUE(PostMessageA(hwnd, U2, 0, 0));
    ASSERT_TRUE(PostMessageA(hwnd, U3, 0, 0));
    EXPECT_EQ(Peek(hwnd, PM_NOREMOVE), U1);
    std::vector<UINT> order;
    // Five looks for three posts: WM_PAINT comes only once no posted message is left, and then
    // again and again because validatePaint is off.
    for (int i = 0; i < 5; ++i)
        order.push_back(Peek(hwnd));
    EXPECT_EQ(order, (std::vector<UINT>{U1, U2, U3, WM_PAINT, WM_PAINT}));
}

TEST_F(WindowTest, FiltersPickByWindowAndByRange)
{
    HWND first = Make();
    HWND second = Make();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Pump(first);
    Pump(second);
    // The posts are interleaved so that each filter must pass over something: the look at `second`
    // skips the older U1, and the range U3 to U3 skips U1 too. U1 is still there afterwards and
    // comes out last.
    PostMessageA(first, U1, 0, 0);
    PostMessageA(second, U2, 0, 0);
    PostMessageA(first, U3, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, U2);
    ASSERT_TRUE(PeekMessageA(&msg, first, U3, U3, PM_REMOVE));
    EXPECT_EQ(msg.message, U3);
    ASSERT_TRUE(PeekMessageA(&msg, first, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, U1);
    EXPECT_FALSE(PeekMessageA(&msg, first, WM_USER, WM_USER + 99, PM_REMOVE));
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesAndBeforePaint)
{
    const int codes[] = {0, 7, -3};
    for (int code : codes)
    {
        SCOPED_TRACE(code);
        g_proc.validatePaint = false;
        HWND hwnd = Make();
        ASSERT_NE(hwnd, nullptr);
        PostMessageA(hwnd, U1, 0, 0);
        // The quit is asked for between two posts, yet it is expected after both: it is held back
        // until no posted message is left. The paint, which is pending all along, comes after it.
        PostQuitMessage(code);
        PostMessageA(hwnd, U2, 0, 0);
        std::vector<UINT> order;
        // A value that none of the cases uses, so a quit that never came cannot pass for one with
        // the right code.
        WPARAM quitCode = 12345;
        MSG msg;
        // The system may have messages of its own for other windows; only ours are followed.
        for (int i = 0; i < 100 && order.size() < 4 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
             ++i)
        {
            // WM_QUIT belongs to the thread and carries no window, so it has to be recognised
            // before the comparison with `hwnd`, which would throw it out as foreign.
            if (msg.message == WM_QUIT)
                quitCode = msg.wParam;
            else if (msg.hwnd != hwnd)
            {
                DispatchMessageA(&msg);
                continue;
            }
            order.push_back(msg.message);
        }
        EXPECT_EQ(order, (std::vector<UINT>{U1, U2, WM_QUIT, WM_PAINT}));
        // The code travels in an unsigned WPARAM. Casting it back to int restores the negative
        // case, -3.
        EXPECT_EQ(static_cast<int>(quitCode), code);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            << "a quit is taken once";
        g_proc.validatePaint = true;
        // The next case looks at messages of all windows, so a window left here with an invalid
        // area would keep offering its WM_PAINT there.
        DestroyWindow(hwnd);
    }
}

TEST_F(WindowTest, QuitPassesAWindowFilter)
{
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    Pump(hwnd);
    PostQuitMessage(5);
    MSG msg;
    // The filter names a window and the quit belongs to none, but it is returned all the same. A
    // loop that reads for one window only can therefore still end.
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(WindowTest, PeekWithoutRemoveLeavesTheQuitInPlace)
{
    PostQuitMessage(9);
    MSG msg;
    // Looking twice without removing shows that the quit and its code survive a look. Only the
    // PM_REMOVE after the loop takes them away.
    for (int look = 0; look < 2; ++look)
    {
        SCOPED_TRACE(look);
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
        EXPECT_EQ(msg.wParam, 9u);
    }
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

// A thread's queue holds 10,000 posted messages, as Windows documents: the next post fails and
// leaves the queue as it was, and once one is taken there is room for one more.
TEST_F(WindowTest, PostedQueueHoldsTenThousandMessages)
{
#ifdef _WIN32
    // Wine tells itself apart by an export of its own; its queues take posts without a limit.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        GTEST_SKIP() << "Wine does not limit a queue's posted messages as Windows does";
#endif
    const int LIMIT = 10000;
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    Pump(hwnd);
    int posted = 0;
    // Each post carries its number in wParam, 0 to 9999, so that the order can be checked as they
    // come out.
    while (posted < LIMIT && PostMessageA(hwnd, U1, static_cast<WPARAM>(posted), 0))
        ++posted;
    EXPECT_EQ(posted, LIMIT);
    EXPECT_FALSE(PostMessageA(hwnd, U2, 0, 0)) << "message 10,001 was taken";
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, U1, U2, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(PostMessageA(hwnd, U2, 0, 0)) << "no room after one was taken";
    // Everything comes out in order, the refused post nowhere among it.
    int taken = 1;
    // Number 0 was taken above, so the next one expected is 1. After U1 number 9999, `next` is
    // 10000, which equals LIMIT, and that is the only point where the later U2 is in its place.
    WPARAM next = 1;
    bool inOrder = true;
    while (PeekMessageA(&msg, hwnd, U1, U2, PM_REMOVE))
    {
        if (msg.message == U1)
            inOrder = inOrder && msg.wParam == next++;
        else
            inOrder = inOrder && next == static_cast<WPARAM>(LIMIT);
        ++taken;
    }
    EXPECT_TRUE(inOrder);
    // The one taken first, the 9,999 numbered posts left and the U2 accepted later make 10,001.
    // Had the refused U2 been queued after all, there would be one more.
    EXPECT_EQ(taken, LIMIT + 1);
}

TEST_F(WindowTest, CloseDestroysWithDestroyThenNcDestroy)
{
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    Pump(hwnd);
    Take(hwnd);
    // Posted and deliberately not read. It has to vanish with the window: it is missing from the
    // log below, and the last look finds nothing.
    PostMessageA(hwnd, U1, 0, 0);
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(Take(hwnd), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageA(hwnd, U2, 0, 0));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) << "its queued messages went with it";
}

// Follows closing from its two starting points down to destruction. In the third case bit 29 of
// lParam is clear, so F4 arrives as a key without Alt and the default procedure makes no close of
// it.
TEST_F(WindowTest, AltF4AndScCloseLeadToClose)
{
    struct Case
    {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {"Alt+F4",
         WM_SYSKEYDOWN,
         VK_F4,
         ALT_F4_FLAGS,
         {WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
        {"SC_CLOSE",
         WM_SYSCOMMAND,
         SC_CLOSE,
         0,
         {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
        {"F4 without Alt", WM_SYSKEYDOWN, VK_F4, 1 | (0x3E << 16), {WM_SYSKEYDOWN}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make();
        ASSERT_NE(hwnd, nullptr);
        Pump(hwnd);
        Take(hwnd);
        SendMessageA(hwnd, c.message, c.wParam, c.lParam);
        // SendMessageA covers what the default procedure sends directly; pumping also delivers
        // whatever it may have posted.
        Pump(hwnd);
        for (const Logged& entry : g_proc.log)
        {
            if (entry.message == WM_SYSCOMMAND)
            {
                // The system uses the low four bits of a WM_SYSCOMMAND's wParam for itself, so
                // they are masked off before comparing.
                EXPECT_EQ(entry.wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
            }
        }
        EXPECT_EQ(Take(hwnd), c.expected);
        // Whether the window should be gone follows from the expected list: only a list that ends
        // in WM_NCDESTROY destroys it.
        const bool closes = c.expected.back() == static_cast<UINT>(WM_NCDESTROY);
        EXPECT_EQ(IsWindow(hwnd) == FALSE, closes);
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
}

TEST_F(WindowTest, MinimisedWindowKeepsADcThatTakesCopies)
{
    struct Case
    {
        const char* name;
        int show; // ShowWindow command, or 0 for SC_MINIMIZE through the default procedure
    };
    const Case cases[] = {
        {"SW_MINIMIZE", SW_MINIMIZE}, {"SW_SHOWMINIMIZED", SW_SHOWMINIMIZED}, {"SC_MINIMIZE", 0}};
    TestDib source(32, 32);
    ASSERT_TRUE(source.Valid());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make();
        ASSERT_NE(hwnd, nullptr);
        Pump(hwnd);
        // ShowWindow returns whether the window was visible before, not whether the call worked.
        // SendMessageA gives no such answer, so only the ShowWindow cases check it.
        if (c.show)
            EXPECT_TRUE(ShowWindow(hwnd, c.show)) << "was visible before";
        else
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_TRUE(IsIconic(hwnd));
        RECT client;
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        EXPECT_EQ(client.right - client.left, 0) << "an icon shows no client area";

        HDC hdc = GetDC(hwnd);
        ASSERT_NE(hdc, nullptr);
        // The client area is empty, yet the copy must still report success, so a caller that goes
        // on drawing while minimised sees no error.
        EXPECT_TRUE(BitBlt(hdc, 0, 0, 32, 32, source.Dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(ReleaseDC(hwnd, hdc), 1);

        InvalidateRect(hwnd, nullptr, FALSE);
        EXPECT_FALSE(PaintPending(hwnd)) << "an icon is not painted";
        ShowWindow(hwnd, SW_RESTORE);
        EXPECT_FALSE(IsIconic(hwnd));
        EXPECT_TRUE(PaintPending(hwnd)) << "a restored window is painted again";
        DestroyWindow(hwnd);
    }
}

// A measuring caller learns from WM_SIZE that its window went to an icon, however it got there.
TEST_F(WindowTest, MinimisingAndRestoringSendWmSize)
{
    struct Case
    {
        const char* name;
        bool layerOnly;
        // What to do to the window, one function for each direction, so that all ways of
        // minimising go through the same checks.
        std::function<void(HWND)> minimise, restore;
    };
    const Case cases[] = {
        {"ShowWindow", false, [](HWND h) { ShowWindow(h, SW_MINIMIZE); },
         [](HWND h) { ShowWindow(h, SW_RESTORE); }},
        {"system command", false, [](HWND h) { SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
         [](HWND h) { SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0); }},
        {"display", true, [](HWND h) { TestQueueDisplayEvent(h, TEST_DISPLAY_ICONIFIED); },
         [](HWND h) { TestQueueDisplayEvent(h, TEST_DISPLAY_RESTORED); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // This passes over one case only, since skipping the test would also lose the two that run
        // on the system.
        if (c.layerOnly && !BW_LAYER_HOOKS)
            continue; // display events are the layer's own
        HWND hwnd = Make(WS_VISIBLE | FRAMED, 200, 100);
        ASSERT_NE(hwnd, nullptr);
        Pump(hwnd);
        g_proc.sizes.clear();
        c.minimise(hwnd);
        // A queued display event takes effect only when messages are read, so the pump is needed
        // before `sizes` is looked at.
        Pump(hwnd);
        ASSERT_FALSE(g_proc.sizes.empty());
        // The last entry is judged because one change of state may send more than one WM_SIZE.
        EXPECT_EQ(g_proc.sizes.back().first, static_cast<WPARAM>(SIZE_MINIMIZED));
        EXPECT_TRUE(IsWindowVisible(hwnd)) << "an icon still counts as shown";
        g_proc.sizes.clear();
        c.restore(hwnd);
        Pump(hwnd);
        ASSERT_FALSE(g_proc.sizes.empty());
        EXPECT_EQ(g_proc.sizes.back().first, static_cast<WPARAM>(SIZE_RESTORED));
        RECT client;
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        // lParam holds the client width in its low word and the height in its high word. On the
        // layer, which adds no frame, 200 x 100 gives 100 * 65536 + 200 = 6553800.
        EXPECT_EQ(LOWORD(g_proc.sizes.back().second), client.right);
        EXPECT_EQ(HIWORD(g_proc.sizes.back().second), client.bottom);
        DestroyWindow(hwnd);
    }
}

TEST_F(WindowTest, ClientAreaIsTheRequestedSizeAfterAdjusting)
{
    RECT frame;
    SetRect(&frame, 0, 0, 640, 480);
    ASSERT_TRUE(AdjustWindowRect(&frame, FRAMED, FALSE));
#ifndef _WIN32
    // This layer draws no frame of its own, so there is nothing to add.
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 640);
    EXPECT_EQ(frame.bottom, 480);
#endif
    HWND hwnd = Make(WS_VISIBLE | FRAMED, frame.right - frame.left, frame.bottom - frame.top);
    ASSERT_NE(hwnd, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(WindowTest, ClientPixelsReadBackAsDrawn)
{
    const int width = 160, height = 120;
    HWND hwnd = MakeClient(width, height);
    ASSERT_NE(hwnd, nullptr);
    RECT client;
    GetClientRect(hwnd, &client);
    ASSERT_EQ(client.right, width);
    ASSERT_EQ(client.bottom, height);
    TestDib source(width, height);
    ASSERT_TRUE(source.Valid());
    // x and 2 * y together make every pixel different, so a shifted or flipped copy shows. The sum
    // needs its mask because it reaches 278: pixel (159, 119) is 0x9FEE16, its low byte 278 - 256
    // = 22.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            source.At(x, y) = static_cast<uint32_t>(x << 16 | (y * 2) << 8 | ((x + y) & 0xFF));
    HDC hdc = GetDC(hwnd);
    ASSERT_TRUE(BitBlt(hdc, 0, 0, width, height, source.Dc(), 0, 0, SRCCOPY));
    ReleaseDC(hwnd, hdc);
    EXPECT_EQ(ReadClientPixels(hwnd, width, height), source.Pixels());
}

// What a DC can draw on now: all of a window's client area while the window is wholly in view
// (these windows are small and on the screen), nothing while it is minimised, the bitmap of a
// memory DC; ERROR for what is not a DC.
TEST_F(WindowTest, ClipBoxIsWhatTheDcCanDrawOnNow)
{
    const int width = 200, height = 100;
    HWND hwnd = MakeClient(width, height);
    ASSERT_NE(hwnd, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    ASSERT_EQ(client.right, width);
    ASSERT_EQ(client.bottom, height);
    struct Case
    {
        const char* name;
        int show; // ShowWindow command before asking
        int kind;
        RECT box;
    };
    // The cases run in this order on one window: "restored" only means something after
    // "minimised".
    const Case cases[] = {
        {"shown", SW_SHOWNORMAL, SIMPLEREGION, {0, 0, width, height}},
        {"minimised", SW_MINIMIZE, NULLREGION, {0, 0, 0, 0}},
        {"restored", SW_RESTORE, SIMPLEREGION, {0, 0, width, height}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShowWindow(hwnd, c.show);
        Pump(hwnd);
        HDC hdc = GetDC(hwnd);
        ASSERT_NE(hdc, nullptr);
        // Starts with values that no case expects, so a call that leaves the box untouched fails,
        // even where the expected box is all zeros.
        RECT box = {-1, -1, -1, -1};
        EXPECT_EQ(GetClipBox(hdc, &box), c.kind);
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.top, c.box.top);
        EXPECT_EQ(box.right, c.box.right);
        EXPECT_EQ(box.bottom, c.box.bottom);
        ReleaseDC(hwnd, hdc);
    }

    TestDib bitmap(32, 16);
    ASSERT_TRUE(bitmap.Valid());
    RECT box = {-1, -1, -1, -1};
    EXPECT_EQ(GetClipBox(bitmap.Dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box.right - box.left, 32);
    EXPECT_EQ(box.bottom - box.top, 16);
    EXPECT_EQ(GetClipBox(nullptr, &box), ERROR);
}

TEST_F(WindowTest, TitleIsStoredAndCutToTheBuffer)
{
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    char text[64];
    // "Test window" has 11 characters; the count leaves out the closing zero. With a buffer of 4
    // below, three characters and the zero fit, hence "Hel" and 3.
    EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof(text)), 11);
    EXPECT_STREQ(text, "Test window");
    ASSERT_TRUE(SetWindowTextA(hwnd, "Hello"));
    EXPECT_EQ(GetWindowTextA(hwnd, text, 4), 3);
    EXPECT_STREQ(text, "Hel");
}

TEST_F(WindowTest, ClassNamesIgnoreCaseAndStayWhileWindowsUseThem)
{
    WNDCLASSA again = {};
    again.lpfnWndProc = TestProc;
    again.hInstance = GetModuleHandleA(nullptr);
    again.lpszClassName = "BWWINDOWTEST";
    EXPECT_EQ(RegisterClassA(&again), 0) << "the name is taken";
    // Created directly because Make would use TEST_CLASS as written. The handle is added to
    // m_windows by hand so that TearDown still destroys it if an assertion fails.
    HWND hwnd = CreateWindowExA(0, "bwwindowtest", "", FRAMED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    m_windows.push_back(hwnd);
    EXPECT_FALSE(UnregisterClassA(TEST_CLASS, GetModuleHandleA(nullptr)));
    DestroyWindow(hwnd);
    // Works now that the class's only window is gone, and under yet another spelling. The creation
    // after it shows that the class has really been removed.
    EXPECT_TRUE(UnregisterClassA("BWWindowTEST", GetModuleHandleA(nullptr)));
    EXPECT_EQ(CreateWindowExA(0, TEST_CLASS, "", FRAMED, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr),
              nullptr);
}

TEST_F(WindowTest, StandardIconAndCursorExist)
{
    EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
}

// What only the layer can show: failures it is told to have, and events from its display.

TEST_F(WindowTest, InjectedCreateFailureSendsNothing)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    TestFailNext(TEST_FAIL_CREATE_WINDOW);
    EXPECT_EQ(Make(), nullptr);
    // The failure comes before any message is sent, unlike a -1 from WM_CREATE, where the
    // procedure has already seen the window.
    EXPECT_TRUE(g_proc.log.empty());
    EXPECT_NE(Make(), nullptr) << "one shot";
}

TEST_F(WindowTest, DisplayEventsBecomeMessagesAndState)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    struct Case
    {
        const char* name;
        TestDisplayEvent event;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {"close button", TEST_DISPLAY_CLOSE, {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
        {"Alt+F4",
         TEST_DISPLAY_ALT_F4,
         {WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
        {"expose", TEST_DISPLAY_EXPOSE, {WM_PAINT}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make();
        ASSERT_NE(hwnd, nullptr);
        Pump(hwnd);
        Take(hwnd);
        // This only queues the event. Pump then reads it and delivers the messages that it turns
        // into.
        ASSERT_TRUE(TestQueueDisplayEvent(hwnd, c.event));
        Pump(hwnd);
        EXPECT_EQ(Take(hwnd), c.expected);
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
}

TEST_F(WindowTest, DisplayIconifyAndRestoreReachTheWindow)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    Pump(hwnd);
    ASSERT_TRUE(TestQueueDisplayEvent(hwnd, TEST_DISPLAY_ICONIFIED));
    // This look is also what takes in the queued event, so it has to come before IsIconic; the
    // same holds for the restore below.
    EXPECT_FALSE(PaintPending(hwnd));
    EXPECT_TRUE(IsIconic(hwnd));
    ASSERT_TRUE(TestQueueDisplayEvent(hwnd, TEST_DISPLAY_RESTORED));
    EXPECT_TRUE(PaintPending(hwnd));
    EXPECT_FALSE(IsIconic(hwnd));
}

TEST_F(WindowTest, WindowsDestroyedWhileTheDisplaysArePolledAreSkipped)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    // Both windows are minimised by their displays; the first WM_SIZE the walk over the displays
    // sends destroys both, so the other window's display and its event must not be reached.
    HWND windows[] = {Make(), Make()};
    ASSERT_NE(windows[0], nullptr);
    ASSERT_NE(windows[1], nullptr);
    // Serves both windows, so their first paints are out of the way. destroyOnSize is set only
    // afterwards, so that no WM_SIZE from before the events can use it up.
    Pump(nullptr);
    for (HWND hwnd : windows)
        ASSERT_TRUE(TestQueueDisplayEvent(hwnd, TEST_DISPLAY_ICONIFIED));
    g_proc.destroyOnSize = {windows[0], windows[1]};
    g_proc.sizes.clear();
    g_proc.log.clear();
    // A single look starts the walk over the displays. It returns nothing because WM_SIZE is sent
    // directly rather than queued, and both windows are gone by the time it ends.
    EXPECT_EQ(Peek(nullptr), WM_NULL);
    ASSERT_EQ(g_proc.sizes.size(), 1u);
    EXPECT_EQ(g_proc.sizes[0].first, static_cast<WPARAM>(SIZE_MINIMIZED));
    // Take empties the whole log, so a copy is kept and put back for each window.
    const std::vector<Logged> log = g_proc.log;
    for (HWND hwnd : windows)
    {
        EXPECT_FALSE(IsWindow(hwnd));
        g_proc.log = log;
        EXPECT_EQ(Take(hwnd), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    }
}

TEST_F(WindowTest, DisplayFollowsTitleAndShowState)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    // Made without WS_VISIBLE, so the display has to report it as hidden. The size is the one
    // asked for, since the layer adds no frame.
    HWND hwnd = Make(FRAMED, 320, 200, nullptr, "Start");
    ASSERT_NE(hwnd, nullptr);
    TestDisplayState state;
    ASSERT_TRUE(TestGetDisplayState(hwnd, &state));
    EXPECT_STREQ(state.title, "Start");
    EXPECT_TRUE(state.hidden);
    EXPECT_EQ(state.width, 320);
    EXPECT_EQ(state.height, 200);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetWindowTextA(hwnd, "Later");
    ASSERT_TRUE(TestGetDisplayState(hwnd, &state));
    EXPECT_STREQ(state.title, "Later");
    EXPECT_FALSE(state.hidden);
    EXPECT_FALSE(state.minimised);
    ShowWindow(hwnd, SW_MINIMIZE);
    ASSERT_TRUE(TestGetDisplayState(hwnd, &state));
    EXPECT_TRUE(state.minimised);
}

TEST_F(WindowTest, DcOfADestroyedWindowIsInertAndStillReleased)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    TestDib source(8, 8);
    // Counted after the source bitmap is made and before GetDC, so that the only DC that can
    // change the count is the window's.
    const int liveDcs = TestLiveDCCount();
    HWND hwnd = Make();
    ASSERT_NE(hwnd, nullptr);
    HDC hdc = GetDC(hwnd);
    ASSERT_NE(hdc, nullptr);
    // The window goes while its DC is still held. Drawing on the DC then fails, but the caller
    // still has to release it, and the count at the end shows that the release really frees it.
    DestroyWindow(hwnd);
    EXPECT_FALSE(BitBlt(hdc, 0, 0, 8, 8, source.Dc(), 0, 0, SRCCOPY));
    RECT box = {-1, -1, -1, -1};
    EXPECT_EQ(GetClipBox(hdc, &box), NULLREGION) << "nothing of it is shown";
    EXPECT_EQ(ReleaseDC(hwnd, hdc), 1);
    EXPECT_EQ(TestLiveDCCount(), liveDcs);
}

} // namespace
