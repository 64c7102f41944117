// How the X11 backend picks the stores of the copy that turns a frame into an image the server
// reads from shared memory. No clock of its own, so tests drive the choice with theirs.
#pragma once

#include "pixels/row_copy.h"

#include <algorithm>
#include <cstdint>

// Picks plain or streaming stores for the copy into a shared image by timing both in the running
// program.
//
// Which one is faster depends on where the client and the server run. Measured under Xvfb with
// 640 x 480 frames (compose, flip, put), 8-16 interleaved rounds of 1 s, medians over several runs
// as a fraction of a bare XShmPutImage loop on the same server:
//   - both on one core (taskset -c 0): plain 0.37-0.41, streaming 0.30-0.33. The server reads the
//     image right after us from the same caches; streamed rows must come back from memory.
//   - on two cores (taskset -c 0,1 for both, or the client on 0 and the server on 1): streaming
//     0.67-0.78 and steady; plain 0.40-0.86, its rounds swinging from 3,300 to 12,600 frames/s as
//     the scheduler and the host move the two apart or together. Plain stores leave every line in
//     our cache for the server to pull over, and our next write pulls it back.
// Neither wins everywhere and the placement changes while the program runs, so each window times
// blocks of frames with each copy in turn, keeps the faster for a few seconds, then measures
// again: 0.71-0.79 on two cores with no swings below 0.6, 0.39 on one, 0.86 unpinned. The cost is
// a clock read per frame and a few hundred frames of probing every few seconds.
//
// On a virtual machine the host also moves its CPUs between caches: two CPUs that pass a cache
// line back and forth in 60-90 ns become 400-500 ns apart for a while, then close again. Close,
// plain stores take a frame in about half the time of streaming ones; apart, in more than twice
// it. A choice made on one side would hold for seconds on the other, so the chosen stores' blocks
// go on being timed, and a block that takes half again as long as the probe found starts a new
// probe at once.
class RowStoreChooser
{
public:
    static const int PROBE_BLOCK = 32; // frames per timed block
    static const int PROBE_SETTLE = 4; // frames of a block left out of its time
    static const int PROBE_BLOCKS = 8; // blocks per probe, alternating plain and streaming
    static const uint64_t STEADY_NS = 3000000000u; // how long a choice holds before re-probing
    static const int SLOWED_PERCENT = 150; // a steady block this slow, against the probe, re-probes

    // The stores for the frame being presented now; `now` is a monotonic time in nanoseconds.
    RowStore Next(uint64_t now)
    {
        if (m_forced)
            return m_forcedStore;
        if (m_probeBlock < 0)
        {
            if (now < m_steadyUntil && !SteadyBlockSlowed(now))
                return m_chosen;
            StartProbe();
        }
        // Each block runs PROBE_BLOCK frames with one copy; its first frames still show the other
        // copy's effect on the server, so only the rest is timed.
        if (m_frameInBlock == PROBE_BLOCK)
        {
            m_blockTimes[m_probeBlock] = now - m_blockStart;
            m_frameInBlock = 0;
            if (++m_probeBlock == PROBE_BLOCKS)
            {
                Choose(now);
                return m_chosen;
            }
        }
        if (m_frameInBlock == PROBE_SETTLE)
            m_blockStart = now;
        ++m_frameInBlock;
        return (m_probeBlock & 1) ? ROW_STORE_STREAMING : ROW_STORE_PLAIN;
    }

    // Uses `store` from now on, without timing.
    void Force(RowStore store)
    {
        m_forced = true;
        m_forcedStore = store;
    }
    // Goes back to timing.
    void Unforce() { m_forced = false; }
    // The forced stores, or the ones the last probe chose (plain before the first).
    RowStore Chosen() const { return m_forced ? m_forcedStore : m_chosen; }
    // The median time of a timed block of each kind in the last probe, in nanoseconds (0 before
    // the first probe ends).
    uint64_t PlainBlockNs() const { return m_plainBlockNs; }
    uint64_t StreamingBlockNs() const { return m_streamingBlockNs; }

private:
    // Times the steady frames in blocks shaped as the probe's; true when a block took
    // SLOWED_PERCENT of the chosen stores' probe median or more.
    bool SteadyBlockSlowed(uint64_t now)
    {
        if (m_frameInBlock == PROBE_BLOCK)
        {
            const uint64_t took = now - m_blockStart;
            m_frameInBlock = 0;
            const uint64_t probed =
                m_chosen == ROW_STORE_STREAMING ? m_streamingBlockNs : m_plainBlockNs;
            if (took * 100 >= probed * SLOWED_PERCENT)
                return true;
        }
        if (m_frameInBlock == PROBE_SETTLE)
            m_blockStart = now;
        ++m_frameInBlock;
        return false;
    }

    void StartProbe()
    {
        m_probeBlock = 0;
        m_frameInBlock = 0;
    }

    // The median of each copy's blocks (a block hit by a pause or a title change then counts
    // for little); ties keep plain stores.
    void Choose(uint64_t now)
    {
        uint64_t plain[PROBE_BLOCKS / 2], streaming[PROBE_BLOCKS / 2];
        for (int i = 0; i < PROBE_BLOCKS / 2; ++i)
        {
            plain[i] = m_blockTimes[2 * i];
            streaming[i] = m_blockTimes[2 * i + 1];
        }
        m_plainBlockNs = Median(plain);
        m_streamingBlockNs = Median(streaming);
        m_chosen = m_streamingBlockNs < m_plainBlockNs ? ROW_STORE_STREAMING : ROW_STORE_PLAIN;
        m_probeBlock = -1;
        m_steadyUntil = now + STEADY_NS;
    }

    // An even count: the mean of the middle two.
    static uint64_t Median(uint64_t (&values)[PROBE_BLOCKS / 2])
    {
        static_assert(PROBE_BLOCKS % 4 == 0, "each copy needs an even number of blocks");
        std::sort(values, values + PROBE_BLOCKS / 2);
        return (values[PROBE_BLOCKS / 4 - 1] + values[PROBE_BLOCKS / 4]) / 2;
    }

    bool m_forced = false;
    RowStore m_forcedStore = ROW_STORE_PLAIN;
    RowStore m_chosen = ROW_STORE_PLAIN;
    uint64_t m_plainBlockNs = 0;
    uint64_t m_streamingBlockNs = 0;
    int m_probeBlock = 0; // the block being timed, -1 between probes
    int m_frameInBlock = 0;
    uint64_t m_blockStart = 0;
    uint64_t m_steadyUntil = 0;
    uint64_t m_blockTimes[PROBE_BLOCKS] = {};
};
