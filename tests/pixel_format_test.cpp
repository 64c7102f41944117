// Pixel formats of TrueColor visuals: which masks are accepted, what one pixel becomes in each
// format and back, and the vector conversion against the scalar one over odd lengths and offsets.
#include "pixels/pixel_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

struct FormatCase
{
    const char* name;
    int depth, bitsPerPixel;
    uint32_t red, green, blue;
};

// The layouts servers offer: the usual ones, their BGR mirrors, and a 32-bit visual with alpha.
const FormatCase FORMATS[] = {
    {"rgb565", 16, 16, 0xF800, 0x07E0, 0x001F},
    {"rgb555", 15, 16, 0x7C00, 0x03E0, 0x001F},
    {"bgr565", 16, 16, 0x001F, 0x07E0, 0xF800},
    {"xrgb8888", 24, 32, 0xFF0000, 0x00FF00, 0x0000FF},
    {"xbgr8888", 24, 32, 0x0000FF, 0x00FF00, 0xFF0000},
    {"argb8888", 32, 32, 0xFF0000, 0x00FF00, 0x0000FF},
    {"xrgb2101010", 30, 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
    {"xbgr2101010", 30, 32, 0x000003FF, 0x000FFC00, 0x3FF00000},
};

PixelFormat Make(const FormatCase& c)
{
    PixelFormat format;
    EXPECT_TRUE(PixelFormatFromMasks(c.depth, c.bitsPerPixel, c.red, c.green, c.blue, &format))
        << c.name;
    return format;
}

const FormatCase& Named(const char* name)
{
    for (const FormatCase& c : FORMATS)
        if (std::strcmp(c.name, name) == 0)
            return c;
    ADD_FAILURE() << "no format " << name;
    return FORMATS[0];
}

TEST(PixelFormat, RefusesWhatNoTrueColorVisualCanBe)
{
    const struct
    {
        const char* why;
        int depth, bitsPerPixel;
        uint32_t red, green, blue;
    } cases[] = {
        {"24 bits per pixel", 24, 24, 0xFF0000, 0x00FF00, 0x0000FF},
        {"8 bits per pixel", 8, 8, 0xE0, 0x1C, 0x03},
        {"depth above the pixel", 24, 16, 0xF800, 0x07E0, 0x001F},
        {"overlapping masks", 16, 16, 0xF800, 0x0FE0, 0x001F},
        {"a mask in two runs", 16, 16, 0xF00F, 0x07E0, 0x0010},
        {"an empty mask", 16, 16, 0xF800, 0x07E0, 0},
        {"a mask outside the depth", 15, 16, 0xF800, 0x03E0, 0x001F},
        {"a channel of 17 bits", 32, 32, 0xFFFF8000, 0x7F00, 0xFF},
        {"no depth", 0, 32, 0xFF0000, 0x00FF00, 0x0000FF},
    };
    for (const auto& c : cases)
    {
        PixelFormat format;
        EXPECT_FALSE(PixelFormatFromMasks(c.depth, c.bitsPerPixel, c.red, c.green, c.blue, &format))
            << c.why;
    }
}

TEST(PixelFormat, OnlyXrgbIsCopiedAsItIs)
{
    for (const FormatCase& c : FORMATS)
        EXPECT_EQ(PixelFormatIsXrgb(Make(c)), std::strcmp(c.name, "xrgb8888") == 0) << c.name;
}

// Narrow channels keep their top bits; wide ones repeat their top bits below the byte, so white
// stays all ones. The alpha of a 32-bit visual is opaque.
TEST(PixelFormat, OnePixelInEachFormat)
{
    const struct
    {
        const char* format;
        uint32_t rgb, pixel;
    } cases[] = {
        {"rgb565", 0x00FF8040, 0xFC08},          {"rgb565", 0x00FFFFFF, 0xFFFF},
        {"rgb565", 0x00070307, 0x0000}, // below the lowest step of each channel
        {"rgb565", 0xFF000000, 0x0000}, // the unused top byte reaches nothing
        {"rgb555", 0x00FF8040, 0x7E08},          {"rgb555", 0x00FFFFFF, 0x7FFF},
        {"bgr565", 0x00FF8040, 0x441F},          {"xrgb8888", 0x00123456, 0x00123456},
        {"xbgr8888", 0x00123456, 0x00563412},    {"argb8888", 0x00123456, 0xFF123456},
        {"argb8888", 0x00000000, 0xFF000000},    {"xrgb2101010", 0x00FF8040, 0x3FF80901},
        {"xrgb2101010", 0x00FFFFFF, 0x3FFFFFFF}, {"xrgb2101010", 0x00000000, 0x00000000},
        {"xbgr2101010", 0x00FF8040, 0x10180BFF},
    };
    for (const auto& c : cases)
    {
        const PixelFormat format = Make(Named(c.format));
        EXPECT_EQ(PixelFromRgb(format, c.rgb), c.pixel) << c.format << " 0x" << std::hex << c.rgb;
        uint8_t row[4] = {};
        ConvertPixelRowScalar(format, row, &c.rgb, 1);
        uint32_t converted = 0;
        std::memcpy(&converted, row, format.bytesPerPixel);
        EXPECT_EQ(converted, c.pixel) << c.format << " row of 1";
    }
}

TEST(PixelFormat, ReadingBackRepeatsNarrowChannels)
{
    const struct
    {
        const char* format;
        uint32_t pixel, rgb;
    } cases[] = {
        {"rgb565", 0xFC08, 0x00FF8242},       {"rgb565", 0xFFFF, 0x00FFFFFF},
        {"rgb555", 0x7E08, 0x00FF8442},       {"bgr565", 0x441F, 0x00FF8242},
        {"argb8888", 0x7F123456, 0x00123456}, {"xrgb2101010", 0x3FF80901, 0x00FF8040},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RgbFromPixel(Make(Named(c.format)), c.pixel), c.rgb)
            << c.format << " 0x" << std::hex << c.pixel;
}

// Every 16-bit pixel survives the way to 0x00RRGGBB and back; every colour a 30-bit visual gets
// from us comes back as it was.
TEST(PixelFormat, RoundTrips)
{
    for (const char* name : {"rgb565", "rgb555", "bgr565"})
    {
        const FormatCase& c = Named(name);
        const PixelFormat format = Make(c);
        const uint32_t used = c.red | c.green | c.blue;
        int bad = 0;
        for (uint32_t pixel = 0; pixel <= 0xFFFF; ++pixel)
            if ((pixel & ~used) == 0 && PixelFromRgb(format, RgbFromPixel(format, pixel)) != pixel)
                ++bad;
        EXPECT_EQ(bad, 0) << name;
    }
    for (const char* name : {"xrgb2101010", "xbgr2101010", "argb8888", "xbgr8888"})
    {
        const PixelFormat format = Make(Named(name));
        std::mt19937 random(30);
        int bad = 0;
        for (int i = 0; i < 100000; ++i)
        {
            const uint32_t rgb = random() & 0x00FFFFFF;
            if (RgbFromPixel(format, PixelFromRgb(format, rgb)) != rgb)
                ++bad;
        }
        EXPECT_EQ(bad, 0) << name;
    }
}

// The build's conversion (vector where the target has it) equals the scalar one for every format,
// on rows of every length around the vector steps, at every byte offset, and writes nothing past
// the row.
TEST(PixelFormat, RowConversionMatchesScalarAtAnyLengthAndOffset)
{
    std::mt19937 random(11);
    std::vector<uint32_t> source(64);
    for (uint32_t& pixel : source)
        pixel = random();
    for (const FormatCase& c : FORMATS)
    {
        const PixelFormat format = Make(c);
        const int size = format.bytesPerPixel;
        for (int count = 0; count <= 37; ++count)
            for (int offset = 0; offset < 4; ++offset)
            {
                std::vector<uint8_t> want(64 * 4 + 8, 0xAB), got(64 * 4 + 8, 0xAB);
                ConvertPixelRowScalar(format, want.data() + offset, source.data() + 1, count);
                ConvertPixelRow(format, got.data() + offset, source.data() + 1, count);
                ASSERT_EQ(want, got) << c.name << " count " << count << " offset " << offset;
                for (size_t i = 0; i < got.size(); ++i)
                {
                    const bool inRow = i >= static_cast<size_t>(offset) &&
                                       i < static_cast<size_t>(offset + count * size);
                    if (!inRow)
                    {
                        ASSERT_EQ(got[i], 0xAB) << c.name << " wrote byte " << i;
                    }
                }
                for (int i = 0; i < count; ++i)
                {
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, got.data() + offset + i * size, size);
                    ASSERT_EQ(pixel, PixelFromRgb(format, source[1 + i])) << c.name;
                }
            }
    }
}

} // namespace
