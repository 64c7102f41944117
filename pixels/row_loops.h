// What the per-ISA row copies share: how they walk a block, and the branch hint of their keyed
// rows; private to pixels/.
#pragma once

#include <cstddef>
#include <cstdint>

// Tells the compiler which way a branch mostly goes, where it can be told.
#if defined(__GNUC__)
#define BW_LIKELY(condition) __builtin_expect(!!(condition), 1)
#else
#define BW_LIKELY(condition) (condition)
#endif

// Calls `copyRow(dst, src, width)` for each row of the block.
template <typename CopyRow>
inline void ForEachRow(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                       int width, int rows, CopyRow copyRow)
{
    for (int i = 0; i < rows; ++i, dst += dstStride, src += srcStride)
        copyRow(dst, src, width);
}

// The same, with the width of a tile-wide block (the program's 32-pixel tiles) a constant the
// compiler unrolls the row for, without a remainder.
template <typename CopyRow>
inline void ForEachTileRow(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src,
                           ptrdiff_t srcStride, int width, int rows, CopyRow copyRow)
{
    if (width == 32)
        ForEachRow(dst, dstStride, src, srcStride, 32, rows, copyRow);
    else
        ForEachRow(dst, dstStride, src, srcStride, width, rows, copyRow);
}
