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
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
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
#define WM_USER 0x0400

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

// Registers a class; 0 when the name is taken, missing or has no window procedure.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass);
// Removes a class that no window uses; FALSE otherwise.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
// Grows a client rectangle to the window rectangle; this layer draws no frame, so it adds nothing.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
// Makes a window and sends WM_NCCREATE and WM_CREATE before returning; null when the class is
// unknown, the display cannot be opened, or WM_CREATE returns -1.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
// Destroys a window: WM_DESTROY then WM_NCDESTROY; FALSE for a bad handle.
BOOL WINAPI DestroyWindow(HWND hwnd);
// Shows, hides or minimises; returns whether the window was visible before.
BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow);
// Sends one WM_PAINT now when the window has an update region.
BOOL WINAPI UpdateWindow(HWND hwnd);
// Adds a rectangle (null: the whole client area) to the update region.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
// Copies the title, truncated to maxCount - 1 characters; returns the characters copied.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
// The client area as (0, 0, width, height).
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsIconic(HWND hwnd);

// A DC for the window's client area (null window: the screen); valid until ReleaseDC.
HDC WINAPI GetDC(HWND hwnd);
int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
// A DC for painting; EndPaint validates the update region.
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Never blocks: posted messages first, then WM_PAINT while a window has an update region, else 0.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once and returns its result.
LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_CLOSE destroys; Alt+F4 and SC_CLOSE lead to WM_CLOSE; everything else returns 0.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the queue return WM_QUIT with wParam `exitCode` once it holds no posted message.
void WINAPI PostQuitMessage(int exitCode);

// printf-style formatting of %s %d %u %x %c %%; writes at most 1024 characters with the
// terminator; returns the characters written without it.
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
