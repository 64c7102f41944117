/*
 * Creates, shows, invalidates and destroys windows, each a table record that owns a display
 * window. Creation fills the record before sending any message, and destruction frees it after the
 * last one. A window procedure may destroy its window during a send, so code here looks the handle
 * up again, leaves the record alone afterwards, or holds it with the destroying flag. Invalid
 * areas merge into one bounding rectangle, which stays pending until BeginPaint clears it.
 */
#include "platform/display/display.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/hooks/hook_points.h"
#include "platform/user/user_internal.h"

namespace
{

// The size a window gets for CW_USEDEFAULT: the program's own client size.
const int DEFAULT_WIDTH = 640;
const int DEFAULT_HEIGHT = 480;
// Records keep their address for the window's life, since a window procedure may make or destroy
// other windows while the layer holds a pointer to its own record.
HandleTable<UserWindow> g_windows;

// A cleared record, or null when the table is full.
UserWindow* NewWindowRecord()
{
    uint32_t slot;
    UserWindow* window = g_windows.Allocate(HANDLE_WINDOW, &slot);
    // The record remembers its slot because UserHandleOf builds the handle from it.
    if (window)
        window->slot = slot;
    return window;
}

DisplayShow ShowStateOf(const UserWindow* window)
{
    // Hidden outranks minimised: a window hidden while minimised keeps its iconic flag, and comes
    // back minimised on SW_SHOW.
    if (!window->visible)
        return DISPLAY_SHOW_HIDDEN;
    return window->iconic ? DISPLAY_SHOW_MINIMISED : DISPLAY_SHOW_NORMAL;
}

// Ends a window's record and its display window; the messages have been sent.
void FreeWindow(UserWindow* window)
{
    const HWND hwnd = UserHandleOf(window);
    // Device contexts may still refer to the display window, so GDI has to let go of it before it
    // is deleted.
    GdiForgetWindow(window->display);
    delete window->display;
    window->display = nullptr;
    UserDiscardMessages(hwnd);
    --window->windowClass->windows;
    g_windows.Free(window->slot);
}

int SizeOrZero(int size)
{
    return size < 0 ? 0 : size;
}

} // namespace

UserWindow* UserLookupWindow(HWND hwnd)
{
    return g_windows.Lookup(hwnd, HANDLE_WINDOW);
}

HWND UserHandleOf(const UserWindow* window)
{
    return g_windows.HandleOf<HWND>(window->slot);
}

HandleTable<UserWindow>& UserWindows()
{
    return g_windows;
}

void UserInvalidate(UserWindow* window, const RECT* rect, bool erase)
{
    RECT client = {0, 0, window->width, window->height};
    RECT area;
    // An empty rectangle, or one wholly outside the client area, changes nothing, not even the
    // erase flag. So a pending update is never empty when recorded.
    if (!IntersectRect(&area, &client, rect ? rect : &client))
        return;
    if (window->updatePending)
    {
        // Grows to the box around both areas, which may take in pixels neither had: (0,0,10,10)
        // and (20,20,30,30) become (0,0,30,30).
        RECT& u = window->update;
        u.left = area.left < u.left ? area.left : u.left;
        u.top = area.top < u.top ? area.top : u.top;
        u.right = area.right > u.right ? area.right : u.right;
        u.bottom = area.bottom > u.bottom ? area.bottom : u.bottom;
    }
    else
    {
        window->update = area;
        window->updatePending = true;
    }
    // A request to erase sticks: a later call without one does not cancel it.
    window->erasePending = window->erasePending || erase;
}

bool UserNeedsPaint(const UserWindow* window)
{
    return window->visible && !window->iconic && window->updatePending;
}

void UserSendSizeForIconic(UserWindow* window)
{
    // Reports the state already in the record, so callers must set iconic before calling.
    if (window->iconic)
        SendMessageA(UserHandleOf(window), WM_SIZE, SIZE_MINIMIZED, 0);
    else
        SendMessageA(UserHandleOf(window), WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(window->width, window->height));
}

DisplayWindow* UserDisplayWindow(HWND hwnd)
{
    UserWindow* window = UserLookupWindow(hwnd);
    return window ? window->display : nullptr;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD, BOOL)
{
    // With no frame drawn, the window and client rectangles are the same, and the caller's is left
    // as it is.
    return rect ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param)
{
    if (TestTakeFailure(TEST_FAIL_CREATE_WINDOW))
        return nullptr;
    UserClass* windowClass = UserFindClass(className, instance);
    if (!windowClass)
        return nullptr;
    // A default width brings the default height with it, whatever height was passed.
    if (width == CW_USEDEFAULT)
    {
        width = DEFAULT_WIDTH;
        height = DEFAULT_HEIGHT;
    }
    width = SizeOrZero(width);
    height = SizeOrZero(height);
    // The position only reaches the window procedure, through CREATESTRUCTA; the display is opened
    // with a size alone.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    const char* title = windowName ? windowName : "";

    UserWindow* window = NewWindowRecord();
    if (!window)
        return nullptr;
    // The layer draws no frame, so the window's size is its client area's.
    DisplayWindow* display = DisplayCurrentBackend()->OpenWindow(width, height, title);
    if (!display)
    {
        // The class count has not been raised and no message sent, so giving back the slot is all
        // there is to undo. FreeWindow would lower a count never raised.
        g_windows.Free(window->slot);
        return nullptr;
    }

    // The record must be complete before WM_NCCREATE, since the window procedure can already call
    // any function here with the new handle.
    window->destroying = false;
    window->windowClass = windowClass;
    window->proc = windowClass->proc;
    window->display = display;
    window->width = width;
    window->height = height;
    window->visible = (style & WS_VISIBLE) != 0;
    window->iconic = (style & WS_MINIMIZE) != 0;
    window->updatePending = false;
    window->erasePending = false;
    window->title.reserve(128);
    window->title.assign(title);
    ++windowClass->windows;
    // A new window needs painting in full once it can be seen.
    UserInvalidate(window, nullptr, true);
    const HWND hwnd = UserHandleOf(window);

    // Lives on this stack frame, so the pointer sent in lParam is good only during the creation
    // messages. It carries the resolved size, not CW_USEDEFAULT.
    CREATESTRUCTA create = {};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);

    // A refused creation ends the window with WM_NCDESTROY only: it never lived to get
    // WM_DESTROY.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, createParam) ||
        SendMessageA(hwnd, WM_CREATE, 0, createParam) == -1)
    {
        // The procedure may have destroyed the window before refusing it. The lookup comes first
        // so that a freed record is not read.
        if (UserLookupWindow(hwnd) == window && !window->destroying)
        {
            // Makes a DestroyWindow call from the WM_NCDESTROY handler return early, so the record
            // is freed once.
            window->destroying = true;
            SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
            FreeWindow(window);
        }
        return nullptr;
    }
    if (UserLookupWindow(hwnd) != window)
        return nullptr; // destroyed by its own creation messages
    // Taken from the record rather than from style, so a ShowWindow call made while handling
    // WM_CREATE still counts.
    window->display->SetShow(ShowStateOf(window));
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window)
        return FALSE;
    if (window->destroying)
        return TRUE; // already on its way out, from inside its own destroy messages
    // Set before the sends: the record then stays valid through both messages, whatever the window
    // procedure calls.
    window->destroying = true;
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    FreeWindow(window);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window)
        return FALSE;
    // The old state is saved before the switch changes it: the result reports earlier visibility,
    // and the other two show what changed.
    const bool wasVisible = window->visible;
    const bool wasShowing = window->visible && !window->iconic;
    const bool wasIconic = window->iconic;
    switch (cmdShow)
    {
    case SW_HIDE:
        window->visible = false;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        window->visible = true;
        window->iconic = true;
        break;
    case SW_SHOWNORMAL:
    // No maximised state is kept, so this shows the window at its present size.
    case SW_SHOWMAXIMIZED:
    case SW_SHOWNOACTIVATE:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        window->visible = true;
        window->iconic = false;
        break;
    case SW_SHOW:
    case SW_SHOWNA:
        window->visible = true; // a minimised window stays minimised
        break;
    default:
        // An unknown command leaves both the window and its display alone.
        return wasVisible ? TRUE : FALSE;
    }
    // Only coming into view calls for a full repaint; SW_SHOW on a window already in view adds
    // nothing.
    if (!wasShowing && window->visible && !window->iconic)
        UserInvalidate(window, nullptr, true);
    window->display->SetShow(ShowStateOf(window));
    // Last: the window procedure may destroy the window.
    if (window->iconic != wasIconic)
        UserSendSizeForIconic(window);
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hwnd)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window)
        return FALSE;
    // Goes straight to the window procedure, ahead of posted messages. If the procedure never
    // calls BeginPaint, the update stays pending and WM_PAINT comes again.
    if (UserNeedsPaint(window))
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    if (!hwnd)
    {
        // No window: all of them, as the system does.
        g_windows.ForEach([rect, erase](UserWindow& window)
                          { UserInvalidate(&window, rect, erase != FALSE); });
        return TRUE;
    }
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window)
        return FALSE;
    // The rectangle is clipped to the client area, and the call succeeds even when nothing of it
    // is left.
    UserInvalidate(window, rect, erase != FALSE);
    return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window)
        return FALSE;
    // Within the reserved capacity, so retitling allocates nothing.
    window->title.assign(text ? text : "");
    window->display->SetTitle(window->title.c_str());
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window || !text || maxCount <= 0)
        return 0;
    // One place is kept for the terminator: with maxCount 5, "Window" is cut to "Wind" and 4 is
    // returned.
    const size_t count = window->title.size() < static_cast<size_t>(maxCount - 1)
                             ? window->title.size()
                             : static_cast<size_t>(maxCount - 1);
    window->title.copy(text, count);
    // string::copy writes no terminator of its own.
    text[count] = '\0';
    return static_cast<int>(count);
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect)
{
    UserWindow* window = UserLookupWindow(hwnd);
    if (!window || !rect)
        return FALSE;
    // A minimised window shows no client area, though its DC still takes copies.
    if (window->iconic)
        return SetRect(rect, 0, 0, 0, 0);
    return SetRect(rect, 0, 0, window->width, window->height);
}

BOOL WINAPI IsWindow(HWND hwnd)
{
    return UserLookupWindow(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hwnd)
{
    UserWindow* window = UserLookupWindow(hwnd);
    // Looks at the iconic flag alone, so a window hidden while minimised still counts.
    return window && window->iconic ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd)
{
    UserWindow* window = UserLookupWindow(hwnd);
    // A minimised window counts as visible too, because minimising sets the flag rather than
    // clearing it.
    return window && window->visible ? TRUE : FALSE;
}
