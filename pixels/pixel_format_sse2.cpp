// ConvertPixelRow with SSE2: four pixels per step through the same terms as the scalar version.
#if defined(__SSE2__)

#include "pixels/pixel_format.h"

#include <emmintrin.h>

namespace
{

struct VectorTerm
{
    __m128i right, left, mask;
};

inline __m128i ApplyTerm(__m128i rgb, const VectorTerm& term)
{
    return _mm_and_si128(_mm_sll_epi32(_mm_srl_epi32(rgb, term.right), term.left), term.mask);
}

template <int TERMS>
inline __m128i Convert4(__m128i rgb, const VectorTerm* terms, __m128i fill)
{
    __m128i pixel = fill;
    for (int i = 0; i < TERMS; ++i)
        pixel = _mm_or_si128(pixel, ApplyTerm(rgb, terms[i]));
    return pixel;
}

template <int TERMS>
void ConvertRow(const PixelFormat& format, uint8_t* dst, const uint32_t* src, int count)
{
    VectorTerm terms[TERMS];
    for (int i = 0; i < TERMS; ++i)
    {
        terms[i].right = _mm_cvtsi32_si128(format.terms[i].right);
        terms[i].left = _mm_cvtsi32_si128(format.terms[i].left);
        terms[i].mask = _mm_set1_epi32(static_cast<int>(format.terms[i].mask));
    }
    const __m128i fill = _mm_set1_epi32(static_cast<int>(format.fill));
    int i = 0;
    if (format.bytesPerPixel == 2)
    {
        for (; i + 8 <= count; i += 8)
        {
            __m128i a = Convert4<TERMS>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)),
                                        terms, fill);
            __m128i b = Convert4<TERMS>(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4)), terms, fill);
            // SSE2 packs 32 to 16 bits only with signed saturation: sign-extend the low halves
            // first, so each value passes through unchanged.
            a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_packs_epi32(a, b));
        }
    }
    else
    {
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(dst + 4 * i),
                Convert4<TERMS>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), terms,
                                fill));
    }
    ConvertPixelRowScalar(format, dst + format.bytesPerPixel * i, src + i, count - i);
}

} // namespace

void ConvertPixelRow(const PixelFormat& format, void* dst, const uint32_t* src, int count)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (format.termCount == 3)
        ConvertRow<3>(format, out, src, count);
    else
        ConvertRow<6>(format, out, src, count);
}

#endif
