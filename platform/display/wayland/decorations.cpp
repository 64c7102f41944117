// The window's toplevel role and who draws its frame. Where the compositor offers xdg-decoration
// and agrees to draw the title bar, it does; where it offers none (GNOME) or answers client-side
// (cage), libdecor draws one on the client's side, since the title is the program's output; with
// neither the window is a bare xdg_toplevel and still works.
#include "platform/display/wayland/wayland_internal.h"

#ifdef BW_HAVE_LIBDECOR
#include <libdecor.h>
#endif

#include <cstdio>
#include <unistd.h>

namespace
{

const char APP_ID[] = "brindlework";

WaylandDecorations g_forcedDecorations = WAYLAND_DECORATIONS_AUTO;

void OnXdgSurfaceConfigure(void* data, xdg_surface*, uint32_t serial)
{
    static_cast<WaylandShell*>(data)->OnConfigure(serial);
}

const xdg_surface_listener XDG_SURFACE_LISTENER = {OnXdgSurfaceConfigure};

// The size the compositor suggests is only a hint for a window that is neither maximised nor
// full-screen, which min = max keeps it from being: the window stays at its fixed size.
void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}

void OnToplevelClose(void* data, xdg_toplevel*)
{
    static_cast<WaylandShell*>(data)->OnClose();
}

// Bound at version 2, so the later events (bounds, capabilities) never come.
const xdg_toplevel_listener TOPLEVEL_LISTENER = {OnToplevelConfigure, OnToplevelClose, nullptr,
                                                 nullptr};

void OnDecorationConfigure(void* data, zxdg_toplevel_decoration_v1*, uint32_t mode)
{
    static_cast<WaylandShell*>(data)->OnDecorationMode(mode);
}

const zxdg_toplevel_decoration_v1_listener DECORATION_LISTENER = {OnDecorationConfigure};

#ifdef BW_HAVE_LIBDECOR
// libdecor reports failures it cannot recover from (no usable compositor features); the window
// cannot go on without its role.
void OnLibdecorError(libdecor*, libdecor_error, const char* message)
{
    std::fprintf(stderr, "brindlework: window decorations failed: %s\n", message);
    std::fflush(stderr);
    _exit(1);
}

// libdecor's listener structs end in reserved slots: filled in by name, the rest left empty.
libdecor_interface MakeLibdecorListener()
{
    libdecor_interface listener = {};
    listener.error = OnLibdecorError;
    return listener;
}
libdecor_interface LIBDECOR_LISTENER = MakeLibdecorListener();

void OnFrameConfigure(libdecor_frame*, libdecor_configuration* configuration, void* data)
{
    static_cast<WaylandShell*>(data)->OnLibdecorConfigure(configuration);
}

void OnFrameClose(libdecor_frame*, void* data)
{
    static_cast<WaylandShell*>(data)->OnClose();
}

// libdecor asks for a commit after it changed the frame: the next Present makes one.
void OnFrameCommit(libdecor_frame*, void* data)
{
    static_cast<WaylandShell*>(data)->OnCommitRequest();
}

void OnFrameDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface MakeFrameListener()
{
    libdecor_frame_interface listener = {};
    listener.configure = OnFrameConfigure;
    listener.close = OnFrameClose;
    listener.commit = OnFrameCommit;
    listener.dismiss_popup = OnFrameDismissPopup;
    return listener;
}
libdecor_frame_interface FRAME_LISTENER = MakeFrameListener();
#endif

} // namespace

WaylandShell::~WaylandShell()
{
    if (m_decoration)
        zxdg_toplevel_decoration_v1_destroy(m_decoration);
    if (m_toplevel)
        xdg_toplevel_destroy(m_toplevel);
    if (m_xdgSurface)
        xdg_surface_destroy(m_xdgSurface);
#ifdef BW_HAVE_LIBDECOR
    if (m_frame)
        libdecor_frame_unref(m_frame);
    if (m_libdecor)
    {
        if (m_connection && m_connection->decor == m_libdecor)
            m_connection->decor = nullptr;
        libdecor_unref(m_libdecor);
    }
#endif
}

bool WaylandShell::Open(WaylandConnection* connection, wl_surface* surface, int width, int height,
                        const char* utf8Title, WaylandDecorations forced, WaylandEventQueue* events)
{
    m_connection = connection;
    m_surface = surface;
    m_width = width;
    m_height = height;
    m_events = events;
    if (forced == WAYLAND_DECORATIONS_AUTO)
        forced = g_forcedDecorations;
    const bool server = connection->decorationManager != nullptr;
#ifdef BW_HAVE_LIBDECOR
    const bool libdecorBuilt = true;
#else
    const bool libdecorBuilt = false;
#endif
    if (forced == WAYLAND_DECORATIONS_NONE)
        return OpenXdg(utf8Title, false);
    if (forced == WAYLAND_DECORATIONS_LIBDECOR && libdecorBuilt)
        return OpenLibdecor(utf8Title);
    if (server)
        return OpenXdg(utf8Title, true);
    if (libdecorBuilt)
        return OpenLibdecor(utf8Title);
    return OpenXdg(utf8Title, false);
}

bool WaylandShell::OpenXdg(const char* utf8Title, bool serverDecorations)
{
    m_xdgSurface = xdg_wm_base_get_xdg_surface(m_connection->wmBase, m_surface);
    xdg_surface_add_listener(m_xdgSurface, &XDG_SURFACE_LISTENER, this);
    m_toplevel = xdg_surface_get_toplevel(m_xdgSurface);
    xdg_toplevel_add_listener(m_toplevel, &TOPLEVEL_LISTENER, this);
    xdg_toplevel_set_title(m_toplevel, utf8Title);
    xdg_toplevel_set_app_id(m_toplevel, APP_ID);
    // min = max: a fixed size, which tiling compositors take as a window to float.
    xdg_toplevel_set_min_size(m_toplevel, m_width, m_height);
    xdg_toplevel_set_max_size(m_toplevel, m_width, m_height);
    m_mode = WAYLAND_DECORATIONS_NONE;
    if (serverDecorations && m_connection->decorationManager)
    {
        m_decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
            m_connection->decorationManager, m_toplevel);
        zxdg_toplevel_decoration_v1_add_listener(m_decoration, &DECORATION_LISTENER, this);
        zxdg_toplevel_decoration_v1_set_mode(m_decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
        // Until the compositor says otherwise it draws the frame, as asked.
        m_mode = WAYLAND_DECORATIONS_SERVER;
    }
    // The first commit carries no buffer; the compositor answers it with the first configure.
    wl_surface_commit(m_surface);
    return true;
}

bool WaylandShell::OpenLibdecor(const char* utf8Title)
{
#ifdef BW_HAVE_LIBDECOR
    m_libdecor = libdecor_new(m_connection->display, &LIBDECOR_LISTENER);
    if (!m_libdecor)
        return OpenXdg(utf8Title, false);
    m_frame = libdecor_decorate(m_libdecor, m_surface, &FRAME_LISTENER, this);
    if (!m_frame)
    {
        libdecor_unref(m_libdecor);
        m_libdecor = nullptr;
        return OpenXdg(utf8Title, false);
    }
    m_connection->decor = m_libdecor;
    libdecor_frame_set_title(m_frame, utf8Title);
    libdecor_frame_set_app_id(m_frame, APP_ID);
    libdecor_frame_set_min_content_size(m_frame, m_width, m_height);
    libdecor_frame_set_max_content_size(m_frame, m_width, m_height);
    libdecor_frame_unset_capabilities(
        m_frame,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    // Makes the role and sends the first commit without a buffer.
    libdecor_frame_map(m_frame);
    m_mode = WAYLAND_DECORATIONS_LIBDECOR;
    return true;
#else
    return OpenXdg(utf8Title, false);
#endif
}

void WaylandShell::SetTitle(const char* utf8Title)
{
#ifdef BW_HAVE_LIBDECOR
    if (m_frame)
    {
        libdecor_frame_set_title(m_frame, utf8Title);
        return;
    }
#endif
    if (m_toplevel)
        xdg_toplevel_set_title(m_toplevel, utf8Title);
}

void WaylandShell::SetSize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
#ifdef BW_HAVE_LIBDECOR
    if (m_frame)
    {
        libdecor_frame_set_min_content_size(m_frame, width, height);
        libdecor_frame_set_max_content_size(m_frame, width, height);
        // Without a configuration libdecor keeps the window's state and redraws the frame
        // around the new content size.
        libdecor_state* state = libdecor_state_new(width, height);
        libdecor_frame_commit(m_frame, state, nullptr);
        libdecor_state_free(state);
        return;
    }
#endif
    if (m_toplevel)
    {
        xdg_toplevel_set_min_size(m_toplevel, width, height);
        xdg_toplevel_set_max_size(m_toplevel, width, height);
    }
}

bool WaylandShell::TakeCommitWanted()
{
    const bool wanted = m_commitWanted;
    m_commitWanted = false;
    return wanted;
}

void WaylandShell::Minimise()
{
#ifdef BW_HAVE_LIBDECOR
    if (m_frame)
    {
        libdecor_frame_set_minimized(m_frame);
        return;
    }
#endif
    if (m_toplevel)
        xdg_toplevel_set_minimized(m_toplevel);
}

void WaylandShell::OnConfigure(uint32_t serial)
{
    // Acknowledged at once: the size never changes, so the next commit suits any configure.
    xdg_surface_ack_configure(m_xdgSurface, serial);
    // The first configure is answered by the first frame; a later one by a commit of its own,
    // whether or not the compositor has asked for a frame.
    m_commitWanted = m_configured;
    m_configured = true;
    if (!m_exposeSent)
    {
        m_exposeSent = true;
        m_events->Push(DISPLAY_EVENT_EXPOSE, m_width, m_height);
    }
}

void WaylandShell::OnClose()
{
    m_events->Push(DISPLAY_EVENT_CLOSE);
}

void WaylandShell::OnDecorationMode(uint32_t mode)
{
    m_mode = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE ? WAYLAND_DECORATIONS_SERVER
                                                                  : WAYLAND_DECORATIONS_NONE;
    m_refused = m_mode == WAYLAND_DECORATIONS_NONE;
}

#ifdef BW_HAVE_LIBDECOR
void WaylandShell::OnLibdecorConfigure(libdecor_configuration* configuration)
{
    // libdecor acknowledges the configure in the frame's commit, and draws the frame around the
    // fixed content size.
    libdecor_state* state = libdecor_state_new(m_width, m_height);
    libdecor_frame_commit(m_frame, state, configuration);
    libdecor_state_free(state);
    m_commitWanted = m_configured;
    m_configured = true;
    if (!m_exposeSent)
    {
        m_exposeSent = true;
        m_events->Push(DISPLAY_EVENT_EXPOSE, m_width, m_height);
    }
}
#endif

void WaylandDisplayForceDecorations(WaylandDecorations decorations)
{
    g_forcedDecorations = decorations;
}
