// The row copies with SSE2, part of every x86-64 target (so no run-time check).
#include "pixels/row_copy.h"
#include "pixels/row_loops.h"

#if defined(BW_ROW_COPY_SSE2)

#include <emmintrin.h>

#include <cstring>

namespace
{

// One row, four pixels at a time: a group without a key pixel is one 16-byte store and a group of
// key pixels none. In a mixed group each lane is stored, a key lane's store going to a scratch
// word: a select of the address rather than a branch on where the key pixels fall. (A vector
// select would store the key lanes' old values back; AVX2's masked store stores only the chosen
// lanes but measured 2x slower than this on the AMD machines here.)
inline void CopyRowKeyed(uint32_t* dst, const uint32_t* src, int count, uint32_t key)
{
    const __m128i keys = _mm_set1_epi32(static_cast<int>(key));
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
        const int isKey = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(p, keys)));
        // Laid out so that a group without key pixels runs straight through.
        if (BW_LIKELY(isKey == 0))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), p);
        else if (isKey != 0xF)
        {
            alignas(16) uint32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), p);
            uint32_t scratch;
            for (int i = 0; i < 4; ++i)
            {
                uint32_t* target = (isKey >> i) & 1 ? &scratch : dst + j + i;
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

// One row with non-temporal stores for its 16-byte-aligned body.
inline void CopyRowStreaming(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    while ((reinterpret_cast<uintptr_t>(dst) & 15) != 0 && bytes >= 4)
    {
        std::memcpy(dst, src, 4);
        dst += 4;
        src += 4;
        bytes -= 4;
    }
    for (; bytes >= 64; bytes -= 64, dst += 64, src += 64)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
    std::memcpy(dst, src, bytes);
}

} // namespace

void CopyRowsStreaming(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                       int width, int rows)
{
    ForEachRow(dst, dstStride, src, srcStride, width, rows,
               [](uint8_t* d, const uint8_t* s, int n) { CopyRowStreaming(d, s, size_t(n) * 4); });
    _mm_sfence(); // non-temporal stores are weakly ordered: make them visible before returning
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
