// Heap allocations in the steady state: once the window is up and a few frames have run, a frame
// must not allocate. This binary counts every allocation the process makes: malloc and its
// relatives are interposed (the executable's definitions win over the C library's for every
// library in the process, Xlib included) and forward to the C library's own entry points; the
// global operator new and delete are replaced to go through them. Under AddressSanitizer, whose
// runtime already owns malloc, the sanitizer's allocation hook counts instead.
//
// What the display servers' client libraries allocate is counted apart: libxcb reads each X event
// into blocks of its own (the event and its queue entry; the window gets a completion per frame
// and a property change per title update), and libwayland-client allocates for each request and
// event it marshals. The program's and the layer's own count must still be none; scripts/soak
// shows the libraries' blocks do not pile up. An allocation is a client library's when the first
// caller outside this executable is in its code: malloc's own return address here, the
// sanitizer's record of the allocation's stack under AddressSanitizer.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/scene.h"
#include "platform/win32.h"
#include "surface/surface.h"

#include <cstdlib>
#include <ostream>
#include <string>

#ifndef _WIN32
#include "platform/display/display.h"
#include "platform/testing.h"
#include "support/x11_server.h"
#ifdef BW_HAVE_WAYLAND
#include "platform/display/wayland/wayland_display.h"
#include "support/weston.h"
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <link.h>
#include <memory>
#include <new>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_ALLOC_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BW_ALLOC_ASAN 1
#endif

namespace
{

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// Left out of g_allocations: the client libraries' (see the top of the file).
std::atomic<long> g_libraryAllocations{0};

// Where the code of this executable and of the client libraries lies, noted before main (every
// library the program links is loaded by then).
struct CodeRange
{
    uintptr_t begin, end;
};
const int MAX_RANGES = 16;
CodeRange g_programCode[MAX_RANGES];
int g_programRanges;
CodeRange g_libraryCode[MAX_RANGES];
int g_libraryRanges;
bool g_waylandClientLoaded;

int NoteCode(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    const bool program = !name || !*name; // the first entry, the executable itself
    const bool wayland = name && std::strstr(name, "/libwayland-client.so") != nullptr;
    const bool library = wayland || (name && std::strstr(name, "/libxcb") != nullptr);
    if (!program && !library)
        return 0;
    g_waylandClientLoaded = g_waylandClientLoaded || wayland;
    CodeRange* ranges = program ? g_programCode : g_libraryCode;
    int* count = program ? &g_programRanges : &g_libraryRanges;
    for (int i = 0; i < info->dlpi_phnum && *count < MAX_RANGES; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || !(header.p_flags & PF_X))
            continue;
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        ranges[(*count)++] = CodeRange{begin, begin + header.p_memsz};
    }
    return 0;
}

const bool g_codeNoted = (dl_iterate_phdr(NoteCode, nullptr), true);

bool InRanges(const CodeRange* ranges, int count, uintptr_t address)
{
    for (int i = 0; i < count; ++i)
        if (address >= ranges[i].begin && address < ranges[i].end)
            return true;
    return false;
}

bool InProgram(uintptr_t address)
{
    return InRanges(g_programCode, g_programRanges, address);
}

// Counts one allocation; `caller` is the first return address outside this executable, or 0 when
// the whole chain up to the allocator is ours.
inline void Count(uintptr_t caller)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    if (caller != 0 && InRanges(g_libraryCode, g_libraryRanges, caller))
        g_libraryAllocations.fetch_add(1, std::memory_order_relaxed);
    else
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

// The caller of an interposed allocator function, as Count wants it.
#define BW_CALLER()                                                                                \
    (InProgram(reinterpret_cast<uintptr_t>(__builtin_return_address(0)))                           \
         ? uintptr_t(0)                                                                            \
         : reinterpret_cast<uintptr_t>(__builtin_return_address(0)))

} // namespace

#ifdef BW_ALLOC_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

namespace
{

// The sanitizer has recorded the allocation's stack by the time it runs the hook; its first
// frames are the sanitizer's own, in this executable.
void OnSanitizerMalloc(const volatile void* block, size_t)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    void* frames[32];
    int thread = 0;
    const size_t depth = __asan_get_alloc_stack(const_cast<void*>(block), frames, 32, &thread);
    uintptr_t caller = 0;
    for (size_t i = 0; i < depth && caller == 0; ++i)
        if (!InProgram(reinterpret_cast<uintptr_t>(frames[i])))
            caller = reinterpret_cast<uintptr_t>(frames[i]);
    Count(caller);
}

void OnSanitizerFree(const volatile void*) {}

// Installed before main, so no allocation of the test can come before it.
const int g_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(OnSanitizerMalloc, OnSanitizerFree);

} // namespace

#else  // plain build: interpose the allocator

extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* block, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
    void __libc_free(void* block);

    void* malloc(size_t size)
    {
        Count(BW_CALLER());
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        Count(BW_CALLER());
        return __libc_calloc(count, size);
    }

    void* realloc(void* block, size_t size)
    {
        Count(BW_CALLER());
        return __libc_realloc(block, size);
    }

    void free(void* block)
    {
        __libc_free(block);
    }

    void* memalign(size_t alignment, size_t size)
    {
        Count(BW_CALLER());
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        Count(BW_CALLER());
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        Count(BW_CALLER());
        void* block = __libc_memalign(alignment, size);
        if (!block)
            return ENOMEM;
        *out = block;
        return 0;
    }

    void* valloc(size_t size)
    {
        Count(BW_CALLER());
        return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
    }
} // extern "C"

// The plain forms of the global operator new and delete, through the counted malloc. The aligned
// forms are left to the standard library, which takes them from aligned_alloc above.
void* operator new(size_t size)
{
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
#endif // BW_ALLOC_ASAN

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
            ASSERT_TRUE(g_waylandClientLoaded) << "libwayland-client is not loaded";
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
        g_counting = false;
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
        g_allocations = 0;
        g_libraryAllocations = 0;
        g_counting = true;
    }
    else if (loop->idle == WARMUP_FRAMES + COUNTED_FRAMES)
    {
        g_counting = false;
        loop->counted = g_allocations;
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
        RecordProperty("client_library_allocations", static_cast<int>(g_libraryAllocations));
        EXPECT_EQ(0, loop.counted) << "allocations over " << COUNTED_FRAMES << " frames ("
                                   << g_libraryAllocations << " more by client libraries)";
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
    g_allocations = 0;
    g_libraryAllocations = 0;
    g_counting = true;
    for (int i = 0; i < COUNTED_FRAMES; ++i)
    {
        PumpMessages();
        RenderIdleFrame();
    }
    g_counting = false;
    const long counted = g_allocations;
    const int frames = g_frameCount - framesBefore;
    DestroyWindow(hwnd);
    PumpMessages(); // takes the WM_QUIT the window procedure posted on WM_DESTROY
    UnregisterClassA("AllocTest", wndClass.hInstance);

    RecordProperty("allocations", static_cast<int>(counted)); // for scripts/bench
    RecordProperty("client_library_allocations", static_cast<int>(g_libraryAllocations));
    EXPECT_GE(frames, COUNTED_FRAMES);
    EXPECT_EQ(0, counted) << "allocations over " << frames << " frames (" << g_libraryAllocations
                          << " more by client libraries)";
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
    g_allocations = 0;
    g_counting = true;
    void* volatile block = std::malloc(24);
    int* volatile number = new int(7);
    char* volatile text = new char[100];
    g_counting = false;
    const long counted = g_allocations;
    std::free(block);
    delete number;
    delete[] text;
    EXPECT_EQ(3, counted);
#endif
}

} // namespace
