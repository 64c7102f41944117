// ConvertPixelRow with SSE2: four pixels per step through the same terms as the scalar version.
//
// With three terms (no channel wider than 8 bits: 15, 16 and 24 bits, and a 32-bit visual's
// colour), each term is one shift whose direction is fixed per format, so one instantiation per
// set of directions does a term in two instructions. 16-bit pixels are made in the top half of
// each lane, where an arithmetic shift down leaves them ready for SSE2's signed pack. Measured
// on 640 x 480 frames of RGB 565 (medians of 21 interleaved rounds, the same machine): 233 us a
// frame with a shift each way per term and a separate sign extension, 126 us this way; the
// scalar version takes 870 us. Six terms (30-bit visuals) shift both ways per term.
#if defined(__SSE2__)

#include "pixels/pixel_format.h"

#include <emmintrin.h>

namespace
{

// One term of the three-term kind: shift by `count` (left or right as the instantiation says),
// then mask.
struct ShiftTerm
{
    __m128i count, mask;
};

template <bool LEFT>
inline __m128i Shift(__m128i pixels, __m128i count)
{
    return LEFT ? _mm_sll_epi32(pixels, count) : _mm_srl_epi32(pixels, count);
}

// Bit i of LEFTS: term i shifts left.
template <int LEFTS>
inline __m128i Convert4(__m128i rgb, const ShiftTerm* terms, __m128i fill)
{
    const __m128i red = _mm_and_si128(Shift<(LEFTS & 1) != 0>(rgb, terms[0].count), terms[0].mask);
    const __m128i green =
        _mm_and_si128(Shift<(LEFTS & 2) != 0>(rgb, terms[1].count), terms[1].mask);
    const __m128i blue = _mm_and_si128(Shift<(LEFTS & 4) != 0>(rgb, terms[2].count), terms[2].mask);
    return _mm_or_si128(_mm_or_si128(red, green), _mm_or_si128(blue, fill));
}

// `terms` and `fill` are placed for the pixel size: in the top half of each lane for 16 bits.
template <int LEFTS>
void ConvertRowOfThree(const PixelFormat& format, const ShiftTerm* terms, __m128i fill,
                       uint8_t* dst, const uint32_t* src, int count)
{
    int i = 0;
    if (format.bytesPerPixel == 2)
    {
        for (; i + 8 <= count; i += 8)
        {
            const __m128i a = Convert4<LEFTS>(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), terms, fill);
            const __m128i b = Convert4<LEFTS>(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4)), terms, fill);
            // Shifted down with the sign, each value fits the signed pack unchanged.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                             _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
        }
    }
    else
    {
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(dst + 4 * i),
                Convert4<LEFTS>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), terms,
                                fill));
    }
    ConvertPixelRowScalar(format, dst + format.bytesPerPixel * i, src + i, count - i);
}

using RowOfThree = void (*)(const PixelFormat&, const ShiftTerm*, __m128i, uint8_t*,
                            const uint32_t*, int);
const RowOfThree ROWS_OF_THREE[8] = {
    ConvertRowOfThree<0>, ConvertRowOfThree<1>, ConvertRowOfThree<2>, ConvertRowOfThree<3>,
    ConvertRowOfThree<4>, ConvertRowOfThree<5>, ConvertRowOfThree<6>, ConvertRowOfThree<7>,
};

void ConvertThree(const PixelFormat& format, uint8_t* dst, const uint32_t* src, int count)
{
    // 16-bit pixels are built 16 bits up.
    const int lift = format.bytesPerPixel == 2 ? 16 : 0;
    ShiftTerm terms[3];
    int lefts = 0;
    for (int i = 0; i < 3; ++i)
    {
        const PixelTerm& term = format.terms[i];
        const int shift = lift + term.left - term.right;
        if (shift >= 0)
            lefts |= 1 << i;
        terms[i].count = _mm_cvtsi32_si128(shift >= 0 ? shift : -shift);
        terms[i].mask = _mm_set1_epi32(static_cast<int>(term.mask << lift));
    }
    const __m128i fill = _mm_set1_epi32(static_cast<int>(format.fill << lift));
    ROWS_OF_THREE[lefts](format, terms, fill, dst, src, count);
}

// Six terms: each shifts right, then left (one of the two by 0), then masks.
void ConvertSix(const PixelFormat& format, uint8_t* dst, const uint32_t* src, int count)
{
    __m128i right[6], left[6], mask[6];
    for (int i = 0; i < 6; ++i)
    {
        right[i] = _mm_cvtsi32_si128(format.terms[i].right);
        left[i] = _mm_cvtsi32_si128(format.terms[i].left);
        mask[i] = _mm_set1_epi32(static_cast<int>(format.terms[i].mask));
    }
    const __m128i fill = _mm_set1_epi32(static_cast<int>(format.fill));
    int i = 0;
    if (format.bytesPerPixel == 4)
    {
        for (; i + 4 <= count; i += 4)
        {
            const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            __m128i pixel = fill;
            for (int t = 0; t < 6; ++t)
                pixel = _mm_or_si128(
                    pixel,
                    _mm_and_si128(_mm_sll_epi32(_mm_srl_epi32(rgb, right[t]), left[t]), mask[t]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), pixel);
        }
    }
    ConvertPixelRowScalar(format, dst + format.bytesPerPixel * i, src + i, count - i);
}

} // namespace

void ConvertPixelRow(const PixelFormat& format, void* dst, const uint32_t* src, int count)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (format.termCount == 3)
        ConvertThree(format, out, src, count);
    else
        ConvertSix(format, out, src, count);
}

#endif
