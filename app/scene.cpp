/*
 * Owns the scene's two surfaces and turns them into frames. InitSceneOfSize must run first, since
 * drawing uses both surfaces without a null check. Idle drawing and WM_PAINT differ only in where
 * their DC comes from; both then tile, copy and count through DrawFrame.
 */
#include "app/scene.h"

#include "surface/loader.h"
#include "surface/surface.h"

Surface* g_pBackSurface = nullptr;
Surface* g_pTileSurface = nullptr;
HWND g_hWnd = nullptr;
int g_frameCount = 0;

namespace
{

// The back buffer's size, as InitSceneOfSize made it.
int g_sceneWidth = SCREEN_WIDTH;
int g_sceneHeight = SCREEN_HEIGHT;

} // namespace

int InitScene(HWND, const CREATESTRUCTA*)
{
    InitSceneOfSize(SCREEN_WIDTH, SCREEN_HEIGHT);
    return 1;
}

int InitSceneOfSize(int width, int height)
{
    g_sceneWidth = width;
    g_sceneHeight = height;
    g_pBackSurface = new Surface;
    const int madeBack = g_pBackSurface->CreateDib(width, height);
    LoadScaledBitmap("IDB_BACK", &g_pTileSurface, TILE_SCALE);
    // A bitmap that cannot be loaded leaves an empty tile.
    return madeBack && g_pTileSurface->Pixels() ? 1 : 0;
}

void DrawFrame(HWND, HDC hdc)
{
    ComposeFrame();
    PresentFrame(hdc);
    ++g_frameCount;
}

void ComposeFrame()
{
    // 640 x 480 takes 20 x 15 copies. A width of 100 takes four columns, the last at x = 96 with 4
    // pixels showing.
    for (int y = 0; y < g_sceneHeight; y += TILE_SIZE)
        for (int x = 0; x < g_sceneWidth; x += TILE_SIZE)
            g_pBackSurface->Blt(x, y, TILE_SIZE, TILE_SIZE, g_pTileSurface, 0, 0, 0);
}

void PresentFrame(HDC hdc)
{
    HDC source = g_pBackSurface->OpenDC();
    BitBlt(hdc, 0, 0, g_sceneWidth, g_sceneHeight, source, 0, 0, SRCCOPY);
    g_pBackSurface->CloseDC();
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
    // BeginPaint also validates the window; without it WM_PAINT would keep coming and starve the
    // idle frames.
    HDC hdc = BeginPaint(hwnd, &paint);
    DrawFrame(hwnd, hdc);
    EndPaint(hwnd, &paint);
}
