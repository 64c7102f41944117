// A measuring run in this process, through the command's own entry to it (RunMeasure): natively
// on the in-memory display, on Windows in a window of the system's own. The sizes are ones the
// system gives a captioned window (Windows widens a client area narrower than its title bar's
// buttons need). What is checked is what the
// report is made of: the frames asked for, times that add up, and the program's tiling at the
// asked size.
#include "app/main_window.h"
#include "app/scene.h"
#include "measure/host.h"
#include "measure/run.h"
#include "platform/win32.h"
#include "support/reference_tile.h"
#include "surface/surface.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

struct RunCase
{
    int width, height;
    long long frames;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.width << "x" << c.height << ", " << c.frames << " frames";
}

class MeasureRunTest : public testing::TestWithParam<RunCase>
{
protected:
    void SetUp() override
    {
#ifndef _WIN32
        ASSERT_TRUE(HostUseDisplay("memory"));
#endif
    }

    // RunMeasure leaves its window and scene for the command to report on and exit; a test that
    // goes on takes both down, as the end of the process would.
    void TearDown() override
    {
        if (g_hWnd && IsWindow(g_hWnd))
            DestroyWindow(g_hWnd);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        UnregisterClassA(PROGRAM_NAME, GetModuleHandleA(nullptr));
        delete g_pBackSurface;
        delete g_pTileSurface;
        g_pBackSurface = nullptr;
        g_pTileSurface = nullptr;
        g_hWnd = nullptr;
    }
};

TEST_P(MeasureRunTest, CountsTheFramesAskedForAndShowsTheTiling)
{
    const RunCase& c = GetParam();
    MeasureOptions options;
    options.width = c.width;
    options.height = c.height;
    options.frames = c.frames;
    options.warmup = 0;
    options.present = "auto"; // the option parser's default
    MeasureResult result;
    MeasureFrames measured;
    ASSERT_TRUE(RunMeasure(options, &result, &measured));

    EXPECT_TRUE(result.valid) << result.reason;
    EXPECT_TRUE(result.complete);
    EXPECT_FALSE(result.hidden);
#ifdef _WIN32
    EXPECT_EQ(result.presentPath, "GDI");
#else
    EXPECT_EQ(result.presentPath, "memory");
#endif
    EXPECT_GT(measured.frequency, 0);
    EXPECT_FALSE(result.memcpyPasses.empty());
    ASSERT_EQ(measured.runs.size(), 1u);
    const FrameStore& frames = measured.runs[0];
    ASSERT_EQ(static_cast<long long>(frames.Size()), c.frames);
    // Each frame holds its compose and present, and runs up to the start of the next one.
    EXPECT_GE(frames[0].start, 0);
    for (size_t i = 0; i < frames.Size(); ++i)
    {
        SCOPED_TRACE(i);
        const FrameTimes& f = frames[i];
        ASSERT_GE(f.compose, 0);
        ASSERT_GE(f.present, 0);
        ASSERT_LE(f.compose + f.present, f.duration);
        if (i + 1 < frames.Size())
        {
            ASSERT_EQ(frames[i + 1].start, f.start + f.duration);
        }
    }

    // What the frames were made of: the back buffer at the asked size holds the tiling, to its
    // last partial column and row (the window is gone once the run is over).
    const ReferenceTile tile =
        LoadReferenceTile(std::string(BW_SOURCE_DIR) + "/resources/back.bmp", TILE_SCALE);
    ASSERT_EQ(tile.size, TILE_SIZE);
    ASSERT_NE(g_pBackSurface, nullptr);
    ASSERT_EQ(g_pBackSurface->Width(), c.width);
    ASSERT_EQ(g_pBackSurface->Height(), c.height);
    const uint32_t* bits = reinterpret_cast<const uint32_t*>(g_pBackSurface->Pixels());
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            wrong += bits[static_cast<size_t>(c.height - 1 - y) * c.width + x] !=
                     tile.At(x % TILE_SIZE, y % TILE_SIZE);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MeasureRunTest,
                         testing::Values(RunCase{640, 480, 40}, RunCase{330, 250, 25}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
