/*
 * Builds, tiles and frees a back buffer and tile for benchmarks, apart from the program's global
 * surfaces. The caller owns both and returns them through BenchFreeScene.
 */
#include "bench/bench_scene.h"

#include "app/scene.h"
#include "surface/loader.h"
#include "surface/surface.h"

#include <cstring>

uint32_t BenchTilePixel(int x, int y)
{
    // 7 is odd, so each run of eight pixels in a row holds one key pixel: x = 0, 8, 16, 24 in row
    // 0 and x = 3, 11, 19, 27 in row 1.
    if (((x * 7 + y * 3) & 7) == 0)
        return 0;
    // Within a tile this stays between 0x102030 and 0xAC9547, so it is never black and the top
    // byte stays 0.
    return 0x00102030u + static_cast<uint32_t>(x * 0x0806 + y * 0x050403);
}

namespace
{

Surface* MakePatternTile()
{
    Surface* tile = new Surface;
    if (!tile->CreateMemory(TILE_SIZE, TILE_SIZE, nullptr))
    {
        delete tile;
        return nullptr;
    }
    // Storage is bottom-up: tile row y lives at storage row TILE_SIZE - 1 - y.
    uint8_t* bits = tile->Pixels();
    for (int y = 0; y < TILE_SIZE; ++y)
        for (int x = 0; x < TILE_SIZE; ++x)
        {
            const uint32_t p = BenchTilePixel(x, y);
            std::memcpy(bits + ((TILE_SIZE - 1 - y) * TILE_SIZE + x) * 4, &p, 4);
        }
    return tile;
}

} // namespace

bool BenchMakeScene(Surface** back, Surface** tile, BenchTile kind, bool* fromResource)
{
    *back = new Surface;
    *tile = nullptr;
    if (fromResource)
        *fromResource = false;
    if (!(*back)->CreateDib(SCREEN_WIDTH, SCREEN_HEIGHT))
    {
        BenchFreeScene(back, tile);
        return false;
    }
    if (kind == BENCH_TILE_SCENE)
    {
        // WinMain may not have run here, so the handle is filled in before loading; one already
        // set is kept.
        if (!g_hInstance)
            g_hInstance = GetModuleHandleA(nullptr);
        LoadScaledBitmap("IDB_BACK", tile, TILE_SCALE);
        // A failed load leaves an empty tile, so the size tells whether the resource was usable.
        if ((*tile)->Width() == TILE_SIZE && (*tile)->Height() == TILE_SIZE)
        {
            if (fromResource)
                *fromResource = true;
            return true;
        }
        delete *tile;
    }
    *tile = MakePatternTile();
    if (!*tile)
    {
        BenchFreeScene(back, tile);
        return false;
    }
    return true;
}

void BenchFreeScene(Surface** back, Surface** tile)
{
    // Also serves half-built scenes, because deleting null does nothing.
    delete *back;
    delete *tile;
    *back = nullptr;
    *tile = nullptr;
}

void BenchComposeTiles(Surface* back, const Surface* tile, int keyed)
{
    for (int y = 0; y < SCREEN_HEIGHT; y += TILE_SIZE)
        for (int x = 0; x < SCREEN_WIDTH; x += TILE_SIZE)
            back->Blt(x, y, TILE_SIZE, TILE_SIZE, tile, 0, 0, keyed);
}
