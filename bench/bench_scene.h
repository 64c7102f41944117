// The scene's two surfaces built for benchmarks the way InitScene builds them, but with a patterned
// tile instead of the bitmap resource, so the compose figures do not depend on the resource build.
#pragma once

#include <cstdint>

class Surface;

// Colour of tile pixel (x, y) in the benchmarks' pattern: about one pixel in eight is black, the
// default colour key, so a keyed copy has pixels both to skip and to write.
uint32_t BenchTilePixel(int x, int y);

// Makes a DIB-kind SCREEN_WIDTH x SCREEN_HEIGHT back buffer and a TILE_SIZE x TILE_SIZE memory-kind
// tile filled with BenchTilePixel. False, with both left null, when either cannot be made.
bool BenchMakeScene(Surface** back, Surface** tile);
// Deletes what BenchMakeScene made and nulls the pointers.
void BenchFreeScene(Surface** back, Surface** tile);
