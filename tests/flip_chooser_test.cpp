// The X11 backend's choice of row copy, driven by a simulated clock: frames cost what the test
// says each copy costs, and the chooser must keep the cheaper one.
#include "platform/display/x11/flip_chooser.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

const int PROBE_FRAMES = FlipChooser::PROBE_BLOCKS * FlipChooser::PROBE_BLOCK;

// Runs `frames` frames; each costs `plainNs` or `streamingNs` by the copy it was given, plus
// `extraNs(frame)`. Returns the copies handed out, and advances `now`.
template <typename Extra>
std::vector<X11Flip> Drive(FlipChooser* chooser, uint64_t* now, int frames, uint64_t plainNs,
                           uint64_t streamingNs, Extra extraNs)
{
    std::vector<X11Flip> given;
    for (int i = 0; i < frames; ++i)
    {
        const X11Flip flip = chooser->Next(*now);
        given.push_back(flip);
        *now += (flip == X11_FLIP_STREAMING ? streamingNs : plainNs) + extraNs(i);
    }
    return given;
}

std::vector<X11Flip> Drive(FlipChooser* chooser, uint64_t* now, int frames, uint64_t plainNs,
                           uint64_t streamingNs)
{
    return Drive(chooser, now, frames, plainNs, streamingNs, [](int) { return uint64_t(0); });
}

struct CostCase
{
    uint64_t plainNs, streamingNs;
    X11Flip expected;
};

class FlipChooserCostTest : public testing::TestWithParam<CostCase>
{
};

TEST_P(FlipChooserCostTest, KeepsTheCheaperCopyAfterOneProbe)
{
    const CostCase& c = GetParam();
    FlipChooser chooser;
    uint64_t now = 1000;
    Drive(&chooser, &now, PROBE_FRAMES + 1, c.plainNs, c.streamingNs);
    EXPECT_EQ(chooser.Chosen(), c.expected);
    // Until the choice runs out, every frame gets it.
    for (X11Flip flip : Drive(&chooser, &now, 1000, c.plainNs, c.streamingNs))
        ASSERT_EQ(flip, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Costs, FlipChooserCostTest,
                         testing::Values(CostCase{100000, 200000, X11_FLIP_PLAIN},
                                         CostCase{200000, 100000, X11_FLIP_STREAMING},
                                         CostCase{100000, 99000, X11_FLIP_STREAMING},
                                         CostCase{100000, 100000, X11_FLIP_PLAIN}));

TEST(FlipChooser, ProbeAlternatesWholeBlocksStartingWithPlain)
{
    FlipChooser chooser;
    uint64_t now = 0;
    const std::vector<X11Flip> given = Drive(&chooser, &now, PROBE_FRAMES, 100, 100);
    for (int i = 0; i < PROBE_FRAMES; ++i)
    {
        const bool streamingBlock = (i / FlipChooser::PROBE_BLOCK) % 2 == 1;
        ASSERT_EQ(given[i], streamingBlock ? X11_FLIP_STREAMING : X11_FLIP_PLAIN) << "frame " << i;
    }
}

// One streaming block hit by a long pause (the program busy elsewhere) must not decide the choice.
TEST(FlipChooser, OnePausedBlockDoesNotOutvoteTheRest)
{
    FlipChooser chooser;
    uint64_t now = 0;
    const int pausedFrame = FlipChooser::PROBE_BLOCK + FlipChooser::PROBE_BLOCK / 2;
    Drive(&chooser, &now, PROBE_FRAMES + 1, 150000, 100000,
          [&](int frame) { return frame == pausedFrame ? uint64_t(500000000) : uint64_t(0); });
    EXPECT_EQ(chooser.Chosen(), X11_FLIP_STREAMING);
}

// The frames right after a switch still carry the other copy's cost; they are left out.
TEST(FlipChooser, SettlingFramesAreNotTimed)
{
    FlipChooser chooser;
    uint64_t now = 0;
    // Streaming is cheaper, but the first frames of every streaming block are very dear.
    Drive(&chooser, &now, PROBE_FRAMES + 1, 150000, 100000,
          [&](int frame)
          {
              const bool streamingBlock = (frame / FlipChooser::PROBE_BLOCK) % 2 == 1;
              const bool settling = frame % FlipChooser::PROBE_BLOCK < FlipChooser::PROBE_SETTLE;
              return streamingBlock && settling ? uint64_t(10000000) : uint64_t(0);
          });
    EXPECT_EQ(chooser.Chosen(), X11_FLIP_STREAMING);
}

TEST(FlipChooser, MeasuresAgainOnceTheChoiceRunsOut)
{
    FlipChooser chooser;
    uint64_t now = 0;
    Drive(&chooser, &now, PROBE_FRAMES + 1, 100000, 200000);
    ASSERT_EQ(chooser.Chosen(), X11_FLIP_PLAIN);
    // The machine changes: streaming becomes the cheaper one. The choice holds until it runs out,
    // then the next probe finds the change.
    const int steadyFrames = static_cast<int>(FlipChooser::STEADY_NS / 200000) - 10;
    for (X11Flip flip : Drive(&chooser, &now, steadyFrames, 200000, 100000))
        ASSERT_EQ(flip, X11_FLIP_PLAIN);
    Drive(&chooser, &now, 20 + PROBE_FRAMES + 1, 200000, 100000);
    EXPECT_EQ(chooser.Chosen(), X11_FLIP_STREAMING);
}

TEST(FlipChooser, ForcedCopyHoldsUntilAutoIsAskedAgain)
{
    FlipChooser chooser;
    uint64_t now = 0;
    chooser.Force(X11_FLIP_STREAMING);
    for (X11Flip flip : Drive(&chooser, &now, PROBE_FRAMES * 2, 100000, 900000))
        ASSERT_EQ(flip, X11_FLIP_STREAMING);
    EXPECT_EQ(chooser.Chosen(), X11_FLIP_STREAMING);
    chooser.Force(X11_FLIP_AUTO);
    Drive(&chooser, &now, PROBE_FRAMES + 1, 100000, 900000);
    EXPECT_EQ(chooser.Chosen(), X11_FLIP_PLAIN);
}

} // namespace
