// ConvertPixelRow with SSE2: four pixels per step through the same terms as the scalar version.
//
// Each term is one shift whose direction is fixed per format, so one instantiation per set of
// directions (and with or without channels wider than 8 bits to repeat) does a term in two
// instructions. 16-bit pixels are made in the top half of each lane, where an arithmetic shift
// down leaves them ready for SSE2's signed pack. Measured on 640 x 480 frames (medians of 21
// interleaved rounds, the same machine), RGB 565: 233 us a frame with a shift each way per term
// and a separate sign extension, 126 us this way, 870 us one pixel at a time; 30-bit: 415 us with
// a second term per wide channel, 154 us with the repeat taken from the first.
#if defined(__SSE2__)

#include "pixels/pixel_format.h"

#include <emmintrin.h>

namespace
{

// One term: shift by `count` (left or right as the instantiation says), then mask.
struct ShiftTerm
{
    __m128i count, mask;
};

// What a row's conversion needs, placed for the pixel size: 16 bits up for 16-bit pixels.
struct VectorFormat
{
    ShiftTerm terms[3];
    __m128i repeat, fill;
};

template <bool LEFT>
inline __m128i Shift(__m128i pixels, __m128i count)
{
    return LEFT ? _mm_sll_epi32(pixels, count) : _mm_srl_epi32(pixels, count);
}

// Bit i of LEFTS: term i shifts left. REPEAT: some channel is wider than 8 bits.
template <int LEFTS, bool REPEAT>
inline __m128i Convert4(__m128i rgb, const VectorFormat& f)
{
    const __m128i red =
        _mm_and_si128(Shift<(LEFTS & 1) != 0>(rgb, f.terms[0].count), f.terms[0].mask);
    const __m128i green =
        _mm_and_si128(Shift<(LEFTS & 2) != 0>(rgb, f.terms[1].count), f.terms[1].mask);
    const __m128i blue =
        _mm_and_si128(Shift<(LEFTS & 4) != 0>(rgb, f.terms[2].count), f.terms[2].mask);
    __m128i value = _mm_or_si128(_mm_or_si128(red, green), blue);
    if (REPEAT)
        value = _mm_or_si128(value, _mm_and_si128(_mm_srli_epi32(value, 8), f.repeat));
    return _mm_or_si128(value, f.fill);
}

template <int LEFTS, bool REPEAT>
void ConvertRow(const PixelFormat& format, const VectorFormat& f, uint8_t* dst, const uint32_t* src,
                int count)
{
    int i = 0;
    if (format.bytesPerPixel == 2)
    {
        for (; i + 8 <= count; i += 8)
        {
            const __m128i a = Convert4<LEFTS, REPEAT>(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), f);
            const __m128i b = Convert4<LEFTS, REPEAT>(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4)), f);
            // Shifted down with the sign, each value fits the signed pack unchanged.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                             _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
        }
    }
    else
    {
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                             Convert4<LEFTS, REPEAT>(
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), f));
    }
    ConvertPixelRowScalar(format, dst + format.bytesPerPixel * i, src + i, count - i);
}

using Row = void (*)(const PixelFormat&, const VectorFormat&, uint8_t*, const uint32_t*, int);
const Row ROWS[2][8] = {
    {ConvertRow<0, false>, ConvertRow<1, false>, ConvertRow<2, false>, ConvertRow<3, false>,
     ConvertRow<4, false>, ConvertRow<5, false>, ConvertRow<6, false>, ConvertRow<7, false>},
    {ConvertRow<0, true>, ConvertRow<1, true>, ConvertRow<2, true>, ConvertRow<3, true>,
     ConvertRow<4, true>, ConvertRow<5, true>, ConvertRow<6, true>, ConvertRow<7, true>},
};

} // namespace

void ConvertPixelRow(const PixelFormat& format, void* dst, const uint32_t* src, int count)
{
    const int lift = format.bytesPerPixel == 2 ? 16 : 0;
    VectorFormat f;
    int lefts = 0;
    for (int i = 0; i < 3; ++i)
    {
        const PixelTerm& term = format.terms[i];
        const int shift = lift + term.left - term.right;
        if (shift >= 0)
            lefts |= 1 << i;
        f.terms[i].count = _mm_cvtsi32_si128(shift >= 0 ? shift : -shift);
        f.terms[i].mask = _mm_set1_epi32(static_cast<int>(term.mask << lift));
    }
    f.repeat = _mm_set1_epi32(static_cast<int>(format.repeat << lift));
    f.fill = _mm_set1_epi32(static_cast<int>(format.fill << lift));
    ROWS[format.repeat != 0][lefts](format, f, static_cast<uint8_t*>(dst), src, count);
}

#endif
