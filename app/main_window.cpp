/*
 * Creates the main window and runs a loop that draws a frame whenever no message is waiting. The
 * scene is built inside CreateWindowExA, through WndProc's WM_CREATE, so its surfaces exist before
 * a paint or the loop uses them. Idle frames and WM_PAINT share g_frameCount, which the loop shows
 * in the title and resets.
 */
#include "app/main_window.h"

#include "app/scene.h"
#include "surface/loader.h"

const char* const PROGRAM_NAME = "Brindlework";

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CREATE:
        // Returning -1 makes CreateWindowExA destroy the window and return null, so WinMain exits
        // with 1.
        return InitScene(hwnd, reinterpret_cast<const CREATESTRUCTA*>(lParam)) ? 0 : -1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        OnPaint(hwnd);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void FillMainClass(WNDCLASSA* wndClass, HINSTANCE instance, WNDPROC proc)
{
    *wndClass = WNDCLASSA();
    wndClass->style = 0;
    wndClass->lpfnWndProc = proc;
    wndClass->hInstance = instance;
    wndClass->hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wndClass->hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wndClass->hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wndClass->lpszClassName = PROGRAM_NAME;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    g_hInstance = hInstance;

    WNDCLASSA wndClass;
    FillMainClass(&wndClass, hInstance, WndProc);
    // A failure exits with 1, so a script can tell it from a normal end.
    if (!RegisterClassA(&wndClass))
        return 1;

    RECT frame;
    SetRect(&frame, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    // Grows the client area by the borders and caption. Left and top go negative, so the size is a
    // difference: -3 to 643 gives 646.
    AdjustWindowRect(&frame, WINDOW_STYLE, FALSE);
    g_hWnd = CreateWindowExA(0, PROGRAM_NAME, PROGRAM_NAME, WS_VISIBLE | WINDOW_STYLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                             frame.bottom - frame.top, nullptr, nullptr, hInstance, nullptr);
    if (!g_hWnd)
        return 1;

    ShowWindow(g_hWnd, nCmdShow);
    UpdateWindow(g_hWnd);

    // Drops frames already painted through UpdateWindow, so the count and the clock start
    // together.
    g_frameCount = 0;
    DWORD start = GetTickCount();
    char title[128];
    MSG msg;
    for (;;)
    {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            // PeekMessageA returns nonzero for WM_QUIT too, unlike GetMessageA, so the loop must
            // test for it itself.
            if (msg.message == WM_QUIT)
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        RenderIdleFrame();
        // Unsigned difference, so the interval survives the tick count wrapping past 2^32.
        if (GetTickCount() - start > TITLE_INTERVAL_MS)
        {
            wsprintfA(title, "%s FPS:%d", PROGRAM_NAME, g_frameCount);
            SetWindowTextA(g_hWnd, title);
            start = GetTickCount();
            g_frameCount = 0;
        }
    }

    UnregisterClassA(PROGRAM_NAME, hInstance);
    return static_cast<int>(msg.wParam);
}
