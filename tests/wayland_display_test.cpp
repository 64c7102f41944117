// The Wayland display backend against a real compositor: each test starts its own headless
// weston (pixman renderer; it offers no xdg-decoration and no seat) on a socket in a private
// runtime folder, opens windows through DisplayWaylandBackend and checks what the compositor is
// given, the pace of the commits, the buffers, the frames it reports shown, the part of the
// window it shows, the buffer scale, and the faults.
#include <gtest/gtest.h>

#if defined(BW_HAVE_WAYLAND)

#include "platform/display/display.h"
#include "platform/display/wayland/wayland_display.h"
#include "support/weston.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

uint32_t Pattern(int x, int y, int seed)
{
    uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
                 static_cast<uint32_t>(seed) * 97u;
    v ^= v >> 13;
    return (v * 0x9E3779B1u) & 0x00FFFFFF;
}

// A bottom-up frame, as the program's back buffer stores it.
struct Frame
{
    explicit Frame(int seed) : pixels(WIDTH * HEIGHT)
    {
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                At(x, y) = Pattern(x, y, seed);
    }
    uint32_t& At(int x, int y) { return pixels[(HEIGHT - 1 - y) * WIDTH + x]; }
    const uint8_t* Top() { return reinterpret_cast<const uint8_t*>(&At(0, 0)); }
    static ptrdiff_t Stride() { return -static_cast<ptrdiff_t>(WIDTH) * 4; }
    std::vector<uint32_t> pixels;
};

bool PresentFrame(DisplayWindow* window, Frame& frame)
{
    return window->Present(0, 0, WIDTH, HEIGHT, frame.Top(), Frame::Stride());
}

// Waits until process `pid` is stopped by a signal (its state in /proc is T); false when it is
// not within 20 s.
bool WaitStopped(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end)
    {
        char text[512] = "";
        if (FILE* file = std::fopen(path.c_str(), "r"))
        {
            const size_t n = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            text[n] = 0;
        }
        // "PID (COMMAND) STATE ...": the command may hold spaces and parentheses.
        const char* close = std::strrchr(text, ')');
        if (close && close[1] == ' ' && close[2] == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class WaylandDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!Weston::Installed())
            GTEST_SKIP() << "weston is not installed";
        ASSERT_TRUE(m_weston.Start()) << "weston did not start";
    }

    void TearDown() override { WaylandDisplayForceDecorations(WAYLAND_DECORATIONS_AUTO); }

    std::unique_ptr<DisplayWindow> OpenShown(const char* title = "wayland display test")
    {
        std::unique_ptr<DisplayWindow> window(
            DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, title));
        if (window)
            window->SetShow(DISPLAY_SHOW_NORMAL);
        else
            ADD_FAILURE() << "OpenWindow failed";
        return window;
    }

    Weston m_weston;
};

// Weston offers no xdg-decoration: the title bar comes from libdecor; forced off, the bare
// toplevel works the same.
TEST_F(WaylandDisplayTest, PresentsWithAndWithoutClientSideDecorations)
{
    for (WaylandDecorations wanted : {WAYLAND_DECORATIONS_AUTO, WAYLAND_DECORATIONS_NONE})
    {
        WaylandDisplayForceDecorations(wanted);
        auto window = OpenShown();
        ASSERT_TRUE(window);
        EXPECT_EQ(WaylandDisplayDecorationsOf(window.get()), wanted == WAYLAND_DECORATIONS_AUTO
                                                                 ? WAYLAND_DECORATIONS_LIBDECOR
                                                                 : WAYLAND_DECORATIONS_NONE);
        EXPECT_STREQ(window->PresentPath(), "wayland-shm");
        Frame frame(1);
        ASSERT_TRUE(PresentFrame(window.get(), frame));
        // The bottom-up rows arrive top-down: the window's top row is the frame's top row.
        std::vector<uint32_t> back(WIDTH * HEIGHT);
        ASSERT_TRUE(
            window->Read(0, 0, WIDTH, HEIGHT, reinterpret_cast<uint8_t*>(back.data()), WIDTH * 4));
        int bad = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                bad += back[y * WIDTH + x] != frame.At(x, y) ? 1 : 0;
        EXPECT_EQ(bad, 0) << "pixels that differ from the frame presented";
        EXPECT_EQ(WaylandDisplayCommits(window.get()), 1u);
    }
}

// Presents until `done` holds or 20 s have passed, taking events between frames; the frames
// presented.
template <typename Done>
int PresentUntil(DisplayWindow* window, Frame& frame, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int frames = 0;
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        if (!PresentFrame(window, frame))
            ADD_FAILURE() << "Present failed";
        ++frames;
        DisplayEvent event;
        while (window->PollEvent(&event))
        {
        }
    }
    return frames;
}

uint64_t Shown(const DisplayWindow* window)
{
    uint64_t shown = 0;
    EXPECT_TRUE(window->FramesShown(&shown));
    return shown;
}

bool ShowsWhole(const DisplayWindow* window)
{
    DisplayRect rect = {-1, -1, -1, -1};
    EXPECT_TRUE(window->ShownRect(&rect));
    return rect.left == 0 && rect.top == 0 && rect.right == WIDTH && rect.bottom == HEIGHT;
}

bool ShowsNothing(const DisplayWindow* window)
{
    DisplayRect rect = {-1, -1, -1, -1};
    EXPECT_TRUE(window->ShownRect(&rect));
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// The first configure arrives during OpenWindow, so the first frame needs no wait. Every frame is
// copied, but a buffer goes to the compositor only when it has asked for a frame: the commits
// follow its repaints, not the frames drawn, so three buffers are enough and the newest frame is
// what it gets. Weston presents what it repaints: the frames shown come from its presentation
// feedback, each one a commit.
TEST_F(WaylandDisplayTest, CommitsAtTheCompositorsPace)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    std::vector<DisplayEvent> events;
    DisplayEvent event;
    while (window->PollEvent(&event))
        events.push_back(event);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, DISPLAY_EVENT_EXPOSE);
    EXPECT_EQ(events[0].width, WIDTH);
    EXPECT_EQ(events[0].height, HEIGHT);

    Frame frame(2);
    const DisplayWindow* w = window.get();
    // Weston repaints at 60 Hz; a frame takes well under a millisecond, so many frames go by
    // between two repaints however loaded the machine is.
    const int frames = PresentUntil(window.get(), frame, [w] { return Shown(w) >= 10; });
    ASSERT_GE(Shown(w), 10u) << "weston presented fewer than 10 frames in 20 s";
    const uint64_t commits = WaylandDisplayCommits(w);
    EXPECT_STREQ(w->FramesShownSource(), "presentation");
    EXPECT_LE(Shown(w), commits);
    // Feedback comes a repaint after its commit, at most a few behind.
    EXPECT_LE(commits, Shown(w) + 4);
    EXPECT_LT(commits, static_cast<uint64_t>(frames) / 2) << frames << " frames drawn";
    EXPECT_EQ(WaylandDisplayBufferCount(w), 3);
    EXPECT_TRUE(ShowsWhole(w));

    // Frames between two commits land in the buffer the next commit sends: the last one drawn.
    Frame last(8);
    ASSERT_TRUE(PresentFrame(window.get(), last));
    std::vector<uint32_t> back(WIDTH * HEIGHT);
    ASSERT_TRUE(
        window->Read(0, 0, WIDTH, HEIGHT, reinterpret_cast<uint8_t*>(back.data()), WIDTH * 4));
    EXPECT_EQ(back[5 * WIDTH + 7], last.At(7, 5));
    EXPECT_EQ(back[(HEIGHT - 1) * WIDTH + WIDTH - 1], last.At(WIDTH - 1, HEIGHT - 1));
}

// A compositor that stops asking for frames (here: stopped) gets no more commits: frames go on
// into a buffer it does not hold, the pool does not grow, and after a second of waiting the
// window counts as not shown. Once it runs again it asks, and the window is shown again.
TEST_F(WaylandDisplayTest, SilentCompositorMeansNotShown)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Frame frame(3);
    const DisplayWindow* w = window.get();
    PresentUntil(window.get(), frame, [w] { return Shown(w) >= 2; });
    ASSERT_GE(Shown(w), 2u);
    EXPECT_TRUE(ShowsWhole(w));
    ASSERT_EQ(kill(m_weston.Pid(), SIGSTOP), 0);
    ASSERT_TRUE(WaitStopped(m_weston.Pid())) << "weston did not stop";
    const uint64_t commitsAtStop = WaylandDisplayCommits(w);
    const int frames = PresentUntil(window.get(), frame, [w] { return ShowsNothing(w); });
    EXPECT_TRUE(ShowsNothing(w)) << "still shown after 20 s of a stopped compositor";
    // A callback already on its way when weston stopped may allow one more commit.
    EXPECT_LE(WaylandDisplayCommits(w), commitsAtStop + 1) << frames << " frames drawn";
    EXPECT_EQ(WaylandDisplayBufferCount(w), 3);
    ASSERT_EQ(kill(m_weston.Pid(), SIGCONT), 0);
    PresentUntil(window.get(), frame,
                 [w, commitsAtStop]
                 { return ShowsWhole(w) && WaylandDisplayCommits(w) > commitsAtStop + 2; });
    EXPECT_TRUE(ShowsWhole(w)) << "not shown again 20 s after weston went on";
    EXPECT_GT(WaylandDisplayCommits(w), commitsAtStop + 2) << "no commits after weston went on";
}

double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Without the pacing every frame is committed, and a compositor that holds every buffer (here:
// stopped) makes the pool grow to its cap and no further; at the cap, Present sleeps until a
// release instead of writing into a held buffer or spinning.
TEST_F(WaylandDisplayTest, UnpacedPoolGrowsToItsCapThenSleeps)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    WaylandDisplayPaceCommits(window.get(), false);
    Frame frame(3);
    ASSERT_TRUE(PresentFrame(window.get(), frame));
    ASSERT_EQ(kill(m_weston.Pid(), SIGSTOP), 0);
    // kill() only queues the signal: until weston has stopped it may still release buffers.
    ASSERT_TRUE(WaitStopped(m_weston.Pid())) << "weston did not stop";
    // While stopped nothing is released: every Present after the first free buffers grows.
    int presents = 0;
    while (WaylandDisplayBufferCount(window.get()) < 16 && presents < 32)
    {
        ASSERT_TRUE(PresentFrame(window.get(), frame));
        ++presents;
    }
    EXPECT_EQ(WaylandDisplayBufferCount(window.get()), 16);
    EXPECT_LE(presents, 16);
    // Every buffer is held now; the next Present can only return once weston runs again. The
    // order is what is checked: `resumed` is set before weston is let go, so a Present that
    // returns with it unset wrote while every buffer was held. The pause gives such a Present
    // the time to show itself, and a Present that spins instead of sleeping the time to burn
    // the CPU: the thread's CPU time over the wait must stay a small part of it.
    std::atomic<bool> resumed{false};
    std::thread resume(
        [this, &resumed]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            resumed = true;
            kill(m_weston.Pid(), SIGCONT);
        });
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    EXPECT_TRUE(PresentFrame(window.get(), frame));
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const bool returnedAfterResume = resumed;
    resume.join();
    EXPECT_TRUE(returnedAfterResume) << "returned while every buffer was held";
    EXPECT_LT(cpu, wall / 4) << "Present used " << cpu << " s of CPU in a " << wall
                             << " s wait: it polls instead of sleeping";
    EXPECT_EQ(WaylandDisplayBufferCount(window.get()), 16);
}

// On a scale-2 output the buffer scale follows, so each pixel of the 640 x 480 frame is one
// device pixel: the surface (and its fixed size) is 320 x 240 in the compositor's units.
TEST(WaylandScaleTest, BufferScaleFollowsTheOutput)
{
    if (!Weston::Installed())
        GTEST_SKIP() << "weston is not installed";
    for (WaylandDecorations wanted : {WAYLAND_DECORATIONS_NONE, WAYLAND_DECORATIONS_AUTO})
    {
        SCOPED_TRACE(wanted);
        Weston weston;
        ASSERT_TRUE(weston.Start(2)) << "weston did not start";
        WaylandDisplayForceDecorations(wanted);
        std::unique_ptr<DisplayWindow> window(
            DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, "scaled"));
        WaylandDisplayForceDecorations(WAYLAND_DECORATIONS_AUTO);
        ASSERT_TRUE(window);
        window->SetShow(DISPLAY_SHOW_NORMAL);
        // On no output yet, but weston's only output says which scale it will be.
        EXPECT_EQ(WaylandDisplayBufferScale(window.get()), 2);
        Frame frame(9);
        const DisplayWindow* w = window.get();
        PresentUntil(window.get(), frame,
                     [w] { return WaylandDisplayBufferScale(w) == 2 && Shown(w) >= 3; });
        EXPECT_EQ(WaylandDisplayBufferScale(w), 2);
        int surfaceWidth = 0, surfaceHeight = 0;
        WaylandDisplaySurfaceSize(w, &surfaceWidth, &surfaceHeight);
        EXPECT_EQ(surfaceWidth, WIDTH / 2);
        EXPECT_EQ(surfaceHeight, HEIGHT / 2);
        EXPECT_GE(Shown(w), 3u) << "frames stopped reaching the screen at scale 2";
        std::vector<uint32_t> back(WIDTH * HEIGHT);
        ASSERT_TRUE(
            window->Read(0, 0, WIDTH, HEIGHT, reinterpret_cast<uint8_t*>(back.data()), WIDTH * 4));
        EXPECT_EQ(back[(HEIGHT - 1) * WIDTH + WIDTH - 1], frame.At(WIDTH - 1, HEIGHT - 1));
    }
}

// A hidden window keeps drawing without the compositor: nothing is committed (a committed buffer
// would map it again), the newest frame is kept, and showing it again commits once the compositor
// has configured the role anew.
TEST_F(WaylandDisplayTest, HiddenWindowDrawsWithoutCommitting)
{
    for (WaylandDecorations wanted : {WAYLAND_DECORATIONS_NONE, WAYLAND_DECORATIONS_AUTO})
    {
        SCOPED_TRACE(wanted);
        WaylandDisplayForceDecorations(wanted);
        auto window = OpenShown();
        ASSERT_TRUE(window);
        Frame first(6), second(7);
        ASSERT_TRUE(PresentFrame(window.get(), first));
        DisplayEvent event;
        while (window->PollEvent(&event)) // the first role's expose
        {
        }
        window->SetShow(DISPLAY_SHOW_HIDDEN);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(PresentFrame(window.get(), i % 2 ? first : second));
        EXPECT_EQ(WaylandDisplayCommits(window.get()), 1u);
        uint32_t corner = 0;
        ASSERT_TRUE(
            window->Read(WIDTH - 1, HEIGHT - 1, 1, 1, reinterpret_cast<uint8_t*>(&corner), 4));
        EXPECT_EQ(corner, first.At(WIDTH - 1, HEIGHT - 1)); // the 50th frame was `first`
        // Shown again, it gets a new role; frames go on without waiting for its configure, which
        // comes as an expose, and the first frame after it is committed.
        window->SetShow(DISPLAY_SHOW_NORMAL);
        ASSERT_TRUE(PresentFrame(window.get(), second));
        bool exposed = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!exposed && std::chrono::steady_clock::now() < end)
        {
            while (window->PollEvent(&event))
                exposed = exposed || event.kind == DISPLAY_EVENT_EXPOSE;
            if (!exposed)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(exposed) << "no configure after the window was shown again";
        ASSERT_TRUE(PresentFrame(window.get(), second));
        EXPECT_GE(WaylandDisplayCommits(window.get()), 2u);
    }
}

// The layer's titles are Latin-1; the compositor gets UTF-8. Read from the client library's own
// protocol log (WAYLAND_DEBUG), in a child process, since the library keeps logging once asked.
TEST_F(WaylandDisplayTest, TitlesReachTheCompositorInUtf8)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        close(out[0]);
        dup2(out[1], STDERR_FILENO);
        setenv("WAYLAND_DEBUG", "client", 1);
        WaylandDisplayForceDecorations(WAYLAND_DECORATIONS_NONE);
        DisplayWindow* window =
            DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, "Caf\xe9 \xff \x7f");
        if (!window)
            _exit(2);
        window->SetTitle("na\xefve");
        delete window;
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(out[1]);
    std::string log;
    char chunk[4096];
    ssize_t got;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0)
        log.append(chunk, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("set_title(\"Caf\xc3\xa9 \xc3\xbf \x7f\")"), std::string::npos) << log;
    EXPECT_NE(log.find("set_title(\"na\xc3\xafve\")"), std::string::npos);
    EXPECT_NE(log.find("set_app_id(\"brindlework\")"), std::string::npos);
    EXPECT_NE(log.find("set_min_size(640, 480)"), std::string::npos);
    EXPECT_NE(log.find("set_max_size(640, 480)"), std::string::npos);
}

TEST_F(WaylandDisplayTest, NoCompositorNamesTheSocket)
{
    setenv("WAYLAND_DISPLAY", "bw-no-such-socket", 1);
    testing::internal::CaptureStderr();
    std::unique_ptr<DisplayWindow> window(DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, "x"));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window);
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(output, "brindlework: cannot connect to Wayland compositor '" + runtime +
                          "/bw-no-such-socket'\n");
}

// A socket that takes connections and never answers, as a stopped or wedged compositor's does:
// bound and listening, nobody accepting. Removed with the runtime folder.
int SilentSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0)
        return -1;
    return fd;
}

// Opening a window and asking whether the compositor answers both give up on a silent one, each
// with one line: the window naming the socket, the question also the display taken instead.
TEST_F(WaylandDisplayTest, SilentCompositorIsGivenUp)
{
    const std::string socketPath = m_weston.Runtime() + "/bw-silent";
    const int fd = SilentSocket(socketPath);
    ASSERT_GE(fd, 0);
    setenv("WAYLAND_DISPLAY", "bw-silent", 1);
    testing::internal::CaptureStderr();
    std::unique_ptr<DisplayWindow> window(DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, "x"));
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window);
    EXPECT_EQ(output,
              "brindlework: Wayland compositor '" + socketPath + "' did not answer within 3 s\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WaylandDisplayAnswers());
    output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.rfind("brindlework: Wayland compositor '" + socketPath +
                               "' did not answer within 3 s; using ",
                           0),
              0u)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    close(fd);
}

TEST_F(WaylandDisplayTest, RefusedPoolIsAClearError)
{
    WaylandDisplayRefuseNextPool();
    testing::internal::CaptureStderr();
    std::unique_ptr<DisplayWindow> window(DisplayWaylandBackend()->OpenWindow(WIDTH, HEIGHT, "x"));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window);
    EXPECT_EQ(output.rfind("brindlework: the Wayland compositor refused the shared-memory pool", 0),
              0u)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    // The refusal spoiled only that connection.
    EXPECT_TRUE(OpenShown());
}

using WaylandDisplayDeathTest = WaylandDisplayTest;

TEST_F(WaylandDisplayDeathTest, ProtocolErrorEndsWithTheMessage)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Frame frame(4);
    EXPECT_EXIT(
        {
            WaylandDisplayBreakNextPresent(window.get());
            for (;;)
            {
                PresentFrame(window.get(), frame);
                DisplayEvent event;
                window->PollEvent(&event);
            }
        },
        testing::ExitedWithCode(1),
        "^brindlework: Wayland protocol error: wl_shm_pool@[0-9]+: "
        "error [0-9]+: .*\n$");
}

TEST_F(WaylandDisplayDeathTest, LostCompositorEndsWithinASecond)
{
    auto window = OpenShown();
    ASSERT_TRUE(window);
    Frame frame(5);
    const pid_t compositor = m_weston.Pid();
    EXPECT_EXIT(
        {
            PresentFrame(window.get(), frame);
            kill(compositor, SIGKILL);
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
            {
                PresentFrame(window.get(), frame);
                DisplayEvent event;
                window->PollEvent(&event);
            }
            _exit(0); // still running a second later
        },
        testing::ExitedWithCode(1), "^brindlework: lost connection to Wayland compositor '.*'\n$");
}

} // namespace

#else

TEST(WaylandDisplayTest, NotBuilt)
{
    GTEST_SKIP() << "built without the Wayland backend";
}

#endif
