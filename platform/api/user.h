// USER subset: rectangles, resources, window classes, windows, the message queue and painting.
#pragma once

#include "types.h"

#define IMAGE_BITMAP 0
#define LR_CREATEDIBSECTION 0x00002000

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

#define WS_OVERLAPPED 0x00000000L
#define WS_VISIBLE 0x10000000L
#define WS_MINIMIZE 0x20000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L

#define CW_USEDEFAULT ((int)0x80000000)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCOMMAND 0x0112
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_USER 0x0400

// WM_SIZE's wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1

#define LOWORD(l) ((WORD)(((UINT_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((UINT_PTR)(l)) >> 16) & 0xFFFF))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)(((WORD)(low)) | (((DWORD)(WORD)(high)) << 16)))

#define SC_MINIMIZE 0xF020
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

#define VK_MENU 0x12
#define VK_F4 0x73

// Sets all four members; FALSE for a null rectangle.
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
// Writes the overlap of two rectangles; (0, 0, 0, 0) and FALSE when either is empty or they do
// not overlap. Compares only, so extreme values are exact; dst may be one of the sources.
BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b);

// IMAGE_BITMAP with LR_CREATEDIBSECTION: the named RT_BITMAP resource as a bottom-up DIB section at
// its own size, indices and all 256 palette entries kept; names match without regard to case.
// Null when missing or bad, for a null instance, and for other types, flags or a non-zero size.
HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
// The standard icon / cursor for a null instance and a predefined id; null otherwise.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);

// Registers a class (names match without regard to case); 0 when the module already has a class
// of that name or the name is missing. A null instance means the program's module.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass);
// Removes the module's class of that name when no window uses it; FALSE otherwise.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
// Grows a client rectangle to the window rectangle; this layer draws no frame, so it adds nothing.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
// Makes a window and sends WM_NCCREATE and WM_CREATE before returning; null when the class is
// unknown, the display cannot be opened, WM_NCCREATE returns FALSE or WM_CREATE returns -1 (the
// window then gets WM_NCDESTROY but no WM_DESTROY). CW_USEDEFAULT as the width gives 640 x 480.
// The client area is the size passed. A visible window starts with all of it to paint.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
// Destroys a window: WM_DESTROY then WM_NCDESTROY; FALSE for a bad handle.
BOOL WINAPI DestroyWindow(HWND hwnd);
// Shows, hides, minimises or restores; returns whether the window was visible before. Coming into
// view (shown, or restored from an icon) invalidates the whole client area. Minimising sends
// WM_SIZE SIZE_MINIMIZED (size 0 x 0), restoring WM_SIZE SIZE_RESTORED with the client size.
BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow);
// Sends one WM_PAINT now when the window is in view and has an update region.
BOOL WINAPI UpdateWindow(HWND hwnd);
// Adds a rectangle (null: the whole client area) to the update region; a null window means all.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Sets the title the window shows.
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
// Copies the title, truncated to maxCount - 1 characters; returns the characters copied.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
// The client area as (0, 0, width, height): the size passed to CreateWindowExA until the display
// resizes the window (a window manager, another client), which WM_SIZE SIZE_RESTORED then tells;
// empty while the window is minimised.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
// Whether the handle names a live window; a destroyed window's handle never does.
BOOL WINAPI IsWindow(HWND hwnd);
// Whether the window is minimised.
BOOL WINAPI IsIconic(HWND hwnd);
// Whether the window is shown (minimised counts as shown).
BOOL WINAPI IsWindowVisible(HWND hwnd);

// A DC for the window's client area (null window: the screen); valid until ReleaseDC. A
// minimised window's DC still takes copies.
HDC WINAPI GetDC(HWND hwnd);
// Ends a DC from GetDC; 1 when released, 0 for a DC that is not the window's.
int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
// A DC for painting; fills in the update rectangle and validates the update region.
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
// Ends the DC BeginPaint gave.
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Never blocks: first turns display events into messages and window state, then returns posted
// messages in order, then WM_QUIT once PostQuitMessage was called, then WM_PAINT (every time)
// while a window in view has an update region, else 0. A window filter leaves out other windows'
// and thread messages but not WM_QUIT.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
// Makes no character messages; nonzero for key messages, as the system reports them.
BOOL WINAPI TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window; 0 for a message without a live window.
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Queues a message for a window (null: the thread); FALSE for a bad window or a full queue.
BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once and returns its result.
LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_CLOSE destroys; WM_SYSKEYDOWN VK_F4 with Alt held posts WM_SYSCOMMAND SC_CLOSE; SC_CLOSE
// sends WM_CLOSE; SC_MINIMIZE and SC_RESTORE show the window so; WM_PAINT validates; WM_NCCREATE
// returns TRUE; everything else returns 0.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the queue return WM_QUIT with wParam `exitCode` once it holds no posted message.
void WINAPI PostQuitMessage(int exitCode);

// The system's formatter: %c %s %d %i %u %x %X %p %% with the flags '-', '#', '0' (in that order),
// width, precision and l, h, I64; any other character after % is ordinary text. Writes at most
// 1024 characters with the terminator; returns the characters written without it, or 1024 when
// the text filled the buffer to its last character.
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
