// Which display backend a window takes: BRINDLEWORK_DISPLAY first (exact names only), then a
// Wayland compositor that answers at WAYLAND_DISPLAY, then X11, then memory.
#include <gtest/gtest.h>

#ifndef _WIN32

#include "platform/display/display.h"

#include <cstdlib>
#include <string>

namespace
{

int g_asked;
bool g_answer;

bool FakeAnswers()
{
    ++g_asked;
    return g_answer;
}

struct ChoiceCase
{
    const char* forced;
    const char* waylandDisplay;
    bool waylandBuilt;
    bool x11Built;
    bool answers;
    const char* chosen; // null: refused
    bool asks;          // whether the compositor is asked
};

const ChoiceCase CASES[] = {
    // Forced: the exact lower-case names, built in or not; nothing else.
    {"wayland", nullptr, true, true, false, "wayland", false},
    {"wayland", "wayland-0", false, true, true, "wayland", false},
    {"x11", "wayland-0", true, true, true, "x11", false},
    {"memory", "wayland-0", true, true, true, "memory", false},
    {"bogus", nullptr, true, true, false, nullptr, false},
    {"MEMORY", nullptr, true, true, false, nullptr, false},
    {"memory ", nullptr, true, true, false, nullptr, false},
    {"X11", nullptr, true, true, false, nullptr, false},
    {" wayland", "wayland-0", true, true, true, nullptr, false},
    // Empty counts as unset.
    {"", "wayland-0", true, true, true, "wayland", true},
    // Default: Wayland when it is set and answers, else X11, else memory.
    {nullptr, "wayland-0", true, true, true, "wayland", true},
    {nullptr, "wayland-0", true, true, false, "x11", true},
    {nullptr, "", true, true, true, "x11", false},
    {nullptr, nullptr, true, true, true, "x11", false},
    {nullptr, "wayland-0", false, true, true, "x11", false},
    {nullptr, "wayland-0", true, false, false, "memory", true},
    {nullptr, nullptr, false, false, false, "memory", false},
};

class DisplayChoiceTest : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(DisplayChoiceTest, PicksTheBackend)
{
    const ChoiceCase& c = GetParam();
    DisplayChoiceInput input;
    input.forced = c.forced;
    input.waylandDisplay = c.waylandDisplay;
    input.waylandBuilt = c.waylandBuilt;
    input.x11Built = c.x11Built;
    input.waylandAnswers = FakeAnswers;
    g_asked = 0;
    g_answer = c.answers;
    const char* chosen = DisplayChooseBackend(input);
    if (c.chosen)
        EXPECT_STREQ(chosen, c.chosen);
    else
        EXPECT_EQ(chosen, nullptr) << chosen;
    EXPECT_EQ(g_asked, c.asks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayChoiceTest, testing::ValuesIn(CASES));

// A refused name gives a backend whose windows fail with one line naming the value and the
// accepted names; the value is shown with unprintable bytes escaped.
TEST(DisplayChoiceRefusalTest, UnknownNameFailsWithOneLine)
{
    const struct
    {
        const char* value;
        const char* shown;
    } cases[] = {
        {"bogus", "bogus"}, {"MEMORY", "MEMORY"}, {"memory ", "memory "}, {"x\n11", "x\\x0a11"}};
    for (const auto& c : cases)
    {
        setenv("BRINDLEWORK_DISPLAY", c.value, 1);
        DisplayBackend* backend = DisplayCurrentBackend();
        testing::internal::CaptureStderr();
        DisplayWindow* window = backend->OpenWindow(640, 480, "x");
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(output, std::string("brindlework: BRINDLEWORK_DISPLAY='") + c.shown +
                              "' names no display (accepted: wayland, x11, memory)\n");
    }
    setenv("BRINDLEWORK_DISPLAY", "memory", 1);
    EXPECT_EQ(DisplayCurrentBackend(), DisplayMemoryBackend());
    unsetenv("BRINDLEWORK_DISPLAY");
}

} // namespace

#endif
