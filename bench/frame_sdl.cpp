// SDL2's full frame, the peer the program is judged against.
#include "app/scene.h"
#include "bench/bench_scene.h"
#include "bench/frame_bench.h"
#include "bench/raw_x11.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

// SDL2's full frame: 300 blits into the window surface, then SDL_UpdateWindowSurface, with
// events polled each frame as a program loop would. SDL_FRAMEBUFFER_ACCELERATION=0 keeps it on
// its own shared-memory framebuffer instead of a texture drawn in software.
void FrameSDL(benchmark::State& state)
{
    if (g_options.shmDisplay.empty())
    {
        state.SkipWithError("no X server given");
        return;
    }
    setenv("DISPLAY", g_options.shmDisplay.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window =
        SDL_CreateWindow("FrameSDL", 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, SDL_WINDOW_SHOWN);
    SDL_Surface* target = window ? SDL_GetWindowSurface(window) : nullptr;
    SDL_Surface* tile =
        SDL_CreateRGBSurfaceWithFormat(0, TILE_SIZE, TILE_SIZE, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!target || !tile)
    {
        state.SkipWithError(SDL_GetError());
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        return;
    }
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x)
        {
            const uint32_t p = BenchTilePixel(x, y);
            std::memcpy(static_cast<uint8_t*>(tile->pixels) + y * tile->pitch + x * 4, &p, 4);
        }
    SDL_SetSurfaceBlendMode(tile, SDL_BLENDMODE_NONE);
    MeasureFrames(
        state,
        [&]
        {
            SDL_Event event;
            while (SDL_PollEvent(&event))
            {
            }
            for (int y = 0; y < SCREEN_HEIGHT; y += TILE_SIZE)
                for (int x = 0; x < SCREEN_WIDTH; x += TILE_SIZE)
                {
                    SDL_Rect to = {x, y, TILE_SIZE, TILE_SIZE};
                    SDL_BlitSurface(tile, nullptr, target, &to);
                }
            SDL_UpdateWindowSurface(window);
        },
        XServerPid(g_options.shmDisplay));
    state.SetLabel(SDL_GetPixelFormatName(target->format->format));
    SDL_FreeSurface(tile);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
