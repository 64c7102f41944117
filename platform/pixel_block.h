// The one size rule for a block of pixels the layer allocates: a DIB section's bits, an in-memory
// window's client area, an XPutImage image, a Wayland buffer. The system refuses a bitmap with a
// side of 0, so a block has both sides positive; and its byte count fits in 32 bits, as a DIB's
// size field does.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes a block may hold.
const uint64_t PIXEL_BLOCK_BYTES_MAX = UINT32_MAX;

// The layout of a block: rows of `stride` bytes (padded to 4 bytes), `bytes` in all.
struct PixelBlock
{
    size_t stride;
    size_t bytes;
};

// The layout of a width x height block of `bitsPerPixel` (1 to 32) pixels; false, with *block
// untouched, when a side is not positive or the block passes PIXEL_BLOCK_BYTES_MAX.
inline bool PixelBlockLayout(int width, int height, int bitsPerPixel, PixelBlock* block)
{
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 32)
        return false;
    // Both factors are below 2^31 and 2^6, so nothing here overflows 64 bits.
    const uint64_t stride = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    const uint64_t bytes = stride * static_cast<uint64_t>(height);
    if (bytes > PIXEL_BLOCK_BYTES_MAX)
        return false;
    block->stride = static_cast<size_t>(stride);
    block->bytes = static_cast<size_t>(bytes);
    return true;
}
