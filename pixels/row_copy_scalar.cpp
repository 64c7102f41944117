// The portable row copies, and the build's copies where the target has no SIMD version.
#include "pixels/row_copy.h"

#include <cstring>

void CopyRowsScalar(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                    int width, int rows)
{
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // A tile-wide row (the program's 32-pixel tiles) is a fixed-size copy the compiler turns into
    // a few wide moves.
    if (rowBytes == 128)
    {
        for (int i = 0; i < rows; ++i, dst += dstStride, src += srcStride)
            std::memcpy(dst, src, 128);
        return;
    }
    for (int i = 0; i < rows; ++i, dst += dstStride, src += srcStride)
        std::memcpy(dst, src, rowBytes);
}

void CopyRowsKeyedScalar(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                         int width, int rows, uint32_t key)
{
    for (int i = 0; i < rows; ++i, dst += dstStride, src += srcStride)
    {
        for (int j = 0; j < width; ++j)
        {
            uint32_t pixel;
            std::memcpy(&pixel, src + static_cast<size_t>(j) * 4, 4);
            if (pixel != key)
                std::memcpy(dst + static_cast<size_t>(j) * 4, &pixel, 4);
        }
    }
}

RowCopy RowCopyFor(RowStore store)
{
    return store == ROW_STORE_STREAMING ? CopyRowsStreaming : CopyRows;
}

#if !defined(BW_ROW_COPY_SSE2) && !defined(BW_ROW_COPY_NEON)
// No non-temporal stores to be had: ordinary ones, which other processes see at once.
void CopyRowsStreaming(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                       int width, int rows)
{
    CopyRowsScalar(dst, dstStride, src, srcStride, width, rows);
}

void CopyRowsKeyed(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                   int width, int rows, uint32_t key)
{
    CopyRowsKeyedScalar(dst, dstStride, src, srcStride, width, rows, key);
}
#endif
