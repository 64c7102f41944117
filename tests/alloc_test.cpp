// Heap allocations in the steady state: once the window is up and a few frames have run, a frame
// must not allocate, on every display. support/allocation_counter.h counts every allocation the
// process makes, and what the display servers' client libraries allocate apart: libxcb reads each
// X event into blocks of its own (the event and its queue entry; the window gets a completion per
// frame and a property change per title update), and libwayland-client allocates for each
// request and event it marshals. The program's and the layer's own count must still be none;
// scripts/soak shows the libraries' blocks do not pile up.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/scene.h"
#include "platform/win32.h"
#include "support/allocation_counter.h"
#include "surface/surface.h"

#include <cstdlib>
#include <ostream>
#include <string>

#ifndef _WIN32
#include "platform/display/display.h"
#include "support/layer_hooks.h"
#include "support/x11_server.h"
#ifdef BW_HAVE_WAYLAND
#include "platform/display/wayland/wayland_display.h"
#include "support/weston.h"
#endif

#include <memory>
#endif // !_WIN32

namespace
{

const int WARMUP_FRAMES = 50;
const int COUNTED_FRAMES = 1000;

enum Backend
{
    BACKEND_MEMORY,
    BACKEND_X11,     // a private Xvfb with MIT-SHM
    BACKEND_X11_PUT, // a private Xvfb without it: XPutImage
    BACKEND_WAYLAND,
};

enum Loop
{
    LOOP_FRAMES,  // RenderIdleFrame and the message pump, nothing else
    LOOP_WINMAIN, // the program's own loop, title updates included
};

struct Case
{
    const char* name;
    Backend backend;
    Loop loop;
};

const Case CASES[] = {
    {"MemoryFrames", BACKEND_MEMORY, LOOP_FRAMES},
    {"MemoryProgramLoop", BACKEND_MEMORY, LOOP_WINMAIN},
    {"X11Frames", BACKEND_X11, LOOP_FRAMES},
    {"X11ProgramLoop", BACKEND_X11, LOOP_WINMAIN},
    {"X11PutImageFrames", BACKEND_X11_PUT, LOOP_FRAMES},
    {"X11PutImageProgramLoop", BACKEND_X11_PUT, LOOP_WINMAIN},
    {"WaylandFrames", BACKEND_WAYLAND, LOOP_FRAMES},
    {"WaylandProgramLoop", BACKEND_WAYLAND, LOOP_WINMAIN},
};

// Names the case in test output instead of its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class SteadyStateAllocationTest : public ::testing::TestWithParam<Case>
{
#ifndef _WIN32
protected:
    void SetUp() override
    {
        if (GetParam().backend == BACKEND_MEMORY)
        {
            TestUseMemoryDisplay();
            return;
        }
        if (GetParam().backend == BACKEND_WAYLAND)
        {
#if !defined(BW_HAVE_WAYLAND)
            GTEST_SKIP() << "built without the Wayland backend";
#else
            if (!Weston::Installed())
                GTEST_SKIP() << "weston is not installed";
            m_weston.reset(new Weston());
            ASSERT_TRUE(m_weston->Start()) << "weston did not start";
            ASSERT_TRUE(WaylandClientLoaded()) << "libwayland-client is not loaded";
            // The frame is the same whoever draws the title bar; without libdecor's drawing of
            // the title the count is the layer's alone.
            WaylandDisplayForceDecorations(WAYLAND_DECORATIONS_NONE);
            DisplayUseBackend(DisplayWaylandBackend());
            return;
#endif
        }
        if (!DisplayX11Backend())
            GTEST_SKIP() << "built without the X11 backend";
        if (!ToolExists("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        // A server of the case's own: no other client's window sends exposes into the frames
        // counted, and none is needed in the environment.
        m_xvfb.reset(new TestXvfb());
        ASSERT_TRUE(m_xvfb->Start(GetParam().backend == BACKEND_X11)) << "Xvfb did not start";
        const char* display = std::getenv("DISPLAY");
        m_savedDisplay.reset(display ? new std::string(display) : nullptr);
        setenv("DISPLAY", m_xvfb->Name().c_str(), 1);
        DisplayUseBackend(DisplayX11Backend());
    }

    void TearDown() override
    {
        CountAllocations(false);
        TestSetIdleHook(nullptr, nullptr);
        TestUseSystemTicks();
        DisplayUseBackend(nullptr);
#ifdef BW_HAVE_WAYLAND
        WaylandDisplayForceDecorations(WAYLAND_DECORATIONS_AUTO);
        m_weston.reset();
#endif
        g_hWnd = nullptr;
        // The program never frees its scene; each case here builds one, so it frees it.
        delete g_pBackSurface;
        delete g_pTileSurface;
        g_pBackSurface = nullptr;
        g_pTileSurface = nullptr;
        if (m_xvfb)
        {
            m_xvfb.reset();
            if (m_savedDisplay)
                setenv("DISPLAY", m_savedDisplay->c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
    }

    std::unique_ptr<TestXvfb> m_xvfb;
    std::unique_ptr<std::string> m_savedDisplay;

#ifdef BW_HAVE_WAYLAND
    std::unique_ptr<Weston> m_weston;
#endif
#endif
};

#ifndef _WIN32
// Drives WinMain from its idle moments: each one is followed by exactly one idle frame. Ticks
// advance 50 ms a frame, so the title is rewritten every 21 frames or so.
struct ProgramLoop
{
    int idle = 0;
    DWORD ticks = 1000;
    long counted = -1;
};

void ProgramLoopIdle(void* context)
{
    ProgramLoop* loop = static_cast<ProgramLoop*>(context);
    loop->ticks += 50;
    TestSetTickCount(loop->ticks);
    ++loop->idle;
    if (loop->idle == WARMUP_FRAMES)
    {
        ResetAllocationCounts();
        CountAllocations(true);
    }
    else if (loop->idle == WARMUP_FRAMES + COUNTED_FRAMES)
    {
        CountAllocations(false);
        loop->counted = static_cast<long>(AllocationCount());
        PostMessageA(g_hWnd, WM_CLOSE, 0, 0);
    }
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
#endif

TEST_P(SteadyStateAllocationTest, SteadyFramesAllocateNothing)
{
#ifdef _WIN32
    GTEST_SKIP() << "counting allocations needs the allocator interposed, which the statically "
                    "linked Windows runtime does not allow";
#else
    if (GetParam().loop == LOOP_WINMAIN)
    {
        ProgramLoop loop;
        TestSetTickCount(loop.ticks);
        TestSetIdleHook(ProgramLoopIdle, &loop);
        char commandLine[] = "";
        ASSERT_EQ(0, WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT));
        ASSERT_GE(loop.counted, 0) << "the loop ended before the counted frames";
        RecordProperty("allocations", static_cast<int>(loop.counted)); // for scripts/bench
        RecordProperty("client_library_allocations", static_cast<int>(LibraryAllocationCount()));
        EXPECT_EQ(0, loop.counted) << "allocations over " << COUNTED_FRAMES << " frames ("
                                   << LibraryAllocationCount() << " more by client libraries)";
        return;
    }

    WNDCLASSA wndClass = {};
    wndClass.lpfnWndProc = WndProc;
    wndClass.hInstance = GetModuleHandleA(nullptr);
    wndClass.lpszClassName = "AllocTest";
    ASSERT_NE(0, RegisterClassA(&wndClass));
    HWND hwnd =
        CreateWindowExA(0, "AllocTest", "AllocTest", WS_VISIBLE | WS_CAPTION, 0, 0, SCREEN_WIDTH,
                        SCREEN_HEIGHT, nullptr, nullptr, wndClass.hInstance, nullptr);
    ASSERT_NE(nullptr, hwnd);
    g_hWnd = hwnd;
    for (int i = 0; i < WARMUP_FRAMES; ++i)
    {
        PumpMessages();
        RenderIdleFrame();
    }
    const int framesBefore = g_frameCount;
    ResetAllocationCounts();
    CountAllocations(true);
    for (int i = 0; i < COUNTED_FRAMES; ++i)
    {
        PumpMessages();
        RenderIdleFrame();
    }
    CountAllocations(false);
    const long counted = static_cast<long>(AllocationCount());
    const int frames = g_frameCount - framesBefore;
    DestroyWindow(hwnd);
    PumpMessages(); // takes the WM_QUIT the window procedure posted on WM_DESTROY
    UnregisterClassA("AllocTest", wndClass.hInstance);

    RecordProperty("allocations", static_cast<int>(counted)); // for scripts/bench
    RecordProperty("client_library_allocations", static_cast<int>(LibraryAllocationCount()));
    EXPECT_GE(frames, COUNTED_FRAMES);
    EXPECT_EQ(0, counted) << "allocations over " << frames << " frames ("
                          << LibraryAllocationCount() << " more by client libraries)";
#endif
}

INSTANTIATE_TEST_SUITE_P(Backends, SteadyStateAllocationTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });

// The counter itself must see what it is meant to see, or a 0 above proves nothing.
TEST(AllocationCounterTest, SeesMallocAndNew)
{
#ifdef _WIN32
    GTEST_SKIP() << "counting allocations needs the allocator interposed, which the statically "
                    "linked Windows runtime does not allow";
#else
    // Through volatile pointers, so the compiler cannot drop an allocation it sees unused.
    ResetAllocationCounts();
    CountAllocations(true);
    void* volatile block = std::malloc(24);
    int* volatile number = new int(7);
    char* volatile text = new char[100];
    CountAllocations(false);
    const long counted = static_cast<long>(AllocationCount());
    std::free(block);
    delete number;
    delete[] text;
    EXPECT_EQ(3, counted);
#endif
}

} // namespace
