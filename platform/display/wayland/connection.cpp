// The connection to the compositor: connecting, binding the globals, reading and dispatching
// events without blocking the frame loop, and ending the process with one line when the
// compositor goes away or reports a protocol error.
#include "platform/display/wayland/wayland_internal.h"

#ifdef BW_HAVE_LIBDECOR
#include <libdecor.h>
#endif

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Versions the backend is written against (older ones are accepted where it uses nothing newer).
const uint32_t COMPOSITOR_VERSION = 4; // wl_surface.damage_buffer
const uint32_t SHM_VERSION = 1;
const uint32_t WM_BASE_VERSION = 2;
const uint32_t DECORATION_VERSION = 1;
const uint32_t PRESENTATION_VERSION = 1;
const uint32_t SEAT_VERSION = 5;   // wl_keyboard.release is version 3
const uint32_t OUTPUT_VERSION = 2; // wl_output.scale and done
const uint32_t VIEWPORTER_VERSION = 1;
const uint32_t FRACTIONAL_SCALE_VERSION = 1;

int64_t NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The client library reports a protocol error through its log before the call that sees it
// fails; the last message is kept here so that the one line names it. Written inside the
// library, so fixed-size.
char g_lastLog[512];

void KeepLog(const char* format, va_list args)
{
    std::vsnprintf(g_lastLog, sizeof g_lastLog, format, args);
    // Its messages end with a newline; the line we print adds its own.
    size_t length = std::strlen(g_lastLog);
    while (length > 0 && (g_lastLog[length - 1] == '\n' || g_lastLog[length - 1] == '\r'))
        g_lastLog[--length] = '\0';
}

void OnPing(void*, xdg_wm_base* wmBase, uint32_t serial)
{
    xdg_wm_base_pong(wmBase, serial);
}

const xdg_wm_base_listener WM_BASE_LISTENER = {OnPing};

void OnShmFormat(void* data, wl_shm*, uint32_t format)
{
    if (format == WL_SHM_FORMAT_XRGB8888)
        static_cast<WaylandConnection*>(data)->hasXrgb8888 = true;
}

const wl_shm_listener SHM_LISTENER = {OnShmFormat};

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                      const char*, int32_t)
{
}

void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}

void OnOutputDone(void* data, wl_output*)
{
    WaylandOutput* output = static_cast<WaylandOutput*>(data);
    output->scale = output->pendingScale;
}

void OnOutputScale(void* data, wl_output*, int32_t factor)
{
    static_cast<WaylandOutput*>(data)->pendingScale = factor >= 1 ? factor : 1;
}

// Bound at version 2, so the later events (name, description) never come.
const wl_output_listener OUTPUT_LISTENER = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    nullptr,      nullptr};

void OnSyncDone(void* data, wl_callback*, uint32_t)
{
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener SYNC_LISTENER = {OnSyncDone};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version)
{
    WaylandConnection* c = static_cast<WaylandConnection*>(data);
    const auto bind = [&](const wl_interface* wanted, uint32_t most) -> void*
    { return wl_registry_bind(registry, name, wanted, std::min(version, most)); };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !c->compositor &&
        version >= COMPOSITOR_VERSION)
        c->compositor =
            static_cast<wl_compositor*>(bind(&wl_compositor_interface, COMPOSITOR_VERSION));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !c->shm)
    {
        c->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, SHM_VERSION));
        wl_shm_add_listener(c->shm, &SHM_LISTENER, c);
    }
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && !c->wmBase)
    {
        c->wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, WM_BASE_VERSION));
        xdg_wm_base_add_listener(c->wmBase, &WM_BASE_LISTENER, c);
    }
    else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 &&
             !c->decorationManager)
        c->decorationManager = static_cast<zxdg_decoration_manager_v1*>(
            bind(&zxdg_decoration_manager_v1_interface, DECORATION_VERSION));
    else if (std::strcmp(interface, wp_presentation_interface.name) == 0 && !c->presentation)
        c->presentation =
            static_cast<wp_presentation*>(bind(&wp_presentation_interface, PRESENTATION_VERSION));
    else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && !c->viewporter)
        c->viewporter =
            static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, VIEWPORTER_VERSION));
    else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
             !c->fractionalScale)
        c->fractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, FRACTIONAL_SCALE_VERSION));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !c->seat)
        c->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, SEAT_VERSION));
    else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= OUTPUT_VERSION)
    {
        for (WaylandOutput& output : c->outputs)
        {
            if (output.output)
                continue;
            output = WaylandOutput();
            output.name = name;
            output.output = static_cast<wl_output*>(bind(&wl_output_interface, OUTPUT_VERSION));
            wl_output_add_listener(output.output, &OUTPUT_LISTENER, &output);
            break;
        }
    }
}

// An output unplugged or disabled: a surface on it is on it no more (its leave may not come).
void OnGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    for (WaylandOutput& output : static_cast<WaylandConnection*>(data)->outputs)
        if (output.output && output.name == name)
        {
            wl_output_destroy(output.output);
            output = WaylandOutput();
        }
}

const wl_registry_listener REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

bool Fatal(WaylandConnection* c)
{
    return wl_display_get_error(c->display) != 0;
}

// A write that found the socket closed: a compositor that refuses a request sends the error and
// then closes, so what is left to read names the cause. Then the one line, and the end.
[[noreturn]] void FailAfterClosedWrite(WaylandConnection* c)
{
    if (!Fatal(c))
        wl_display_dispatch(c->display);
    WaylandFail(c);
}

} // namespace

void WaylandSocketName(char* out, size_t size)
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        name = "wayland-0";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (name[0] == '/' || !runtime || !*runtime)
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "%s/%s", runtime, name);
}

bool WaylandConnect(WaylandConnection* c)
{
    wl_log_set_handler_client(KeepLog);
    char socket[512];
    WaylandSocketName(socket, sizeof socket);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* name = std::getenv("WAYLAND_DISPLAY");
    c->display = wl_display_connect(nullptr);
    if (!c->display)
    {
        if ((!runtime || !*runtime) && !(name && name[0] == '/'))
            std::fprintf(stderr,
                         "brindlework: cannot connect to Wayland compositor '%s' "
                         "(XDG_RUNTIME_DIR is not set)\n",
                         socket);
        else
            std::fprintf(stderr, "brindlework: cannot connect to Wayland compositor '%s'\n",
                         socket);
        return false;
    }
    c->registry = wl_display_get_registry(c->display);
    wl_registry_add_listener(c->registry, &REGISTRY_LISTENER, c);
    // The first round trip binds the globals, the second collects what they announce (formats,
    // output scales). A compositor that accepts the connection and never answers (stopped,
    // wedged) must not hold the program forever.
    for (int trip = 0; trip < 2; ++trip)
    {
        const int answered = WaylandRoundtrip(c->display, WAYLAND_ANSWER_MS);
        if (answered == 0)
        {
            std::fprintf(stderr,
                         "brindlework: Wayland compositor '%s' did not answer within %d s\n",
                         socket, WAYLAND_ANSWER_MS / 1000);
            return false;
        }
        if (answered < 0)
        {
            std::fprintf(
                stderr, "brindlework: Wayland compositor '%s' did not answer: %s\n", socket,
                g_lastLog[0] ? g_lastLog : std::strerror(wl_display_get_error(c->display)));
            return false;
        }
    }
    const char* missing = !c->compositor ? "wl_compositor (version 4)"
                          : !c->shm      ? "wl_shm"
                          : !c->wmBase   ? "xdg_wm_base"
                                         : nullptr;
    if (!c->viewporter || !c->fractionalScale)
    {
        // One without the other is of no use: the integer scale of the outputs then.
        if (c->fractionalScale)
            wp_fractional_scale_manager_v1_destroy(c->fractionalScale);
        if (c->viewporter)
            wp_viewporter_destroy(c->viewporter);
        c->fractionalScale = nullptr;
        c->viewporter = nullptr;
    }
    if (missing)
    {
        std::fprintf(stderr, "brindlework: Wayland compositor '%s' offers no %s\n", socket,
                     missing);
        return false;
    }
    if (!c->hasXrgb8888)
    {
        std::fprintf(stderr, "brindlework: Wayland compositor '%s' offers no XRGB8888 buffers\n",
                     socket);
        return false;
    }
    return true;
}

void WaylandDisconnect(WaylandConnection* c)
{
    for (WaylandOutput& output : c->outputs)
        if (output.output)
            wl_output_destroy(output.output);
    if (c->seat)
    {
        if (wl_seat_get_version(c->seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(c->seat);
        else
            wl_seat_destroy(c->seat);
    }
    if (c->presentation)
        wp_presentation_destroy(c->presentation);
    if (c->fractionalScale)
        wp_fractional_scale_manager_v1_destroy(c->fractionalScale);
    if (c->viewporter)
        wp_viewporter_destroy(c->viewporter);
    if (c->decorationManager)
        zxdg_decoration_manager_v1_destroy(c->decorationManager);
    if (c->wmBase)
        xdg_wm_base_destroy(c->wmBase);
    if (c->shm)
        wl_shm_destroy(c->shm);
    if (c->compositor)
        wl_compositor_destroy(c->compositor);
    if (c->registry)
        wl_registry_destroy(c->registry);
    if (c->display)
    {
        wl_display_flush(c->display);
        wl_display_disconnect(c->display);
    }
    *c = WaylandConnection();
}

void WaylandFail(WaylandConnection* c)
{
    char socket[512];
    WaylandSocketName(socket, sizeof socket);
    const int error = wl_display_get_error(c->display);
    if (error == EPROTO)
    {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(c->display, &interface, &id);
        if (g_lastLog[0])
            std::fprintf(stderr, "brindlework: Wayland protocol error: %s\n", g_lastLog);
        else
            std::fprintf(stderr, "brindlework: Wayland protocol error: %s@%u: error %u\n",
                         interface ? interface->name : "unknown", id, code);
    }
    else
        std::fprintf(stderr, "brindlework: lost connection to Wayland compositor '%s'\n", socket);
    std::fflush(stderr);
    _exit(1);
}

void WaylandFlush(WaylandConnection* c)
{
    while (wl_display_flush(c->display) < 0)
    {
        if (errno != EAGAIN)
            FailAfterClosedWrite(c);
        // The socket is full: wait for room, reading meanwhile so that a compositor that writes
        // to us while we write to it cannot stall both.
        pollfd fd = {wl_display_get_fd(c->display), POLLOUT | POLLIN, 0};
        if (poll(&fd, 1, -1) < 0 && errno != EINTR)
            WaylandFail(c);
        if (fd.revents & (POLLERR | POLLHUP))
            WaylandFail(c);
        if (fd.revents & POLLIN)
            WaylandPump(c, 0);
    }
}

int WaylandRoundtrip(wl_display* display, int timeoutMs)
{
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &SYNC_LISTENER, &done);
    const int64_t end = NowMs() + timeoutMs;
    int result = 1;
    while (!done)
    {
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
        {
            result = -1;
            break;
        }
        while (!done && wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
            {
                result = -1;
                break;
            }
        if (result < 0)
            break;
        if (done)
        {
            wl_display_cancel_read(display);
            break;
        }
        const int64_t left = end - NowMs();
        if (left <= 0)
        {
            wl_display_cancel_read(display);
            result = 0;
            break;
        }
        pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left));
        if (ready > 0)
        {
            if (wl_display_read_events(display) < 0)
            {
                result = -1;
                break;
            }
        }
        else
            wl_display_cancel_read(display);
        if (wl_display_dispatch_pending(display) < 0)
        {
            result = -1;
            break;
        }
    }
    wl_callback_destroy(sync);
    return result;
}

WaylandOutput* WaylandFindOutput(WaylandConnection* c, wl_output* output)
{
    for (WaylandOutput& entry : c->outputs)
        if (entry.output && entry.output == output)
            return &entry;
    return nullptr;
}

void WaylandPump(WaylandConnection* c, int timeoutMs)
{
    wl_display* display = c->display;
#ifdef BW_HAVE_LIBDECOR
    // libdecor asks to do the reading itself (a plugin may have more to serve than the socket);
    // it reads and dispatches the connection's queue, so every listener of ours runs as before.
    if (c->decor)
    {
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            FailAfterClosedWrite(c);
        // A signal that cuts its wait short is no failure; a closed or broken connection is.
        if ((libdecor_dispatch(c->decor, timeoutMs) < 0 && errno != EINTR) || Fatal(c))
            WaylandFail(c);
        return;
    }
#endif
    while (wl_display_prepare_read(display) != 0)
    {
        if (wl_display_dispatch_pending(display) < 0)
            WaylandFail(c);
    }
    // Requests made by the listeners (pongs, acks) go out before we sleep.
    if (wl_display_flush(display) < 0 && errno != EAGAIN)
    {
        wl_display_cancel_read(display);
        FailAfterClosedWrite(c);
    }
    pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
    int ready;
    do
        ready = poll(&fd, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready > 0)
    {
        // A closed socket reads as an error here (the hang-up shows as readable).
        if (wl_display_read_events(display) < 0)
            WaylandFail(c);
    }
    else
        wl_display_cancel_read(display);
    if (wl_display_dispatch_pending(display) < 0 || Fatal(c))
        WaylandFail(c);
}

bool WaylandDisplayAnswers()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    wl_log_set_handler_client(KeepLog);
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    const int answered = WaylandRoundtrip(display, WAYLAND_ANSWER_MS);
    wl_display_disconnect(display);
    if (answered == 0)
    {
        // A socket that takes connections and stays silent is worth a line: without one the
        // program would seem to ignore WAYLAND_DISPLAY.
        char socket[512];
        WaylandSocketName(socket, sizeof socket);
        std::fprintf(stderr,
                     "brindlework: Wayland compositor '%s' did not answer within %d s; using %s\n",
                     socket, WAYLAND_ANSWER_MS / 1000, DisplayX11Backend() ? "X11" : "memory");
    }
    return answered > 0;
}
