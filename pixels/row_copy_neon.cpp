// The row copies with AArch64's NEON, part of every arm64 target (so no run-time check); empty on
// 32-bit ARM, whose NEON lacks the across-lane reductions and STNP used here.
#include "pixels/row_copy.h"
#include "pixels/row_loops.h"

#if defined(BW_ROW_COPY_NEON)

#include <arm_neon.h>

#include <cstring>

namespace
{

// One row, four pixels at a time, as the SSE2 version: a group without a key pixel is one 16-byte
// store, a group of key pixels none, and a mixed group stores each lane, a key lane's store going
// to a scratch word.
inline void CopyRowKeyed(uint32_t* dst, const uint32_t* src, int count, uint32_t key)
{
    const uint32x4_t keys = vdupq_n_u32(key);
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const uint32x4_t p = vld1q_u32(src + j);
        const uint32x4_t isKey = vceqq_u32(p, keys);
        // Laid out so that a group without key pixels runs straight through.
        if (BW_LIKELY(vmaxvq_u32(isKey) == 0))
            vst1q_u32(dst + j, p);
        else if (vminvq_u32(isKey) == 0)
        {
            uint32_t lanes[4], keyLanes[4];
            vst1q_u32(lanes, p);
            vst1q_u32(keyLanes, isKey);
            uint32_t scratch;
            for (int i = 0; i < 4; ++i)
            {
                uint32_t* target = keyLanes[i] ? &scratch : dst + j + i;
                *target = lanes[i];
            }
        }
    }
    for (; j < count; ++j)
    {
        const uint32_t p = src[j];
        if (p != key)
            dst[j] = p;
    }
}

// One row with non-temporal pair stores (STNP) for its body; NEON intrinsics have no such store.
inline void CopyRowStreaming(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    for (; bytes >= 64; bytes -= 64, dst += 64, src += 64)
    {
        const uint8x16_t a = vld1q_u8(src);
        const uint8x16_t b = vld1q_u8(src + 16);
        const uint8x16_t c = vld1q_u8(src + 32);
        const uint8x16_t d = vld1q_u8(src + 48);
        __asm__ volatile("stnp %q0, %q1, [%2]\n\tstnp %q3, %q4, [%2, #32]"
                         :
                         : "w"(a), "w"(b), "r"(dst), "w"(c), "w"(d)
                         : "memory");
    }
    std::memcpy(dst, src, bytes);
}

} // namespace

void CopyRowsStreaming(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                       int width, int rows)
{
    ForEachRow(dst, dstStride, src, srcStride, width, rows,
               [](uint8_t* d, const uint8_t* s, int n) { CopyRowStreaming(d, s, size_t(n) * 4); });
    // Non-temporal stores may be seen out of order: a barrier before another process is told to
    // read the rows.
    __asm__ volatile("dmb ish" ::: "memory");
}

void CopyRowsKeyed(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                   int width, int rows, uint32_t key)
{
    ForEachTileRow(dst, dstStride, src, srcStride, width, rows,
                   [key](uint8_t* d, const uint8_t* s, int n) {
                       CopyRowKeyed(reinterpret_cast<uint32_t*>(d),
                                    reinterpret_cast<const uint32_t*>(s), n, key);
                   });
}

#endif
