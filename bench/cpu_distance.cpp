// How far apart two CPUs are: the time for one cache line to go from one to the other and back,
// two threads pinned one to each. A frame's 1.2 MB travels from the client's CPU to the server's
// every frame, so this sets how fast a changing frame can go, and on a virtual machine it changes
// while the machine runs: the host moves its virtual CPUs between sockets and caches.
//
//   bw_cpu_distance CPU OTHER...   one line a pair, "CPU OTHER NANOSECONDS" (the median of 5
//                                  timings of 20,000 round trips), or "CPU OTHER -" where the
//                                  threads cannot be pinned
#include "bench/clock.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

const int ROUND_TRIPS = 20000;
const int TIMINGS = 5;

struct alignas(64) Line
{
    std::atomic<int> turn{0};
};

bool PinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The median round trip between `a` and `b` in nanoseconds, or -1 when either cannot be used.
// Both must be CPUs the process may run on: two threads spinning on one CPU would crawl.
double RoundTripNs(int a, int b, const cpu_set_t& allowed)
{
    if (a == b || a < 0 || b < 0 || a >= CPU_SETSIZE || b >= CPU_SETSIZE ||
        !CPU_ISSET(a, &allowed) || !CPU_ISSET(b, &allowed))
        return -1;
    Line line;
    std::atomic<bool> pinned{true};
    std::thread echo(
        [&]
        {
            pinned = PinTo(b);
            for (int i = 0; i < ROUND_TRIPS * TIMINGS; ++i)
            {
                while (line.turn.load(std::memory_order_acquire) != 1)
                {
                }
                line.turn.store(0, std::memory_order_release);
            }
        });
    const bool here = PinTo(a);
    // Either thread unpinned still answers, only slower; such a figure is not reported.
    std::vector<double> timings;
    for (int t = 0; t < TIMINGS; ++t)
    {
        const int64_t start = BenchNowNs();
        for (int i = 0; i < ROUND_TRIPS; ++i)
        {
            line.turn.store(1, std::memory_order_release);
            while (line.turn.load(std::memory_order_acquire) != 0)
            {
            }
        }
        timings.push_back(static_cast<double>(BenchNowNs() - start) / ROUND_TRIPS);
    }
    echo.join();
    if (!here || !pinned)
        return -1;
    std::sort(timings.begin(), timings.end());
    return timings[TIMINGS / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: bw_cpu_distance CPU OTHER...\n");
        return 2;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int from = std::atoi(argv[1]);
    for (int i = 2; i < argc; ++i)
    {
        const int to = std::atoi(argv[i]);
        const double ns = RoundTripNs(from, to, allowed);
        if (ns < 0)
            std::printf("%d %d -\n", from, to);
        else
            std::printf("%d %d %.0f\n", from, to, ns);
    }
    return 0;
}
