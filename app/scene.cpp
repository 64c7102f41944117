#include "app/scene.h"

#include "surface/loader.h"
#include "surface/surface.h"

Surface* g_pBackSurface = nullptr;
Surface* g_pTileSurface = nullptr;
HWND g_hWnd = nullptr;
int g_frameCount = 0;

int InitScene(HWND, const CREATESTRUCTA*)
{
    g_pBackSurface = new Surface;
    g_pBackSurface->CreateDib(SCREEN_WIDTH, SCREEN_HEIGHT);
    LoadScaledBitmap("IDB_BACK", &g_pTileSurface, TILE_SCALE);
    return 1;
}

void DrawFrame(HWND, HDC hdc)
{
    for (int y = 0; y < SCREEN_HEIGHT; y += TILE_SIZE)
        for (int x = 0; x < SCREEN_WIDTH; x += TILE_SIZE)
            g_pBackSurface->Blt(x, y, TILE_SIZE, TILE_SIZE, g_pTileSurface, 0, 0, 0);

    HDC source = g_pBackSurface->OpenDC();
    BitBlt(hdc, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, source, 0, 0, SRCCOPY);
    g_pBackSurface->CloseDC();
    ++g_frameCount;
}

void RenderIdleFrame()
{
    if (!g_hWnd)
        return;
    HDC hdc = GetDC(g_hWnd);
    DrawFrame(g_hWnd, hdc);
    ReleaseDC(g_hWnd, hdc);
}

void OnPaint(HWND hwnd)
{
    PAINTSTRUCT paint;
    HDC hdc = BeginPaint(hwnd, &paint);
    DrawFrame(hwnd, hdc);
    EndPaint(hwnd, &paint);
}
