// The scene's two surfaces built for benchmarks the way InitScene builds them.
#pragma once

#include <cstdint>

class Surface;

enum BenchTile
{
    BENCH_TILE_SCENE,   // the program's tile: "IDB_BACK" enlarged by TILE_SCALE through the loader,
                        // or the pattern when the binary has no resources linked in
    BENCH_TILE_PATTERN, // BenchTilePixel, with key pixels spread through it
};

// Colour of pattern pixel (x, y): one pixel in eight, evenly spread, is black (the default colour
// key), so a keyed copy meets key pixels in about half of every four-pixel group.
uint32_t BenchTilePixel(int x, int y);

// Makes a DIB-kind SCREEN_WIDTH x SCREEN_HEIGHT back buffer and a TILE_SIZE x TILE_SIZE memory-kind
// tile of the given kind. False, with both left null, when either cannot be made. *fromResource
// (if given) tells whether the tile came from the resource.
bool BenchMakeScene(Surface** back, Surface** tile, BenchTile kind = BENCH_TILE_SCENE,
                    bool* fromResource = nullptr);
// Deletes what BenchMakeScene made and nulls the pointers.
void BenchFreeScene(Surface** back, Surface** tile);
// The frame's tiling: 300 copies of `tile` into `back` with `keyed` as given, as DrawFrame makes
// them.
void BenchComposeTiles(Surface* back, const Surface* tile, int keyed = 0);
