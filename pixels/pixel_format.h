// The pixel layouts of TrueColor visuals, and the conversion of the program's 0x00RRGGBB pixels
// into them (and back, to read a window). No display library here: the X11 backend derives a
// PixelFormat from its visual's masks and converts each row on its way into the server's image.
#pragma once

#include <cstddef>
#include <cstdint>

// One term of a conversion: `((pixel >> right) << left) & mask`.
struct PixelTerm
{
    int right;
    int left;
    uint32_t mask;
};

// How a visual stores red, green and blue, and how a 0x00RRGGBB pixel gets there. A channel of n
// bits takes the top n bits of its 8-bit value when n <= 8, and the value followed by its own top
// n - 8 bits when n > 8 (so 0xFF becomes all ones and 0x00 all zeros at every width).
//
// A pixel is made in two steps: `value` = the three terms (each puts the top min(n, 8) bits of a
// channel's byte at the top of its place), then `value | ((value >> 8) & repeat) | fill`. For a
// channel wider than 8 bits, its byte sits at the top of its n bits, so 8 bits further down are
// exactly its own top n - 8 bits, at the bottom of its place; no other channel's bits can arrive
// there, since the 8 bits above that place belong to the same channel.
struct PixelFormat
{
    int bytesPerPixel;       // 2 or 4
    uint32_t channelMask[3]; // red, green, blue
    int channelBits[3];
    int channelShift[3]; // the lowest bit of each channel
    uint32_t fill;       // bits set in every pixel: the depth's bits outside the channels (alpha)
    uint32_t repeat;     // the low n - 8 bits of each channel wider than 8 bits
    PixelTerm terms[3];  // red, green, blue
};

// Derives the format of a TrueColor visual from its depth, bits per pixel and channel masks.
// False unless the pixel has 16 or 32 bits, the depth fits in it, and each mask is one run of at
// most 16 bits inside the depth, not overlapping the others.
bool PixelFormatFromMasks(int depth, int bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue,
                          PixelFormat* format);

// True when the format is 0x00RRGGBB in 32 bits, so rows can be copied as they are.
bool PixelFormatIsXrgb(const PixelFormat& format);

// The visual's pixel for one 0x00RRGGBB pixel (the top byte is ignored).
uint32_t PixelFromRgb(const PixelFormat& format, uint32_t rgb);

// The 0x00RRGGBB pixel for one of the visual's pixels: channels narrower than 8 bits repeat their
// bits to fill 8, wider ones keep their top 8.
uint32_t RgbFromPixel(const PixelFormat& format, uint32_t pixel);

// Converts `count` 0x00RRGGBB pixels from `src` into the format's pixels at `dst` (count x
// bytesPerPixel bytes; neither pointer needs more than byte alignment). The build's fastest
// version for its instruction set.
void ConvertPixelRow(const PixelFormat& format, void* dst, const uint32_t* src, int count);

// Converts a block of `rows` rows of `width` 0x00RRGGBB pixels; `dst` and `src` point at the
// first row of each block, the strides are the byte step to the next row (negative for bottom-up
// storage), and the source rows are 4-byte aligned.
void ConvertPixelRows(const PixelFormat& format, uint8_t* dst, ptrdiff_t dstStride,
                      const uint8_t* src, ptrdiff_t srcStride, int width, int rows);

// The same, one pixel at a time: the reference for the vector versions.
void ConvertPixelRowScalar(const PixelFormat& format, void* dst, const uint32_t* src, int count);
