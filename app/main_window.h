// The program's entry and its main window.
#pragma once

#include "platform/win32.h"

// Class name, first title, and the name in the frame-count title.
extern const char* const PROGRAM_NAME;
// The title is rewritten once more than this many milliseconds have passed.
const DWORD TITLE_INTERVAL_MS = 1000;
// The main window's frame (besides WS_VISIBLE): a caption, the system menu and a minimise box,
// so it can be neither resized nor maximised.
const DWORD WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Fills in the main window's class: PROGRAM_NAME, style 0, the standard icon and arrow cursor, a
// black background, no menu or extra bytes, with `proc` as its procedure.
void FillMainClass(WNDCLASSA* wndClass, HINSTANCE instance, WNDPROC proc);
// The main window's procedure: builds the scene on WM_CREATE, paints a frame on WM_PAINT, and
// posts the quit message on WM_DESTROY.
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
