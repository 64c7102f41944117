#include "platform/display/display.h"
#include "platform/hooks/hook_points.h"
#include "platform/user/user_internal.h"

#include <vector>

namespace
{

// As many posted messages as the system lets one queue hold.
const size_t QUEUE_LIMIT = 10000;
// The keystroke flags of an Alt+F4 key-down: repeat count 1, the F4 scan code, and bit 29, the
// context code that says Alt is held.
const LPARAM ALT_F4_KEY_FLAGS = 1 | (0x3E << 16) | (1 << 29);
const LPARAM KEY_ALT_DOWN = 1 << 29;

// Posted messages, oldest first. Erasing keeps the capacity, so the steady state allocates
// nothing.
std::vector<MSG> g_posted;
bool g_quitPending;
int g_quitCode;

bool InRange(UINT message, UINT filterMin, UINT filterMax)
{
    return (filterMin == 0 && filterMax == 0) || (filterMin <= message && message <= filterMax);
}

void Fill(MSG* msg, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    msg->hwnd = hwnd;
    msg->message = message;
    msg->wParam = wParam;
    msg->lParam = lParam;
    msg->time = GetTickCount();
    msg->pt.x = 0;
    msg->pt.y = 0;
}

// Turns what a window's display reports into window state and posted messages, as the system's
// own input handling would.
void PollDisplay(UserWindow* window)
{
    if (!window->display)
        return;
    const HWND hwnd = UserHandleOf(window);
    DisplayEvent event;
    while (window->display->PollEvent(&event))
    {
        switch (event.kind)
        {
        case DISPLAY_EVENT_CLOSE:
            PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case DISPLAY_EVENT_EXPOSE:
        {
            RECT area = {event.x, event.y, event.x + event.width, event.y + event.height};
            UserInvalidate(window, &area, false);
            break;
        }
        case DISPLAY_EVENT_ALT_F4:
            PostMessageA(hwnd, WM_SYSKEYDOWN, VK_F4, ALT_F4_KEY_FLAGS);
            break;
        case DISPLAY_EVENT_ICONIFIED:
            if (!window->iconic)
            {
                window->iconic = true;
                UserSendSizeForIconic(window);
            }
            break;
        case DISPLAY_EVENT_RESTORED:
            if (window->iconic)
            {
                UserInvalidate(window, nullptr, true);
                window->iconic = false;
                UserSendSizeForIconic(window);
            }
            break;
        case DISPLAY_EVENT_RESIZED:
            // Resized by anyone (a window manager, another client): the client area follows,
            // all of it is to be drawn again, and the window is told as the system tells it.
            if (event.width != window->width || event.height != window->height)
            {
                window->width = event.width < 0 ? 0 : event.width;
                window->height = event.height < 0 ? 0 : event.height;
                UserInvalidate(window, nullptr, true);
                if (!window->iconic)
                    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
                                 MAKELPARAM(window->width, window->height));
            }
            break;
        }
        // WM_SIZE may have destroyed the window, and its display with it.
        if (UserLookupWindow(hwnd) != window)
            break;
    }
}

void PollDisplays()
{
    UserWindows().ForEach([](UserWindow& window) { PollDisplay(&window); });
}

} // namespace

void UserDiscardMessages(HWND hwnd)
{
    size_t kept = 0;
    for (const MSG& msg : g_posted)
        if (msg.hwnd != hwnd)
            g_posted[kept++] = msg;
    g_posted.resize(kept);
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    if (!msg)
        return FALSE;
    const bool remove = (removeMsg & PM_REMOVE) != 0;
    PollDisplays();

    // Posted messages first, in order; a window filter leaves out thread messages.
    for (size_t i = 0; i < g_posted.size(); ++i)
    {
        const MSG& posted = g_posted[i];
        if ((hwnd && posted.hwnd != hwnd) || !InRange(posted.message, filterMin, filterMax))
            continue;
        *msg = posted;
        if (remove)
            g_posted.erase(g_posted.begin() + static_cast<ptrdiff_t>(i));
        return TRUE;
    }
    // The quit request comes through whatever window is asked for.
    if (g_quitPending && InRange(WM_QUIT, filterMin, filterMax))
    {
        Fill(msg, nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0);
        if (remove)
            g_quitPending = false;
        return TRUE;
    }
    // WM_PAINT is never queued: it comes each time while the update region is not empty.
    if (InRange(WM_PAINT, filterMin, filterMax))
    {
        const UserWindow* window = UserWindows().Find(
            [hwnd](const UserWindow& candidate)
            { return UserNeedsPaint(&candidate) && (!hwnd || UserHandleOf(&candidate) == hwnd); });
        if (window)
        {
            Fill(msg, UserHandleOf(window), WM_PAINT, 0, 0);
            return TRUE;
        }
    }
    TestRunIdleHook();
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg)
{
    // Key messages count as translated, as on the system; no character messages are made, since
    // nothing in the program reads text input.
    if (!msg)
        return FALSE;
    switch (msg->message)
    {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT WINAPI DispatchMessageA(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd && !UserLookupWindow(hwnd))
        return FALSE;
    if (g_posted.size() >= QUEUE_LIMIT)
        return FALSE;
    if (g_posted.capacity() == 0)
        g_posted.reserve(256);
    MSG msg;
    Fill(&msg, hwnd, message, wParam, lParam);
    g_posted.push_back(msg);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window)
        return 0;
    WNDPROC proc = window->proc ? window->proc : DefWindowProcA;
    return proc(hwnd, message, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        if (BeginPaint(hwnd, &paint))
            EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (lParam & KEY_ALT_DOWN))
            PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are the system's own.
        switch (wParam & 0xFFF0)
        {
        case SC_CLOSE:
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        }
        return 0;
    default:
        return 0;
    }
}

void WINAPI PostQuitMessage(int exitCode)
{
    g_quitPending = true;
    g_quitCode = exitCode;
}
