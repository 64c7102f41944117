// What the frame group's files share: its options, the one measuring loop every variant counts
// its frames with, and the variants (listed for the rounds in frame_main.cpp).
//
// Every variant runs once per round and the rounds follow one another (A B C ... A B C ...), so a
// slow spell of the machine hits all variants alike; scripts/bench takes the medians over the
// rounds from the JSON. Each run reports its rate as the counter "fps".
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

class DisplayWindow;
class RecordingBackend;

struct FrameOptions
{
    std::string shmDisplay;     // an X server with MIT-SHM
    std::string plainDisplay;   // the same kind of server started without it
    std::string depth16Display; // a server with MIT-SHM and a 16-bit screen
    int rounds = 10;
    double seconds = 1.0;        // measured time per variant and round (Wine: its own span below)
    double wineSeconds = 5.0;    // span of Wine titles read per round
    std::string wineExe;         // the Windows build of the program; empty: FrameWine is skipped
    std::string winePrefix;      // WINEPREFIX for it; empty: Wine's default
    std::string waylandDisplay;  // a Wayland compositor's socket (a path); empty: no Wayland rows
    std::string xwaylandDisplay; // that compositor's XWayland (":N"); empty: no XWayland row
};
extern FrameOptions g_options;

// Takes the options (--shm-display=, --plain-display=, --depth16-display=, --wine-exe=,
// --wine-prefix=, --rounds=, --seconds=, --wine-seconds=) out of argv into g_options, leaving
// Google Benchmark's.
void ParseFrameOptions(int* argc, char** argv);

// Frames drawn before a span starts counting: the first frames pay for first-touch faults and
// cold caches.
const double WARMUP_SECONDS = 0.1;

// Now in seconds, on the benchmarks' one clock (bench/clock.h).
double Now();

// Times the calling thread was taken off its CPU while it could run (involuntary context
// switches) since it started: a display server woken by our flush and placed on our CPU shows here.
long Preemptions();

// One measured span: WARMUP_SECONDS of frames left out, then g_options.seconds of frames counted;
// besides the rate it reports "preempted", the thread's involuntary context switches a frame.
// Ask Next before each frame; a loop the bench owns goes through MeasureFrames, a loop it does
// not own (the program's) asks from a hook that runs once per frame.
class FrameSpan
{
public:
    // With a `serverPid` (raw_x11.h's XServerPid), the span also reports how busy that X server
    // was: "server_busy", the share of one CPU it used, and "server_us", its CPU time a frame.
    explicit FrameSpan(int serverPid = 0) : m_serverPid(serverPid) {}
    // True when one more frame is to be drawn; false once the span is over.
    bool Next();
    // True when the frame about to be drawn counts (the warm-up is over).
    bool Counting() const { return m_frames >= 0; }
    // Records the span as the run's result (see ReportFrames).
    void Report(benchmark::State& state) const;

private:
    double m_warmEnd = 0, m_start = 0, m_end = 0, m_stop = 0;
    long m_frames = -1; // -1 until the counted part starts
    long m_preemptedAtStart = 0, m_preempted = 0;
    int m_serverPid;
    double m_serverAtStart = 0, m_serverCpu = -1; // CPU seconds; -1: not measured
};

// The CPU time, in seconds, process `pid` has used so far (all its threads), or -1.
double ProcessCpuSeconds(int pid);

// Runs `frame` through one FrameSpan per iteration of `state` and reports each span; with a
// `serverPid`, how busy that server was too.
template <typename Frame>
void MeasureFrames(benchmark::State& state, Frame frame, int serverPid = 0)
{
    for (auto _ : state)
    {
        FrameSpan span(serverPid);
        while (span.Next())
            frame();
        span.Report(state);
    }
}

// One variant of a group run in rounds: the row scripts/bench reads, and what measures it.
struct FrameVariant
{
    std::string name;
    std::function<void(benchmark::State&)> run;
};

// Registers g_options.rounds rounds of `variants`, each variant once per round: in the order
// given in even rounds and in reverse in odd ones, so a drift of the machine within a round
// falls on every variant alike over two rounds. Google Benchmark runs them as registered.
void RegisterRounds(const std::vector<FrameVariant>& variants);

// Records `frames` over `seconds` as the run's rate: the counter "fps", and the time per frame as
// the run's own time. A span with no frame is an error.
void ReportFrames(benchmark::State& state, long frames, double seconds);
// Records a rate read from elsewhere (a title, a report) the same way: "fps", and 1 / fps as the
// run's own time. Every variant's result goes through here.
void ReportRate(benchmark::State& state, double fps);

// The variants. Each makes what it needs, measures, and frees it again within its run.
// Runs the program's own loop (WinMain in this process) on `backend`'s windows once per
// iteration of `state`, counting its frames with a FrameSpan (on `serverPid`, 0 for none).
// `start` runs once the window is made, with the window (null if the backend made none), and
// returns why the run cannot go on, or "" when it can. (frame_program)
void RunProgramInProcess(benchmark::State& state, RecordingBackend* backend, int serverPid,
                         const std::function<std::string(DisplayWindow*)>& start);

void FrameX11Shm(benchmark::State& state); // the program's loop, MIT-SHM (frame_program)
// The program's loop through MIT-SHM with its row stores fixed (frame_program).
void FrameX11ShmPlain(benchmark::State& state);
void FrameX11ShmStreaming(benchmark::State& state);
void FrameX11NoShm(benchmark::State& state); // the same through XPutImage (frame_program)
// The program's loop through MIT-SHM by SysV id, not by file descriptor, on the same server, and
// on a 16-bit screen, where each row is converted on its way into the image (frame_program).
void FrameX11ShmId(benchmark::State& state);
void FrameX11Depth16(benchmark::State& state);
void PutShmStatic(benchmark::State& state);      // an unchanged image put again (frame_bounds)
void PutImageRoundTrip(benchmark::State& state); // XPutImage + XSync (frame_bounds)
// A changing frame's least work, one thread and one image, with plain or streaming stores
// (frame_bounds): its rows written fresh, put and waited for (Fresh), and the same after the
// program's compose (Serial).
void PutShmFreshPlain(benchmark::State& state);
void PutShmFreshStreaming(benchmark::State& state);
void PutShmSerialPlain(benchmark::State& state);
void PutShmSerialStreaming(benchmark::State& state);
// Fresh rows written into one of two shared images while the server copies the other, no
// compose, with plain or streaming stores: the rate at which the server takes changing frames
// when the client does next to nothing (frame_bounds).
void PutShmPipelinedPlain(benchmark::State& state);
void PutShmPipelinedStreaming(benchmark::State& state);
void FrameSDL(benchmark::State& state);  // SDL2's shared-memory surface (frame_sdl)
void FrameWine(benchmark::State& state); // the Windows build under Wine (frame_wine)
// The measuring command beside the program's own title figure, on the MIT-SHM server
// (frame_command).
void ProgramTitle(benchmark::State& state);   // the numbers the program's title shows
void MeasureCommand(benchmark::State& state); // brindlework-measure's frames/s
void FrameWayland(benchmark::State& state);   // the program's loop on Wayland (frame_wayland)
// The same loop committing every frame instead of at the compositor's pace.
void FrameWaylandUnpaced(benchmark::State& state);
void FrameX11XWayland(benchmark::State& state); // its X11 loop under XWayland (frame_wayland)
// Bare wl_shm clients (raw_wayland), committing at the compositor's pace: fresh rows copied in
// (Fresh), and the same after the program's compose (Serial); and Serial's work committed every
// frame (Unpaced).
void CommitShmFresh(benchmark::State& state);
void CommitShmSerial(benchmark::State& state);
void CommitShmUnpaced(benchmark::State& state);
// Ends the Wine program FrameWine started, if any.
void StopWine();
