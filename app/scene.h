// The benchmark's scene: a 640 x 480 back buffer covered each frame with 300 copies of a 32 x 32
// tile by the CPU blitter, then copied to a window in one platform copy.
#pragma once

#include "platform/win32.h"

class Surface;

const int SCREEN_WIDTH = 640;
const int SCREEN_HEIGHT = 480;
const int TILE_SIZE = 32;
const int TILE_SCALE = 2;

// The back buffer (DIB kind) and the tile (memory kind); made by InitScene, never released.
extern Surface* g_pBackSurface;
extern Surface* g_pTileSurface;
// The main window; null until CreateWindowExA has returned.
extern HWND g_hWnd;
// Frames drawn since the counter was last set to 0.
extern int g_frameCount;

// Builds both surfaces; runs from WM_CREATE. Ignores its arguments and always returns 1.
int InitScene(HWND hwnd, const CREATESTRUCTA* create);
// Builds both surfaces with a width x height back buffer (InitScene's is SCREEN_WIDTH x
// SCREEN_HEIGHT), which later frames tile and copy in full; 1 when both surfaces got storage.
int InitSceneOfSize(int width, int height);
// Tiles the back buffer, copies all of it to `hdc`, and counts the frame. Ignores `hwnd`.
void DrawFrame(HWND hwnd, HDC hdc);
// DrawFrame's first step: covers the back buffer with TILE_SIZE copies of the tile from the
// top-left corner, row by row, the copies at the right and bottom edges clipped by the blitter.
void ComposeFrame();
// DrawFrame's second step: copies the whole back buffer to `hdc` through its own DC, made and
// deleted around the copy. Does not count the frame.
void PresentFrame(HDC hdc);
// Draws a frame into the main window's DC; does nothing while g_hWnd is null.
void RenderIdleFrame();
// The paint handler: one frame into the DC BeginPaint gives.
void OnPaint(HWND hwnd);
