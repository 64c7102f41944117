// The Wayland bounds: a bare libwayland client copying 640 x 480 frames into wl_shm buffers of
// an xdg_toplevel with the layer's policy (every frame copied into a buffer the compositor does
// not hold; a buffer committed only once the compositor has asked for a frame through the
// surface's frame callback; three buffers to start, one more whenever all are held, up to
// sixteen, then a wait), and nothing of the project's in between: no presentation feedback, no
// message loop. CommitShmFresh copies one of two finished bottom-up frames with the layer's row
// copy, the least a changing frame costs; CommitShmSerial composes the program's 300 tiles into
// the back buffer before that copy, so it does the program's work without the program's message
// loop and GDI calls: the limit the program's Wayland loop is judged against. CommitShmUnpaced
// does CommitShmSerial's work but commits every frame, as the layer once did: what flooding the
// compositor with commits costs the client (and the compositor).
#include "app/scene.h"
#include "bench/bench_scene.h"
#include "bench/frame_bench.h"
#include "pixels/row_copy.h"
#include "surface/surface.h"

#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// The whole address range for this many frames is mapped once in Open, so the pixel address of a
// buffer stays the same while the pool grows.
const int MAX_BUFFERS = 16;
const int FIRST_BUFFERS = 3;
// Four bytes a pixel: 640 * 480 * 4 = 1,228,800 bytes a frame, so the three first buffers take
// 3,686,400 bytes and all sixteen 19,660,800, which still fits the int32_t sizes of wl_shm.
const size_t FRAME_BYTES = size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4;

// One connection with its window and buffers. Open hands `this` to the listeners as their data, so
// the object must stay at its address while the connection lives. The destructor copes with an
// Open that stopped halfway.
struct RawWayland
{
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
    int fd = -1;
    uint8_t* pixels = nullptr;
    wl_shm_pool* pool = nullptr;
    wl_buffer* buffers[MAX_BUFFERS] = {};
    // Set when a buffer is committed and cleared by its release event; while set, the compositor
    // may be reading the pixels and they must not be written.
    bool busy[MAX_BUFFERS] = {};
    int count = 0;
    wl_callback* frame = nullptr; // the latest commit's frame callback, until it comes

    ~RawWayland();
    std::string Open(const std::string& name);
    bool AddBuffer();
    void Read(int timeoutMs);
};

void OnPing(void*, xdg_wm_base* wmBase, uint32_t serial)
{
    // A client that leaves pings unanswered may be treated as hung, so the reply goes out whenever
    // events are dispatched.
    xdg_wm_base_pong(wmBase, serial);
}
const xdg_wm_base_listener WM_BASE_LISTENER = {OnPing};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    RawWayland* raw = static_cast<RawWayland*>(data);
    // Version 4 is bound because wl_surface_damage_buffer, which RunCommits calls, came with that
    // version.
    if (std::strcmp(interface, "wl_compositor") == 0)
        raw->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, "wl_shm") == 0)
        raw->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, "xdg_wm_base") == 0)
    {
        raw->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(raw->wmBase, &WM_BASE_LISTENER, raw);
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

void OnConfigure(void* data, xdg_surface* surface, uint32_t serial)
{
    // xdg-shell wants the configure acknowledged before the first commit that carries a buffer;
    // Open waits for `configured` before it makes any.
    xdg_surface_ack_configure(surface, serial);
    static_cast<RawWayland*>(data)->configured = true;
}
const xdg_surface_listener XDG_SURFACE_LISTENER = {OnConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}
// The two null entries are for events of later xdg_toplevel versions; they are not sent here
// because xdg_wm_base is bound at version 1.
const xdg_toplevel_listener TOPLEVEL_LISTENER = {OnToplevelConfigure, OnToplevelClose, nullptr,
                                                 nullptr};

void OnRelease(void* data, wl_buffer* buffer)
{
    RawWayland* raw = static_cast<RawWayland*>(data);
    for (int i = 0; i < raw->count; ++i)
        if (raw->buffers[i] == buffer)
            raw->busy[i] = false;
}
const wl_buffer_listener BUFFER_LISTENER = {OnRelease};

// A frame callback fires once. Clearing `frame` is what lets a paced run commit again and ask for
// the next callback.
void OnFrameDone(void* data, wl_callback* callback, uint32_t)
{
    wl_callback_destroy(callback);
    static_cast<RawWayland*>(data)->frame = nullptr;
}
const wl_callback_listener FRAME_LISTENER = {OnFrameDone};

// Takes things down from the dependents up: the toplevel role goes before its xdg_surface, that
// before the wl_surface, and the connection last, since every proxy needs it.
RawWayland::~RawWayland()
{
    if (frame)
        wl_callback_destroy(frame);
    for (int i = 0; i < count; ++i)
        wl_buffer_destroy(buffers[i]);
    if (pool)
        wl_shm_pool_destroy(pool);
    // Unmaps the full sixteen-frame range that Open mapped, however many buffers were made.
    if (pixels)
        munmap(pixels, FRAME_BYTES * MAX_BUFFERS);
    if (fd >= 0)
        close(fd);
    if (toplevel)
        xdg_toplevel_destroy(toplevel);
    if (xdgSurface)
        xdg_surface_destroy(xdgSurface);
    if (surface)
        wl_surface_destroy(surface);
    if (wmBase)
        xdg_wm_base_destroy(wmBase);
    if (shm)
        wl_shm_destroy(shm);
    if (compositor)
        wl_compositor_destroy(compositor);
    if (registry)
        wl_registry_destroy(registry);
    if (display)
        wl_display_disconnect(display);
}

std::string RawWayland::Open(const std::string& name)
{
    display = wl_display_connect(name.c_str());
    if (!display)
        return "cannot connect to " + name;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, this);
    // The globals are announced as events, so OnGlobal has filled in the three pointers only once
    // this round trip is over.
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wmBase)
        return "the compositor lacks wl_compositor 4, wl_shm or xdg_wm_base";
    surface = wl_compositor_create_surface(compositor);
    xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
    xdg_surface_add_listener(xdgSurface, &XDG_SURFACE_LISTENER, this);
    toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &TOPLEVEL_LISTENER, this);
    xdg_toplevel_set_title(toplevel, "raw wl_shm bound");
    xdg_toplevel_set_min_size(toplevel, SCREEN_WIDTH, SCREEN_HEIGHT);
    xdg_toplevel_set_max_size(toplevel, SCREEN_WIDTH, SCREEN_HEIGHT);
    // A commit without a buffer is what makes the compositor send the first configure; attaching
    // one earlier would be a protocol error.
    wl_surface_commit(surface);
    while (!configured)
        if (wl_display_dispatch(display) < 0)
            return "the compositor did not configure the window";
    fd = memfd_create("raw-wayland-bench", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(FRAME_BYTES * FIRST_BUFFERS)) != 0)
        return "no shared memory";
    // The mapping covers sixteen frames while the file holds three. Touching a page past the end
    // of the file would raise SIGBUS, so AddBuffer lengthens the file before it writes there.
    void* map = mmap(nullptr, FRAME_BYTES * MAX_BUFFERS, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return "cannot map shared memory";
    // Set only after the check, as MAP_FAILED is not null and the destructor would otherwise unmap
    // it.
    pixels = static_cast<uint8_t*>(map);
    pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(FRAME_BYTES * FIRST_BUFFERS));
    for (int i = 0; i < FIRST_BUFFERS; ++i)
        AddBuffer();
    // Sends the queued requests and waits for the answer, so a protocol error over the pool or a
    // buffer shows up here and not in the measured loop.
    return wl_display_roundtrip(display) < 0 ? "the compositor refused the buffers" : "";
}

// Makes buffer number `count` at the next free offset and leaves it not busy. False means that
// sixteen exist already or that the file could not grow; the caller then has to wait for a
// release.
bool RawWayland::AddBuffer()
{
    if (count == MAX_BUFFERS)
        return false;
    const size_t offset = FRAME_BYTES * static_cast<size_t>(count);
    // The file grows before the pool, because the compositor maps the pool at its new size. For
    // the fourth buffer, count is 3, the offset 3,686,400 and the new size 4,915,200.
    if (count >= FIRST_BUFFERS)
    {
        if (ftruncate(fd, static_cast<off_t>(offset + FRAME_BYTES)) != 0)
            return false;
        wl_shm_pool_resize(pool, static_cast<int32_t>(offset + FRAME_BYTES));
    }
    // A finished frame: a pattern that differs from buffer to buffer.
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels + offset);
    // Writing every pixel also brings the buffer's pages in now, so the first frame copied into it
    // does not pay for that. The mask clears the byte that XRGB8888 ignores.
    for (size_t i = 0; i < FRAME_BYTES / 4; ++i)
        p[i] = static_cast<uint32_t>((i * 2654435761u) ^ (static_cast<size_t>(count) * 97u)) &
               0x00FFFFFF;
    buffers[count] =
        wl_shm_pool_create_buffer(pool, static_cast<int32_t>(offset), SCREEN_WIDTH, SCREEN_HEIGHT,
                                  SCREEN_WIDTH * 4, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(buffers[count], &BUFFER_LISTENER, this);
    busy[count] = false;
    ++count;
    return true;
}

// Sends what is queued, waits up to `timeoutMs` for events and runs their handlers; 0 only
// collects what has arrived, -1 blocks until something does. Releases and frame callbacks take
// effect in here.
void RawWayland::Read(int timeoutMs)
{
    // Prepare fails while events are still queued, so those are dispatched first; otherwise poll
    // could sleep on news already received.
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd p = {wl_display_get_fd(display), POLLIN, 0};
    // Each successful prepare must be paired with either a read or a cancel.
    if (poll(&p, 1, timeoutMs) > 0)
        wl_display_read_events(display);
    else
        wl_display_cancel_read(display);
    // Reading only queues the events; OnRelease and OnFrameDone run in this call.
    wl_display_dispatch_pending(display);
}

} // namespace

namespace
{

enum CommitKind
{
    COMMIT_FRESH,
    COMMIT_SERIAL,
    COMMIT_UNPACED,
};

void RunCommits(benchmark::State& state, CommitKind kind)
{
    if (g_options.waylandDisplay.empty())
    {
        state.SkipWithError("no Wayland compositor given");
        return;
    }
    Surface *back[2] = {}, *tile[2] = {};
    if (!BenchMakeScene(&back[0], &tile[0]) ||
        (kind == COMMIT_FRESH && !BenchMakeScene(&back[1], &tile[1], BENCH_TILE_PATTERN)))
    {
        state.SkipWithError("cannot make the back buffer or the tile");
        for (int i = 0; i < 2; ++i)
            BenchFreeScene(&back[i], &tile[i]);
        return;
    }
    // The fresh kind finishes both its frames here, outside the timed loop; the others use one
    // back buffer and compose it again for each frame.
    for (int i = 0; i < (kind == COMMIT_FRESH ? 2 : 1); ++i)
        BenchComposeTiles(back[i], tile[i]);
    const bool paced = kind != COMMIT_UNPACED;
    RawWayland raw;
    const std::string error = raw.Open(g_options.waylandDisplay);
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        for (int i = 0; i < 2; ++i)
            BenchFreeScene(&back[i], &tile[i]);
        return;
    }
    const ptrdiff_t rowBytes = SCREEN_WIDTH * 4;
    int next = 0;
    int last = -1; // the buffer with the newest frame, not committed while a frame is awaited
    bool failed = false;
    MeasureFrames(state,
                  [&]
                  {
                      // Collects releases and a finished frame callback without waiting, so the
                      // choices below use the latest state.
                      raw.Read(0);
                      // A frame that was copied but held back is still in a buffer that is not
                      // busy, so the newer frame overwrites it and no second buffer is used up.
                      int index = last >= 0 && !raw.busy[last] ? last : -1;
                      // Looks for a free buffer, then adds one, and only when both fail blocks for
                      // events, since nothing but a release can free a buffer. A connection error
                      // ends the loop, which could otherwise wait forever.
                      while (index < 0 && !failed)
                      {
                          for (int i = 0; i < raw.count && index < 0; ++i)
                              if (!raw.busy[i])
                                  index = i;
                          if (index < 0 && raw.AddBuffer())
                              index = raw.count - 1;
                          if (index < 0)
                              raw.Read(-1);
                          failed = wl_display_get_error(raw.display) != 0;
                      }
                      if (failed)
                          return;
                      Surface* source = back[next];
                      if (kind == COMMIT_FRESH)
                          next ^= 1;
                      else
                          BenchComposeTiles(source, tile[0]);
                      // The source is stored bottom-up: its top row is the last one, at 479 * 2560
                      // = 1,226,240 bytes, and the negative stride walks back from there while the
                      // destination runs top-down.
                      CopyRows(raw.pixels + FRAME_BYTES * static_cast<size_t>(index), rowBytes,
                               source->Pixels() + (SCREEN_HEIGHT - 1) * rowBytes, -rowBytes,
                               SCREEN_WIDTH, SCREEN_HEIGHT);
                      last = index;
                      // The compositor has not asked for a frame yet, so this one stays in `last`,
                      // not busy, for the next call to replace. Its compose and copy have still
                      // been paid for.
                      if (paced && raw.frame)
                          return;
                      // An unpaced run can get here with a callback outstanding; asking again
                      // would lose the pointer to the first. The request belongs to the next
                      // commit, so it has to precede it.
                      if (!raw.frame)
                      {
                          raw.frame = wl_surface_frame(raw.surface);
                          wl_callback_add_listener(raw.frame, &FRAME_LISTENER, &raw);
                      }
                      wl_surface_attach(raw.surface, raw.buffers[index], 0, 0);
                      wl_surface_damage_buffer(raw.surface, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
                      wl_surface_commit(raw.surface);
                      // Marking after the commit is early enough, as a release is handled only
                      // when Read dispatches events.
                      raw.busy[index] = true;
                      wl_display_flush(raw.display);
                  });
    if (failed)
        state.SkipWithError("the connection to the compositor failed");
    for (int i = 0; i < 2; ++i)
        BenchFreeScene(&back[i], &tile[i]);
}

} // namespace

// As no callback holds the commits back, this run is limited by buffers: it can reach sixteen and
// then block until one is released.
void CommitShmUnpaced(benchmark::State& state)
{
    RunCommits(state, COMMIT_UNPACED);
}

void CommitShmFresh(benchmark::State& state)
{
    RunCommits(state, COMMIT_FRESH);
}

void CommitShmSerial(benchmark::State& state)
{
    RunCommits(state, COMMIT_SERIAL);
}
