// What the native layer tells a measuring command about its display: backends chosen by name,
// and the present path and shown-frame count of a window. The real system has no such layer, so
// on Windows this is one skipping test.
#include <gtest/gtest.h>

#ifndef _WIN32

#include "platform/display/display.h"
#include "platform/native_display.h"
#include "platform/win32.h"

#include <cstdlib>
#include <string>

namespace
{

const char* const TEST_CLASS = "BwNativeDisplayTest";

class NativeDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSA wndClass = {};
        wndClass.lpfnWndProc = DefWindowProcA;
        wndClass.lpszClassName = TEST_CLASS;
        ASSERT_NE(RegisterClassA(&wndClass), 0);
    }
    void TearDown() override
    {
        UnregisterClassA(TEST_CLASS, nullptr);
        DisplayUseBackend(nullptr);
        unsetenv("BRINDLEWORK_DISPLAY");
    }
};

TEST_F(NativeDisplayTest, BackendsAreChosenByTheirExactNameOnly)
{
    ASSERT_TRUE(NativeUseDisplay("memory"));
    EXPECT_STREQ(NativeDisplayName(), "memory");
    for (const char* refused : {"", "MEMORY", "memory ", "mem", "none", "x11\n"})
    {
        EXPECT_FALSE(NativeUseDisplay(refused)) << "'" << refused << "'";
        EXPECT_STREQ(NativeDisplayName(), "memory") << "after '" << refused << "'";
    }
    EXPECT_FALSE(NativeUseDisplay(nullptr));
    // x11 is accepted exactly when this build has it, and then listed.
    const std::string names = NativeDisplayNames();
    EXPECT_EQ(names.rfind("memory", 0), 0u) << names;
    const bool haveX11 = DisplayX11Backend() != nullptr;
    EXPECT_EQ(names.find("|x11") != std::string::npos, haveX11) << names;
    EXPECT_EQ(DisplayBackendNamed("x11") != nullptr, haveX11);
    EXPECT_EQ(DisplayBackendName(DisplayMemoryBackend()), std::string("memory"));
}

TEST_F(NativeDisplayTest, EnvironmentNamesTheBackendWhenNoneWasChosen)
{
    DisplayUseBackend(nullptr);
    setenv("BRINDLEWORK_DISPLAY", "memory", 1);
    EXPECT_EQ(DisplayCurrentBackend(), DisplayMemoryBackend());
    EXPECT_STREQ(NativeDisplayName(), "memory");
}

TEST_F(NativeDisplayTest, WindowReportsItsPresentPath)
{
    ASSERT_TRUE(NativeUseDisplay("memory"));
    HWND hwnd =
        CreateWindowExA(0, TEST_CLASS, "t", 0, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_STREQ(NativePresentPath(hwnd), "memory");
    uint64_t shown = 7;
    EXPECT_FALSE(NativeFramesShown(hwnd, &shown)); // the memory display cannot tell
    EXPECT_EQ(shown, 7u);
    DestroyWindow(hwnd);
    EXPECT_EQ(NativePresentPath(hwnd), nullptr);
    EXPECT_FALSE(NativeFramesShown(hwnd, &shown));
    EXPECT_EQ(NativePresentPath(nullptr), nullptr);
}

// The layer's error lines start with the name the running program gave itself, so that under the
// measuring command they name that command; a window the in-memory display refuses makes one.
TEST(NativeProgramNameTest, ErrorLinesStartWithTheProgramsName)
{
    const struct
    {
        const char* set;
        const char* shown;
    } cases[] = {
        {"brindlework-measure", "brindlework-measure"},
        {nullptr, "brindlework"},
        {"other", "other"},
        {"", "brindlework"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.set ? c.set : "(null)");
        NativeSetProgramName(c.set);
        testing::internal::CaptureStderr();
        DisplayWindow* window = DisplayMemoryBackend()->OpenWindow(-1, 1, "x");
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(output, std::string(c.shown) + ": memory display: no -1 x 1 client area\n");
    }
    NativeSetProgramName(nullptr);
}

} // namespace

#else

TEST(NativeDisplayTest, NativeOnly)
{
    GTEST_SKIP() << "the native layer's display queries do not exist on the real system";
}

#endif
