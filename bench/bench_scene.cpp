#include "bench/bench_scene.h"

#include "app/scene.h"
#include "surface/surface.h"

#include <cstring>

uint32_t BenchTilePixel(int x, int y)
{
    if (((x * 7 + y * 3) & 7) == 0)
        return 0;
    return 0x00102030u + static_cast<uint32_t>(x * 0x0806 + y * 0x050403);
}

bool BenchMakeScene(Surface** back, Surface** tile)
{
    *back = new Surface;
    *tile = new Surface;
    if (!(*back)->CreateDib(SCREEN_WIDTH, SCREEN_HEIGHT) ||
        !(*tile)->CreateMemory(TILE_SIZE, TILE_SIZE, nullptr))
    {
        BenchFreeScene(back, tile);
        return false;
    }
    // Storage is bottom-up: tile row y lives at storage row TILE_SIZE - 1 - y.
    uint8_t* bits = (*tile)->Pixels();
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x)
        {
            const uint32_t p = BenchTilePixel(x, y);
            std::memcpy(bits + ((TILE_SIZE - 1 - y) * TILE_SIZE + x) * 4, &p, 4);
        }
    return true;
}

void BenchFreeScene(Surface** back, Surface** tile)
{
    delete *back;
    delete *tile;
    *back = nullptr;
    *tile = nullptr;
}
