// Compose group: the frame's 300 tile copies by our blitter, measured beside the memory limit of
// the same access pattern and beside two library blitters doing the same work. No display.
#include "app/scene.h"
#include "bench/bench_main.h"
#include "bench/bench_scene.h"
#include "surface/surface.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

#ifdef BW_HAVE_SDL
#include <SDL.h>
#endif
#ifdef BW_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace
{

const int64_t FRAME_BYTES = int64_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4;

// The scene's surfaces, made once per benchmark run; the label says which tile.
struct Scene
{
    Surface* back = nullptr;
    Surface* tile = nullptr;
    Scene(benchmark::State& state, BenchTile kind = BENCH_TILE_SCENE)
    {
        bool fromResource = false;
        if (!BenchMakeScene(&back, &tile, kind, &fromResource))
            state.SkipWithError("cannot make the back buffer or the tile");
        else
            state.SetLabel(fromResource ? "tile IDB_BACK" : "tile pattern");
    }
    ~Scene() { BenchFreeScene(&back, &tile); }
};

void ComposeFrame(benchmark::State& state)
{
    Scene scene(state);
    if (!scene.back)
        return;
    for (auto _ : state)
    {
        BenchComposeTiles(scene.back, scene.tile, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}

void ComposeKeyedOn(benchmark::State& state, BenchTile kind)
{
    Scene scene(state, kind);
    if (!scene.back)
        return;
    for (auto _ : state)
    {
        BenchComposeTiles(scene.back, scene.tile, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}

// The frame's copies with keyed 1, on the scene's own tile.
void ComposeKeyed(benchmark::State& state)
{
    ComposeKeyedOn(state, BENCH_TILE_SCENE);
}

// The same on the pattern, whose key pixels fall in half of the four-pixel groups: the keyed
// copy's cost when it has pixels to skip (the scene's tile has no black pixel).
void ComposeKeyedMixed(benchmark::State& state)
{
    ComposeKeyedOn(state, BENCH_TILE_PATTERN);
}

// The limit: the same 9,600 rows of 128 bytes between the same buffers, addressed bottom-up as the
// blitter addresses them (a tile's top row is the highest of its storage rows), with nothing else.
void MemcpyRows(benchmark::State& state)
{
    Scene scene(state);
    if (!scene.back)
        return;
    const ptrdiff_t dstStride = ptrdiff_t{SCREEN_WIDTH} * 4;
    const ptrdiff_t srcStride = ptrdiff_t{TILE_SIZE} * 4;
    uint8_t* const dstBits = scene.back->Pixels();
    const uint8_t* const srcTop = scene.tile->Pixels() + (TILE_SIZE - 1) * srcStride;
    for (auto _ : state)
    {
        for (int y = 0; y < SCREEN_HEIGHT; y += TILE_SIZE)
            for (int x = 0; x < SCREEN_WIDTH; x += TILE_SIZE)
            {
                uint8_t* dst = dstBits + (SCREEN_HEIGHT - 1 - y) * dstStride + x * 4;
                const uint8_t* src = srcTop;
                for (int i = 0; i < TILE_SIZE; ++i, dst -= dstStride, src -= srcStride)
                    std::memcpy(dst, src, TILE_SIZE * 4);
            }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}

#ifdef BW_HAVE_SDL
// SDL's blitter on the same work: an XRGB8888 32 x 32 surface into a 640 x 480 one, 300 times.
// SDL copies 16-byte-aligned rows with streaming stores, which run about 5x slower here when a
// row starts in the middle of a cache line, and SDL's own allocation lands either way depending on
// what the process allocated before. So both surfaces get cache-line-aligned pixels: SDL is
// measured at its best, the same in every run.
void SdlBlit(benchmark::State& state)
{
    const int dstPitch = SCREEN_WIDTH * 4;
    const int srcPitch = TILE_SIZE * 4;
    void* dstPixels = std::aligned_alloc(64, size_t{SCREEN_HEIGHT} * dstPitch);
    void* srcPixels = std::aligned_alloc(64, size_t{TILE_SIZE} * srcPitch);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(dstPixels, SCREEN_WIDTH, SCREEN_HEIGHT,
                                                          32, dstPitch, SDL_PIXELFORMAT_XRGB8888);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(srcPixels, TILE_SIZE, TILE_SIZE, 32,
                                                          srcPitch, SDL_PIXELFORMAT_XRGB8888);
    if (dst && src)
    {
        std::memset(dstPixels, 0, size_t{SCREEN_HEIGHT} * dstPitch);
        for (int y = 0; y < TILE_SIZE; ++y)
            for (int x = 0; x < TILE_SIZE; ++x)
            {
                const uint32_t p = BenchTilePixel(x, y);
                std::memcpy(static_cast<uint8_t*>(srcPixels) + y * srcPitch + x * 4, &p, 4);
            }
        // No alpha channel, so this is SDL's plain copy path; set explicitly to rule out blending.
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        for (auto _ : state)
        {
            for (int y = 0; y < SCREEN_HEIGHT; y += TILE_SIZE)
                for (int x = 0; x < SCREEN_WIDTH; x += TILE_SIZE)
                {
                    SDL_Rect to = {x, y, TILE_SIZE, TILE_SIZE}; // SDL rewrites it with the clip
                    SDL_BlitSurface(src, nullptr, dst, &to);
                }
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
    }
    else
        state.SkipWithError(SDL_GetError());
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    std::free(srcPixels);
    std::free(dstPixels);
}
#endif

#ifdef BW_HAVE_PIXMAN
// pixman's blitter on the same buffers. It takes top-down rows with positive strides, so it walks
// them in the opposite row order, touching the same bytes.
void PixmanBlt(benchmark::State& state)
{
    Scene scene(state);
    if (!scene.back)
        return;
    uint32_t* const dstBits = reinterpret_cast<uint32_t*>(scene.back->Pixels());
    uint32_t* const srcBits = reinterpret_cast<uint32_t*>(scene.tile->Pixels());
    for (auto _ : state)
    {
        for (int y = 0; y < SCREEN_HEIGHT; y += TILE_SIZE)
            for (int x = 0; x < SCREEN_WIDTH; x += TILE_SIZE)
                if (!pixman_blt(srcBits, dstBits, TILE_SIZE, SCREEN_WIDTH, 32, 32, 0, 0, x, y,
                                TILE_SIZE, TILE_SIZE))
                {
                    state.SkipWithError("pixman_blt refused the copy");
                    return;
                }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}
#endif

} // namespace

// The benchmarks run in rounds, each round every benchmark once (A B C ... A B C ...), so that the
// machine's slow and fast spells fall on all of them alike and a ratio can be taken within a
// round. --rounds=N (default 15) and --round-time=SECONDS (default 0.1, the least time each run
// measures) set them; Google Benchmark's own options pass through.
int main(int argc, char** argv)
{
    const char* roundsText = TakeOption(&argc, argv, "--rounds=");
    const char* roundTimeText = TakeOption(&argc, argv, "--round-time=");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 15;
    const double roundTime = roundTimeText ? std::atof(roundTimeText) : 0.1;

    struct Entry
    {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Entry entries[] = {
        {"ComposeFrame", ComposeFrame},
        {"ComposeKeyed", ComposeKeyed},
        {"ComposeKeyedMixed", ComposeKeyedMixed},
        {"MemcpyRows", MemcpyRows},
#ifdef BW_HAVE_SDL
        {"SdlBlit", SdlBlit},
#endif
#ifdef BW_HAVE_PIXMAN
        {"PixmanBlt", PixmanBlt},
#endif
    };
    for (int round = 0; round < rounds; ++round)
        for (const Entry& e : entries)
            benchmark::RegisterBenchmark(e.name, e.run)->MinTime(roundTime);
    return RunBenchmarks(argc, argv);
}
