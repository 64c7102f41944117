// The choice of row stores, driven by a simulated clock: frames cost what the test says each kind
// of store costs, and the chooser must keep the cheaper one.
#include "platform/display/x11/row_store_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

const int PROBE_FRAMES = RowStoreChooser::PROBE_BLOCKS * RowStoreChooser::PROBE_BLOCK;

// Runs `frames` frames; each costs `plainNs` or `streamingNs` by the copy it was given, plus
// `extraNs(frame)`. Returns the copies handed out, and advances `now`.
template <typename Extra>
std::vector<RowStore> Drive(RowStoreChooser* chooser, uint64_t* now, int frames, uint64_t plainNs,
                            uint64_t streamingNs, Extra extraNs)
{
    std::vector<RowStore> given;
    for (int i = 0; i < frames; ++i)
    {
        const RowStore store = chooser->Next(*now);
        given.push_back(store);
        *now += (store == ROW_STORE_STREAMING ? streamingNs : plainNs) + extraNs(i);
    }
    return given;
}

std::vector<RowStore> Drive(RowStoreChooser* chooser, uint64_t* now, int frames, uint64_t plainNs,
                            uint64_t streamingNs)
{
    return Drive(chooser, now, frames, plainNs, streamingNs, [](int) { return uint64_t(0); });
}

struct CostCase
{
    uint64_t plainNs, streamingNs;
    RowStore expected;
};

class RowStoreChooserCostTest : public testing::TestWithParam<CostCase>
{
};

TEST_P(RowStoreChooserCostTest, KeepsTheCheaperCopyAfterOneProbe)
{
    const CostCase& c = GetParam();
    RowStoreChooser chooser;
    uint64_t now = 1000;
    Drive(&chooser, &now, PROBE_FRAMES + 1, c.plainNs, c.streamingNs);
    EXPECT_EQ(chooser.Chosen(), c.expected);
    // Until the choice runs out, every frame gets it.
    for (RowStore store : Drive(&chooser, &now, 1000, c.plainNs, c.streamingNs))
        ASSERT_EQ(store, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Costs, RowStoreChooserCostTest,
                         testing::Values(CostCase{100000, 200000, ROW_STORE_PLAIN},
                                         CostCase{200000, 100000, ROW_STORE_STREAMING},
                                         CostCase{100000, 99000, ROW_STORE_STREAMING},
                                         CostCase{100000, 100000, ROW_STORE_PLAIN}));

TEST(RowStoreChooser, ProbeAlternatesWholeBlocksStartingWithPlain)
{
    RowStoreChooser chooser;
    uint64_t now = 0;
    const std::vector<RowStore> given = Drive(&chooser, &now, PROBE_FRAMES, 100, 100);
    for (int i = 0; i < PROBE_FRAMES; ++i)
    {
        const bool streamingBlock = (i / RowStoreChooser::PROBE_BLOCK) % 2 == 1;
        ASSERT_EQ(given[i], streamingBlock ? ROW_STORE_STREAMING : ROW_STORE_PLAIN)
            << "frame " << i;
    }
}

// One streaming block hit by a long pause (the program busy elsewhere) must not decide the choice.
TEST(RowStoreChooser, OnePausedBlockDoesNotOutvoteTheRest)
{
    RowStoreChooser chooser;
    uint64_t now = 0;
    const int pausedFrame = RowStoreChooser::PROBE_BLOCK + RowStoreChooser::PROBE_BLOCK / 2;
    Drive(&chooser, &now, PROBE_FRAMES + 1, 150000, 100000,
          [&](int frame) { return frame == pausedFrame ? uint64_t(500000000) : uint64_t(0); });
    EXPECT_EQ(chooser.Chosen(), ROW_STORE_STREAMING);
}

// The frames right after a switch still carry the other copy's cost; they are left out.
TEST(RowStoreChooser, SettlingFramesAreNotTimed)
{
    RowStoreChooser chooser;
    uint64_t now = 0;
    // Streaming is cheaper, but the first frames of every streaming block are very dear.
    Drive(&chooser, &now, PROBE_FRAMES + 1, 150000, 100000,
          [&](int frame)
          {
              const bool streamingBlock = (frame / RowStoreChooser::PROBE_BLOCK) % 2 == 1;
              const bool settling =
                  frame % RowStoreChooser::PROBE_BLOCK < RowStoreChooser::PROBE_SETTLE;
              return streamingBlock && settling ? uint64_t(10000000) : uint64_t(0);
          });
    EXPECT_EQ(chooser.Chosen(), ROW_STORE_STREAMING);
}

TEST(RowStoreChooser, MeasuresAgainOnceTheChoiceRunsOut)
{
    RowStoreChooser chooser;
    uint64_t now = 0;
    Drive(&chooser, &now, PROBE_FRAMES + 1, 100000, 200000);
    ASSERT_EQ(chooser.Chosen(), ROW_STORE_PLAIN);
    // The machine changes: streaming becomes the cheaper one, while plain stores slow by less than
    // half. The choice holds until it runs out, then the next probe finds the change.
    const int steadyFrames = static_cast<int>(RowStoreChooser::STEADY_NS / 140000) - 10;
    for (RowStore store : Drive(&chooser, &now, steadyFrames, 140000, 100000))
        ASSERT_EQ(store, ROW_STORE_PLAIN);
    Drive(&chooser, &now, 20 + PROBE_FRAMES + 1, 140000, 100000);
    EXPECT_EQ(chooser.Chosen(), ROW_STORE_STREAMING);
}

// The chosen stores slowing by half or more (the two CPUs moved apart) start a probe within two
// blocks, long before the choice would run out; a slowdown short of that does not.
TEST(RowStoreChooser, ASlowedChoiceIsMeasuredAgainAtOnce)
{
    struct Case
    {
        uint64_t plainNs; // per frame, after the change; plain cost 100000 at the probe
        bool probesAgain;
    };
    // 150000 is exactly half again as slow: the boundary itself re-probes, a nanosecond less not.
    for (const Case& c : {Case{160000, true}, Case{300000, true}, Case{150000, true},
                          Case{149999, false}, Case{140000, false}})
    {
        RowStoreChooser chooser;
        uint64_t now = 0;
        Drive(&chooser, &now, PROBE_FRAMES + 1, 100000, 200000);
        ASSERT_EQ(chooser.Chosen(), ROW_STORE_PLAIN);
        const std::vector<RowStore> given =
            Drive(&chooser, &now, 3 * RowStoreChooser::PROBE_BLOCK, c.plainNs, 120000);
        const bool probed =
            std::find(given.begin(), given.end(), ROW_STORE_STREAMING) != given.end();
        EXPECT_EQ(probed, c.probesAgain) << "plain frames at " << c.plainNs << " ns";
        if (c.probesAgain)
        {
            Drive(&chooser, &now, PROBE_FRAMES + 1, c.plainNs, 120000);
            EXPECT_EQ(chooser.Chosen(), ROW_STORE_STREAMING) << "plain frames at " << c.plainNs;
        }
    }
}

TEST(RowStoreChooser, ForcedStoresHoldUntilTimingIsAskedAgain)
{
    RowStoreChooser chooser;
    uint64_t now = 0;
    chooser.Force(ROW_STORE_STREAMING);
    for (RowStore store : Drive(&chooser, &now, PROBE_FRAMES * 2, 100000, 900000))
        ASSERT_EQ(store, ROW_STORE_STREAMING);
    EXPECT_EQ(chooser.Chosen(), ROW_STORE_STREAMING);
    chooser.Unforce();
    Drive(&chooser, &now, PROBE_FRAMES + 1, 100000, 900000);
    EXPECT_EQ(chooser.Chosen(), ROW_STORE_PLAIN);
}

// The block times a probe keeps are the medians of each kind's four blocks: the mean of the middle
// two, whatever the order the blocks came in and however far off the outermost ones are.
TEST(RowStoreChooser, ReportsTheMedianBlockTimeOfEachKind)
{
    RowStoreChooser chooser;
    uint64_t now = 0;
    const uint64_t timed = RowStoreChooser::PROBE_BLOCK - RowStoreChooser::PROBE_SETTLE;
    // Per-frame costs of the plain blocks (0, 2, 4, 6) and the streaming ones (1, 3, 5, 7).
    const uint64_t cost[RowStoreChooser::PROBE_BLOCKS] = {300, 5000, 100, 40, 1000, 60, 200, 50};
    Drive(&chooser, &now, PROBE_FRAMES + 1, 0, 0,
          [&](int frame) {
              return frame < PROBE_FRAMES ? cost[frame / RowStoreChooser::PROBE_BLOCK]
                                          : uint64_t(0);
          });
    EXPECT_EQ(chooser.PlainBlockNs(), timed * (200 + 300) / 2);
    EXPECT_EQ(chooser.StreamingBlockNs(), timed * (50 + 60) / 2);
    EXPECT_EQ(chooser.Chosen(), ROW_STORE_STREAMING);
}

} // namespace
