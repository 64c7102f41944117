// Copies of 32-bit pixel rows between blocks: the blitter's tiles and the display backends'
// images. Each copy takes a block of `rows` rows of `width` pixels; `dst` and `src` point at the
// first row of each block and the strides are the byte step to the next row (negative for
// bottom-up storage). The blocks must not overlap.
//
// Each kind has one portable version and, chosen at build time by the compiler's target, one for
// SSE2 (every x86-64) or NEON (every arm64) in a file of its own; the functions below are the
// build's choice, the *Scalar ones the portable versions it must match. 32-bit ARM takes the
// portable versions: the NEON file uses AArch64-only instructions (across-lane min/max, STNP), and
// no figure from real armv7 hardware has shown that a NEON copy of its own pays there.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define BW_ROW_COPY_SSE2 1
#elif (defined(__ARM_NEON) && defined(__aarch64__)) || defined(_M_ARM64)
#define BW_ROW_COPY_NEON 1
#endif

// How a copy writes its rows.
enum RowStore
{
    ROW_STORE_PLAIN,     // ordinary stores: the rows stay in this core's caches
    ROW_STORE_STREAMING, // non-temporal stores: the rows go out to memory
};

// The shape every copy without a key has.
using RowCopy = void (*)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                         int width, int rows);

// Copies the block with ordinary stores.
void CopyRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int width,
              int rows);
// Copies the block with non-temporal stores where the target has them; the rows are visible to
// other processes (a display server reading shared memory) when it returns.
void CopyRowsStreaming(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                       int width, int rows);
// Copies the block but for source pixels equal to `key`, which leave the destination as it was.
void CopyRowsKeyed(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                   int width, int rows, uint32_t key);
// The copy that stores as `store` says.
RowCopy RowCopyFor(RowStore store);

// The portable versions (row_copy_scalar.cpp).
void CopyRowsScalar(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                    int width, int rows);
void CopyRowsKeyedScalar(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                         int width, int rows, uint32_t key);
