#include "pixels/pixel_format.h"

#include <cstring>

namespace
{

// Where each channel's 8 bits sit in a 0x00RRGGBB pixel.
const int RGB_SHIFT[3] = {16, 8, 0};

// True when `mask` is one run of set bits; sets its lowest bit and width.
bool SplitMask(uint32_t mask, int* shift, int* bits)
{
    if (mask == 0)
        return false;
    int low = 0;
    while (!(mask & (1u << low)))
        ++low;
    const uint32_t run = mask >> low;
    if ((run & (run + 1)) != 0) // not of the form 0...01...1
        return false;
    int width = 0;
    while (width < 32 && (run >> width) & 1u)
        ++width;
    *shift = low;
    *bits = width;
    return true;
}

// The term that moves `source` (a bit position in the 0x00RRGGBB pixel) to `target`.
PixelTerm MakeTerm(int source, int target, uint32_t mask)
{
    PixelTerm term = {0, 0, mask};
    if (target >= source)
        term.left = target - source;
    else
        term.right = source - target;
    return term;
}

// Each term moves the bits of one channel's byte into that channel's mask, so the top byte of
// `rgb` never reaches a channel and needs no masking off.
inline uint32_t ApplyTerms(const PixelFormat& format, uint32_t rgb)
{
    uint32_t value = 0;
    for (const PixelTerm& term : format.terms)
        value |= ((rgb >> term.right) << term.left) & term.mask;
    return value | ((value >> 8) & format.repeat) | format.fill;
}

} // namespace

bool PixelFormatFromMasks(int depth, int bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue,
                          PixelFormat* format)
{
    if ((bitsPerPixel != 16 && bitsPerPixel != 32) || depth <= 0 || depth > bitsPerPixel)
        return false;
    const uint32_t depthBits = depth == 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
    const uint32_t masks[3] = {red, green, blue};
    if ((red & green) || (red & blue) || (green & blue) || ((red | green | blue) & ~depthBits))
        return false;

    PixelFormat out = {};
    out.bytesPerPixel = bitsPerPixel / 8;
    out.fill = depthBits & ~(red | green | blue);
    for (int c = 0; c < 3; ++c)
    {
        int shift = 0, bits = 0;
        if (!SplitMask(masks[c], &shift, &bits) || bits > 16)
            return false;
        out.channelMask[c] = masks[c];
        out.channelShift[c] = shift;
        out.channelBits[c] = bits;
    }
    // The top min(bits, 8) bits of each channel come from the top of its byte.
    for (int c = 0; c < 3; ++c)
    {
        const int bits = out.channelBits[c], shift = out.channelShift[c];
        const int taken = bits < 8 ? bits : 8;
        const uint32_t top = ((1u << taken) - 1) << (shift + bits - taken);
        out.terms[c] = MakeTerm(RGB_SHIFT[c] + 8 - taken, shift + bits - taken, top);
    }
    // A channel wider than 8 bits repeats the top bits of its byte below the byte.
    for (int c = 0; c < 3; ++c)
        if (out.channelBits[c] > 8)
            out.repeat |= ((1u << (out.channelBits[c] - 8)) - 1) << out.channelShift[c];
    *format = out;
    return true;
}

bool PixelFormatIsXrgb(const PixelFormat& format)
{
    return format.bytesPerPixel == 4 && format.fill == 0 && format.channelMask[0] == 0xFF0000 &&
           format.channelMask[1] == 0x00FF00 && format.channelMask[2] == 0x0000FF;
}

uint32_t PixelFromRgb(const PixelFormat& format, uint32_t rgb)
{
    return ApplyTerms(format, rgb);
}

uint32_t RgbFromPixel(const PixelFormat& format, uint32_t pixel)
{
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c)
    {
        const int bits = format.channelBits[c];
        const uint32_t value = (pixel & format.channelMask[c]) >> format.channelShift[c];
        uint32_t byte;
        if (bits >= 8)
            byte = value >> (bits - 8);
        else
        {
            // Repeats the bits from the top down: 5 bits abcde become abcdeabc.
            byte = 0;
            for (int filled = 0; filled < 8; filled += bits)
                byte |= (value << (8 - bits)) >> filled;
            byte &= 0xFF;
        }
        rgb |= byte << RGB_SHIFT[c];
    }
    return rgb;
}

void ConvertPixelRowScalar(const PixelFormat& format, void* dst, const uint32_t* src, int count)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (format.bytesPerPixel == 2)
    {
        for (int i = 0; i < count; ++i)
        {
            const uint16_t pixel = static_cast<uint16_t>(ApplyTerms(format, src[i]));
            std::memcpy(out + 2 * i, &pixel, 2);
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const uint32_t pixel = ApplyTerms(format, src[i]);
            std::memcpy(out + 4 * i, &pixel, 4);
        }
    }
}

void ConvertPixelRows(const PixelFormat& format, uint8_t* dst, ptrdiff_t dstStride,
                      const uint8_t* src, ptrdiff_t srcStride, int width, int rows)
{
    for (int row = 0; row < rows; ++row, dst += dstStride, src += srcStride)
        ConvertPixelRow(format, dst, reinterpret_cast<const uint32_t*>(src), width);
}

#if !defined(__SSE2__)
void ConvertPixelRow(const PixelFormat& format, void* dst, const uint32_t* src, int count)
{
    ConvertPixelRowScalar(format, dst, src, count);
}
#endif
