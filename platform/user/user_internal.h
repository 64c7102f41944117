// What the files of user/ share: window classes and window records. A window handle carries a
// slot index and a generation (platform/handle.h), so a handle to a destroyed window is refused
// instead of followed.
#pragma once

#include "platform/handle.h"
#include "platform/win32.h"

#include <string>

class DisplayWindow;

struct UserClass
{
    std::string name;
    WNDPROC proc;
    HINSTANCE instance;
    ATOM atom;
    int windows; // live windows of the class; it cannot be unregistered while any exist
    bool live;
};

struct UserWindow
{
    uint32_t slot; // index in the window table, fixed for the record's life
    bool destroying;
    UserClass* windowClass;
    WNDPROC proc;
    DisplayWindow* display;
    int width; // client area in pixels
    int height;
    bool visible;
    bool iconic;
    bool updatePending; // a non-empty update region, kept as its bounding rectangle
    bool erasePending;
    RECT update;
    std::string title;
};

// The record behind a handle, or null when it is not a live window.
UserWindow* UserLookupWindow(HWND hwnd);
HWND UserHandleOf(const UserWindow* window);
// Every live window, to walk with Find or ForEach: a window procedure run from the walk may make
// and destroy windows, and the walk then skips those destroyed.
HandleTable<UserWindow>& UserWindows();
// Adds `rect` (null: the whole client area), clipped to the client area, to the update region.
void UserInvalidate(UserWindow* window, const RECT* rect, bool erase);
// True when WM_PAINT would be delivered now: visible, not minimised, with an update region.
bool UserNeedsPaint(const UserWindow* window);
// Sends WM_SIZE for a change between minimised and not: SIZE_MINIMIZED with 0 x 0, or
// SIZE_RESTORED with the client size. The window procedure may destroy the window.
void UserSendSizeForIconic(UserWindow* window);
// The display window behind a window, or null.
DisplayWindow* UserDisplayWindow(HWND hwnd);

// The class a window is made with: the name matches without regard to case (or it is the class's
// atom); a class of `instance` is preferred over one of another module. Null when none.
UserClass* UserFindClass(LPCSTR name, HINSTANCE instance);

// Drops every posted message addressed to a window that is going away.
void UserDiscardMessages(HWND hwnd);
