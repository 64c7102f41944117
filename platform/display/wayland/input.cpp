// The keyboard: the seat's wl_keyboard, its keymap read through xkbcommon, and Alt+F4 turned into
// the same event the X11 backend reports (the program's window procedure makes WM_CLOSE of it).
// A compositor without a seat gives no keyboard; the window works without one.
#include "platform/display/wayland/wayland_internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace
{

void OnSeatCapabilities(void* data, wl_seat*, uint32_t capabilities)
{
    static_cast<WaylandInput*>(data)->OnCapabilities(capabilities);
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener SEAT_LISTENER = {OnSeatCapabilities, OnSeatName};

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    static_cast<WaylandInput*>(data)->OnKeymap(format, fd, size);
}

void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}

void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state)
{
    static_cast<WaylandInput*>(data)->OnKey(key, state);
}

void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group)
{
    static_cast<WaylandInput*>(data)->OnModifiers(depressed, latched, locked, group);
}

void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener KEYBOARD_LISTENER = {OnKeymap, OnEnter,     OnLeave,
                                                OnKey,    OnModifiers, OnRepeatInfo};

// Evdev key codes are the keymap's minus 8 (the X11 offset that XKB keymaps keep).
const uint32_t XKB_KEYCODE_OFFSET = 8;

} // namespace

WaylandInput::~WaylandInput()
{
    if (m_keyboard)
    {
        if (wl_keyboard_get_version(m_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(m_keyboard);
        else
            wl_keyboard_destroy(m_keyboard);
    }
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

void WaylandInput::Open(WaylandConnection* connection, WaylandEventQueue* events)
{
    m_connection = connection;
    m_events = events;
    if (!connection->seat)
        return;
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl_seat_add_listener(connection->seat, &SEAT_LISTENER, this);
}

void WaylandInput::OnCapabilities(uint32_t capabilities)
{
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (keyboard && !m_keyboard)
    {
        m_keyboard = wl_seat_get_keyboard(m_connection->seat);
        wl_keyboard_add_listener(m_keyboard, &KEYBOARD_LISTENER, this);
    }
    else if (!keyboard && m_keyboard)
    {
        if (wl_keyboard_get_version(m_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(m_keyboard);
        else
            wl_keyboard_destroy(m_keyboard);
        m_keyboard = nullptr;
    }
}

void WaylandInput::OnKeymap(uint32_t format, int fd, uint32_t size)
{
    // A keymap replaces the one before (a virtual keyboard brings its own).
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !m_context || size == 0)
    {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED)
        return;
    // The text usually ends in a NUL inside `size`; the keymap is what comes before it.
    const char* chars = static_cast<const char*>(text);
    xkb_keymap* keymap =
        xkb_keymap_new_from_buffer(m_context, chars, strnlen(chars, size),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!keymap)
        return;
    xkb_state* state = xkb_state_new(keymap);
    if (!state)
    {
        xkb_keymap_unref(keymap);
        return;
    }
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
}

void WaylandInput::OnKey(uint32_t key, uint32_t state)
{
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !m_state)
        return;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_state, key + XKB_KEYCODE_OFFSET);
    // As on X11: F4 with Alt held; other modifiers do not matter.
    if (sym == XKB_KEY_F4 &&
        xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0)
        m_events->Push(DISPLAY_EVENT_ALT_F4);
}

void WaylandInput::OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group)
{
    if (m_state)
        xkb_state_update_mask(m_state, depressed, latched, locked, 0, 0, group);
}
