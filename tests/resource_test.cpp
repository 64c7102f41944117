// The "IDB_BACK" bitmap as committed, the layer's reader of outside bitmaps, LoadImageA on the
// compiled-in resource, and LoadScaledBitmap's enlargement of it.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/source_file.h"
#include "surface/loader.h"
#include "surface/surface.h"

#ifndef _WIN32
#include "platform/gdi/bitmap_reader.h"
#include "platform/testing.h"
#include "platform/user/resources.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// Width and height of the tile in pixels. At 8 bits it is also the row size in bytes, as 16 is a
// multiple of 4 and needs no padding.
constexpr int TILE = 16;
constexpr size_t FILE_HEADER_BYTES = 14;
constexpr size_t INFO_HEADER_BYTES = 40;
constexpr size_t PALETTE_BYTES = 256 * 4;
constexpr size_t PIXEL_OFFSET = FILE_HEADER_BYTES + INFO_HEADER_BYTES + PALETTE_BYTES; // 1078

// Copies the bytes because fields such as bfSize at offset 2 are not aligned for a direct read.
// The file's little-endian value comes out right on a little-endian host. There is no bounds
// check, so callers check the size first.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

uint16_t U16(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// resources/back.bmp as committed, read straight from the source tree.
class BackFile
{
public:
    // Reads the file anew for each object; BW_SOURCE_DIR has to be a string literal defined by the
    // build.
    BackFile() : m_bytes(ReadSourceFile(std::string(BW_SOURCE_DIR) + "/resources/back.bmp")) {}

    // True for exactly 1078 + 256 = 1334 bytes. IndexAt and ColorOf index without checks, so tests
    // assert this before calling them.
    bool Complete() const { return m_bytes.size() == PIXEL_OFFSET + TILE * TILE; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    // The palette index at (x, y) counted from the top-left; rows are stored bottom-up.
    int IndexAt(int x, int y) const
    {
        // The top-left pixel (0, 0) lies in the last stored row, at 1078 + 15 * 16 = 1318; the
        // bottom-left one (0, 15) is at 1078.
        return m_bytes[PIXEL_OFFSET + static_cast<size_t>(TILE - 1 - y) * TILE + x];
    }
    // Palette entry `index` as a pixel, 0x00RRGGBB.
    uint32_t ColorOf(int index) const
    {
        // An entry is stored as blue, green, red and a fourth byte, which is left out of the
        // result. Bytes 2E C7 73 give 0x73C72E.
        const uint8_t* entry = &m_bytes[FILE_HEADER_BYTES + INFO_HEADER_BYTES + index * 4];
        return (uint32_t{entry[2]} << 16) | (uint32_t{entry[1]} << 8) | entry[0];
    }
    // What an RT_BITMAP resource holds: the file without its BITMAPFILEHEADER.
    std::vector<uint8_t> PackedDib() const
    {
        // The iterator arithmetic needs at least 14 bytes in the file; a shorter one would put the
        // start past the end.
        return std::vector<uint8_t>(m_bytes.begin() + FILE_HEADER_BYTES, m_bytes.end());
    }

private:
    std::vector<uint8_t> m_bytes;
};

// ---------------------------------------------------------------------------------------------
// The committed file.

TEST(BackBitmapFile, HeadersHoldTheTileFormat)
{
    BackFile back;
    // Has to be an ASSERT: the reads below would run off the end of a short file.
    ASSERT_TRUE(back.Complete()) << "resources/back.bmp missing or not 1334 bytes: "
                                 << back.Bytes().size();
    const std::vector<uint8_t>& b = back.Bytes();
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());      // bfSize
    EXPECT_EQ(U32(b, 10), PIXEL_OFFSET); // bfOffBits

    // One header field to check; `bytes` selects the 16-bit or the 32-bit reader, as biPlanes and
    // biBitCount are only two bytes wide.
    struct Field
    {
        const char* name;
        size_t offset; // within BITMAPINFOHEADER
        int bytes;
        uint32_t expected;
    };
    const Field fields[] = {
        {"biSize", 0, 4, 40},           {"biWidth", 4, 4, 16},
        {"biHeight", 8, 4, 16},         {"biPlanes", 12, 2, 1},
        {"biBitCount", 14, 2, 8},       {"biCompression", 16, 4, BI_RGB},
        {"biSizeImage", 20, 4, 256},    {"biXPelsPerMeter", 24, 4, 0},
        {"biYPelsPerMeter", 28, 4, 0},  {"biClrUsed", 32, 4, 256},
        {"biClrImportant", 36, 4, 256},
    };
    for (const Field& field : fields)
    {
        // Field offsets count from the info header, so the 14 bytes of the file header are added:
        // biWidth is at 14 + 4 = 18.
        const size_t at = FILE_HEADER_BYTES + field.offset;
        const uint32_t value = field.bytes == 2 ? U16(b, at) : U32(b, at);
        EXPECT_EQ(value, field.expected) << field.name;
    }
}

TEST(BackBitmapFile, PaletteHoldsTheFourGreensAndZeroFourthBytes)
{
    BackFile back;
    ASSERT_TRUE(back.Complete());
    struct Green
    {
        int index;
        uint32_t rgb;
    };
    const Green greens[] = {
        {90, 0x73C72E},  // 115, 199, 46
        {96, 0x6FBB1E},  // 111, 187, 30
        {101, 0x89CF2E}, // 137, 207, 46
        {104, 0x83C71E}, // 131, 199, 30
    };
    for (const Green& green : greens)
        EXPECT_EQ(back.ColorOf(green.index), green.rgb) << "index " << green.index;
    // Looks at the raw bytes because ColorOf drops the fourth one.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(back.Bytes()[FILE_HEADER_BYTES + INFO_HEADER_BYTES + i * 4 + 3], 0)
            << "entry " << i;
}

TEST(BackBitmapFile, PixelsScatterExactlyTheFourGreens)
{
    BackFile back;
    ASSERT_TRUE(back.Complete());
    std::map<int, int> uses;
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x)
            ++uses[back.IndexAt(x, y)];
    const std::map<int, int>::size_type four = 4;
    // Four distinct indices here, together with the presence of each listed index below, rule out
    // a fifth colour.
    ASSERT_EQ(uses.size(), four);
    for (int index : {90, 96, 101, 104})
    {
        // Checked before uses[index] is read, since operator[] would insert a zero entry for an
        // absent index.
        ASSERT_EQ(uses.count(index), 1u) << "index " << index << " unused";
        // 16 of the 256 pixels, one in sixteen, is the least each green may cover.
        EXPECT_GE(uses[index], 16) << "index " << index << " used too rarely to read as texture";
    }

    // Irregular: no green three times along a row or a column, none filling a 2 x 2 square.
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x)
        {
            const int v = back.IndexAt(x, y);
            // Looks back from the current pixel, so a run is reported at its last pixel. The x >=
            // 2 test comes first to keep IndexAt from being called with a negative column.
            const bool rowRun =
                x >= 2 && back.IndexAt(x - 1, y) == v && back.IndexAt(x - 2, y) == v;
            const bool columnRun =
                y >= 2 && back.IndexAt(x, y - 1) == v && back.IndexAt(x, y - 2) == v;
            // The current pixel is the lower right corner of the square, hence the guards on both
            // x and y.
            const bool block = x >= 1 && y >= 1 && back.IndexAt(x - 1, y) == v &&
                               back.IndexAt(x, y - 1) == v && back.IndexAt(x - 1, y - 1) == v;
            EXPECT_FALSE(rowRun) << "row run ending at " << x << "," << y;
            EXPECT_FALSE(columnRun) << "column run ending at " << x << "," << y;
            EXPECT_FALSE(block) << "block ending at " << x << "," << y;
        }
}

// ---------------------------------------------------------------------------------------------
// The layer's reader of packed DIBs.

#ifdef _WIN32
constexpr const char* READER_SKIP = "the bitmap reader is the native layer's; Windows reads "
                                    "resource bitmaps itself";
#endif

#ifndef _WIN32

// Offsets of BITMAPINFOHEADER's fields.
enum HeaderField : size_t
{
    // These offsets count from the start of a packed DIB, which begins with this header, so no
    // file header size is added to them.
    BI_SIZE = 0,
    BI_WIDTH = 4,
    BI_HEIGHT = 8,
    BI_PLANES = 12,
    BI_BIT_COUNT = 14,
    BI_COMPRESSION = 16,
    BI_SIZE_IMAGE = 20,
    BI_CLR_USED = 32,
    BI_CLR_IMPORTANT = 36,
};

// Overwrites four bytes in place and does not grow the vector; the caller makes sure that offset +
// 4 is within it.
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// A well-formed packed DIB: `colors` palette entries (0 = none, or 256 for 8 bits), then rows
// whose pixel bytes count up modulo the palette size, padding bytes 0.
std::vector<uint8_t> MakeDib(int width, int height, int bitCount, uint32_t colors,
                             uint32_t headerSize = 40)
{
    // A count of 0 at 8 bits stands for a full table of 256 entries, while at 32 bits it means no
    // table at all.
    const uint32_t stored = colors == 0 && bitCount == 8 ? 256 : colors;
    // Rows are padded to whole 32-bit units. Width 3 at 8 bits gives (24 + 31) / 32 = 1 unit, so 4
    // bytes; width 5 gives 71 / 32 = 2 units, so 8 bytes.
    const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
    // A negative height marks top-down rows; the amount of pixel data depends on its magnitude
    // alone.
    const size_t rows = static_cast<size_t>(height < 0 ? -height : height);
    // The zero fill supplies the header fields not set below, among them biCompression, where 0 is
    // BI_RGB, and also the padding bytes.
    std::vector<uint8_t> bytes(headerSize + stored * 4 + stride * rows, 0);
    Put32(bytes, BI_SIZE, headerSize);
    Put32(bytes, BI_WIDTH, static_cast<uint32_t>(width));
    Put32(bytes, BI_HEIGHT, static_cast<uint32_t>(height));
    Put16(bytes, BI_PLANES, 1);
    Put16(bytes, BI_BIT_COUNT, static_cast<uint16_t>(bitCount));
    Put32(bytes, BI_SIZE_IMAGE, static_cast<uint32_t>(stride * rows));
    // Writes the count as passed, not `stored`: an 8-bit DIB made with 0 keeps 0 in its header
    // although 256 entries follow.
    Put32(bytes, BI_CLR_USED, colors);
    Put32(bytes, BI_CLR_IMPORTANT, colors);
    for (uint32_t i = 0; i < stored; ++i)
    {
        // Blue counts up and green counts down, so no two entries of the table are alike.
        bytes[headerSize + i * 4] = static_cast<uint8_t>(i);
        bytes[headerSize + i * 4 + 1] = static_cast<uint8_t>(255 - i);
    }
    uint8_t* pixels = bytes.data() + headerSize + stored * 4;
    const size_t pixelBytes = static_cast<size_t>(width) * bitCount / 8;
    // Fills the pixel bytes and leaves the padding at 0. The 3 x 2 DIB with 4 colours gets rows 0,
    // 1, 2 and 3, 0, 1; the modulo keeps each index inside the palette. Pixels of 32 bits are not
    // indices and get a constant byte.
    for (size_t row = 0; row < rows; ++row)
        for (size_t i = 0; i < pixelBytes; ++i)
            pixels[row * stride + i] =
                bitCount == 8 ? static_cast<uint8_t>((row * width + i) % stored) : 0x5A;
    return bytes;
}

// 3 x 2 pixels, 8 bits, 4 colours: 40 + 16 + 2 rows of 4 bytes (3 pixels and 1 of padding).
constexpr size_t SMALL_PIXELS = 56;
std::vector<uint8_t> SmallDib()
{
    return MakeDib(3, 2, 8, 4);
}

struct BadCase
{
    std::string name;
    std::vector<uint8_t> bytes;
};

// Each case takes a DIB the reader accepts and makes a small change, so a refusal can be traced to
// that change. New cases should likewise leave the rest of the header consistent.
std::vector<BadCase> BadCases()
{
    std::vector<BadCase> cases;
    // `base` is taken by value and its default is built afresh for each call, so a change made for
    // one case does not leak into the next.
    auto add = [&](const std::string& name, auto&& change, std::vector<uint8_t> base = SmallDib())
    {
        change(base);
        cases.push_back({name, std::move(base)});
    };
    // Returns an edit to be run later by `add`. The inner lambda captures by copy because the
    // offset and value parameters are gone by then.
    auto field32 = [](size_t offset, uint32_t value)
    { return [=](std::vector<uint8_t>& b) { Put32(b, offset, value); }; };
    auto field16 = [](size_t offset, uint16_t value)
    { return [=](std::vector<uint8_t>& b) { Put16(b, offset, value); }; };
    auto truncate = [](size_t size) { return [=](std::vector<uint8_t>& b) { b.resize(size); }; };

    add("empty input", truncate(0));
    add("shorter than the header", truncate(39));
    // The header is complete but announces 4 colours and two rows, none of which follow.
    add("header alone, no palette or pixels", truncate(40));
    add("core header size 12", field32(BI_SIZE, 12));
    add("header size 0", field32(BI_SIZE, 0));
    add("header size 41", field32(BI_SIZE, 41));
    // 124 is a header size the reader accepts, as "V5 header" below shows, but this input has only
    // 64 bytes.
    add("V5 header size past the data", field32(BI_SIZE, 124));
    add("header size 0xFFFFFFFF", field32(BI_SIZE, 0xFFFFFFFF));
    add("width 0", field32(BI_WIDTH, 0));
    add("negative width", field32(BI_WIDTH, static_cast<uint32_t>(-3)));
    add("height 0", field32(BI_HEIGHT, 0));
    // INT32_MIN has no positive counterpart in 32 bits, so taking its magnitude as an int would
    // overflow.
    add("height INT32_MIN", field32(BI_HEIGHT, 0x80000000u));
    // At 8 bits per pixel the row's bit count no longer fits in 32 bits, so a stride computed in
    // that width would wrap to a small value.
    add("huge width", field32(BI_WIDTH, 0x7FFFFFFF));
    add("huge height", field32(BI_HEIGHT, 0x7FFFFFFF));
    add("huge top-down height", field32(BI_HEIGHT, static_cast<uint32_t>(-0x7FFFFFFF)));
    add("planes 0", field16(BI_PLANES, 0));
    add("planes 2", field16(BI_PLANES, 2));
    // 8 and 32 are absent from the list because these are the depths the reader accepts.
    for (uint16_t bits : {0, 1, 4, 16, 24, 33, 64, 0xFFFF})
        add("bit count " + std::to_string(bits), field16(BI_BIT_COUNT, bits));
    add("RLE8 compression", field32(BI_COMPRESSION, 1));
    add("RLE4 compression", field32(BI_COMPRESSION, 2));
    add("bit-field compression", field32(BI_COMPRESSION, 3));
    add("compression 0xFFFFFFFF", field32(BI_COMPRESSION, 0xFFFFFFFF));
    add("257 colours", field32(BI_CLR_USED, 257));
    add("0xFFFFFFFF colours", field32(BI_CLR_USED, 0xFFFFFFFF));
    // 0x40000001 * 4 is 0x100000004, which is 4 when cut to 32 bits and would pass for a table of
    // one entry.
    add("colour count whose byte size wraps 32 bits", field32(BI_CLR_USED, 0x40000001));
    // 200 entries need 800 bytes after the header, and the whole input is 64 bytes long.
    add("palette longer than the data", field32(BI_CLR_USED, 200));
    add("more important colours than colours", field32(BI_CLR_IMPORTANT, 5));
    // With 4 colours the valid indices are 0 to 3, so 4 is the first one outside.
    add("index equal to the palette size", [](std::vector<uint8_t>& b) { b[SMALL_PIXELS] = 4; });
    // Byte 56 + 4 + 2 = 62 is the third pixel of the second stored row; byte 63 after it is
    // padding. A check that stops one row or one pixel early would miss it.
    add("index 255 in the last pixel of the last row",
        [](std::vector<uint8_t>& b) { b[SMALL_PIXELS + 4 + 2] = 255; });
    add("palette of 1 and larger indices",
        [](std::vector<uint8_t>& b)
        {
            // With one entry the pixels begin at byte 44, where the former second entry starts
            // with a 1, already outside the palette. The important count is set to 0 so that it
            // does not exceed the colour count and cause the refusal instead.
            Put32(b, BI_CLR_USED, 1);
            Put32(b, BI_CLR_IMPORTANT, 0);
        });
    // The input is 64 bytes, and the one removed is padding of the last row. The reader wants that
    // row's full stride all the same.
    add("last byte missing", truncate(SMALL_PIXELS + 7));
    add("last row missing", truncate(SMALL_PIXELS + 4));
    // The two rows take 8 bytes, so 7 contradicts them. A size of 0 is accepted, as the
    // well-formed cases show.
    add("image size smaller than the rows", field32(BI_SIZE_IMAGE, 7));
    add(
        "32 bits, last byte missing", [](std::vector<uint8_t>& b) { b.pop_back(); },
        MakeDib(2, 2, 32, 0));
    add(
        "32 bits, largest dimensions",
        [](std::vector<uint8_t>& b)
        {
            // A row takes 2^33 - 4 bytes and there are 2^31 - 1 of them. The product is just below
            // 2^64, so it overflows 32-bit and signed 64-bit arithmetic.
            Put32(b, BI_WIDTH, 0x7FFFFFFF);
            Put32(b, BI_HEIGHT, 0x7FFFFFFF);
        },
        MakeDib(2, 2, 32, 0));
    // A colour count of 0 implies 1024 bytes of table, and only 1000 are left after the header.
    add("256 colours implied, table cut short", truncate(40 + 1000), MakeDib(4, 4, 8, 0));
    return cases;
}

#endif

TEST(BitmapReader, RefusesMalformedBitmaps)
{
#ifdef _WIN32
    GTEST_SKIP() << READER_SKIP;
#else
    for (const BadCase& bad : BadCases())
    {
        // Exactly the input's size on the heap, so a sanitizer build sees any read past it.
        const std::vector<uint8_t> input = bad.bytes;
        PackedDib out;
        // A fixed byte pattern makes a write to the output visible: on refusal the structure must
        // stay as it was, down to its last byte.
        std::memset(&out, 0xA5, sizeof(out));
        PackedDib untouched;
        std::memcpy(&untouched, &out, sizeof(out));
        // The empty case passes a null pointer with size 0, so the reader has to refuse that
        // without touching the data.
        EXPECT_FALSE(ReadPackedDib(input.empty() ? nullptr : input.data(), input.size(), &out))
            << bad.name;
        EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0) << bad.name << " wrote *out";
    }
#endif
}

TEST(BitmapReader, ReadsWellFormedBitmaps)
{
#ifdef _WIN32
    GTEST_SKIP() << READER_SKIP;
#else
    // Expected results for one input. `colorsAt` and `pixelsAt` are byte offsets from its start;
    // `colorsAt` is ignored when the palette is empty.
    struct GoodCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
        bool bottomUp;
        int bitCount, paletteSize;
        size_t colorsAt, pixelsAt, stride;
    };
    std::vector<uint8_t> topDown = SmallDib();
    // The reader reports the height as positive 2 and gives the direction through bottomUp
    // instead.
    Put32(topDown, BI_HEIGHT, static_cast<uint32_t>(-2));
    std::vector<uint8_t> padded = SmallDib();
    padded[SMALL_PIXELS + 3] = 200; // padding is not a pixel, so not an index
    std::vector<uint8_t> noImageSize = SmallDib();
    Put32(noImageSize, BI_SIZE_IMAGE, 0);
    std::vector<uint8_t> trailing = SmallDib();
    // Extra bytes behind the last row are allowed, unlike missing ones.
    trailing.resize(trailing.size() + 9, 0xEE);
    // A table may accompany 32-bit pixels too: its 16 entries take 64 bytes, which moves the
    // pixels from 40 to 104.
    std::vector<uint8_t> withTable32 = MakeDib(2, 3, 32, 16);
    const GoodCase cases[] = {
        {"8 bits, 4 colours, padded rows", SmallDib(), 3, 2, true, 8, 4, 40, SMALL_PIXELS, 4},
        {"top-down rows", topDown, 3, 2, false, 8, 4, 40, SMALL_PIXELS, 4},
        {"padding byte past the palette", padded, 3, 2, true, 8, 4, 40, SMALL_PIXELS, 4},
        {"image size 0", noImageSize, 3, 2, true, 8, 4, 40, SMALL_PIXELS, 4},
        {"bytes after the image", trailing, 3, 2, true, 8, 4, 40, SMALL_PIXELS, 4},
        {"colour count 0 means 256", MakeDib(5, 1, 8, 0), 5, 1, true, 8, 256, 40, 1064, 8},
        {"V5 header", MakeDib(4, 2, 8, 2, 124), 4, 2, true, 8, 2, 124, 132, 4},
        {"32 bits, no table", MakeDib(3, 2, 32, 0), 3, 2, true, 32, 0, 0, 40, 12},
        {"32 bits with a table", withTable32, 2, 3, true, 32, 16, 40, 104, 8},
        {"the committed tile", BackFile().PackedDib(), 16, 16, true, 8, 256, 40, 1064, 16},
    };
    for (const GoodCase& good : cases)
    {
        // The reader's result points into this buffer, as the pointer checks below show, so the
        // buffer has to outlive `dib`.
        const std::vector<uint8_t> input = good.bytes;
        PackedDib dib = {};
        ASSERT_TRUE(ReadPackedDib(input.data(), input.size(), &dib)) << good.name;
        EXPECT_EQ(dib.width, good.width) << good.name;
        EXPECT_EQ(dib.height, good.height) << good.name;
        EXPECT_EQ(dib.bottomUp, good.bottomUp) << good.name;
        EXPECT_EQ(dib.bitCount, good.bitCount) << good.name;
        EXPECT_EQ(dib.paletteSize, good.paletteSize) << good.name;
        // Without a palette the reader must give a null pointer, not the address where a table
        // would have been.
        const void* colors = good.paletteSize ? input.data() + good.colorsAt : nullptr;
        EXPECT_EQ(static_cast<const void*>(dib.colors), colors) << good.name;
        EXPECT_EQ(dib.pixels, input.data() + good.pixelsAt) << good.name;
        EXPECT_EQ(dib.stride, good.stride) << good.name;
    }
#endif
}

TEST(ResourceCreateDibSection, StoresRowsBottomUpWhateverTheInputOrder)
{
#ifdef _WIN32
    GTEST_SKIP() << READER_SKIP;
#else
    struct OrderCase
    {
        const char* name;
        int bitCount;
        int height; // negative: top-down input
    };
    const OrderCase cases[] = {{"8 bits, bottom-up", 8, 3},
                               {"8 bits, top-down", 8, -3},
                               {"32 bits, bottom-up", 32, 3},
                               {"32 bits, top-down", 32, -3}};
    for (const OrderCase& c : cases)
    {
        // The markers 1 to 3 written below must be valid indices at 8 bits, hence a palette of 16
        // rather than a smaller one.
        std::vector<uint8_t> input = MakeDib(2, c.height, c.bitCount, c.bitCount == 8 ? 16 : 0);
        // Two pixels take 2 bytes padded to 4 at 8 bits, and 8 bytes at 32 bits.
        const size_t stride = c.bitCount == 8 ? 4 : 8;
        // MakeDib puts nothing after the rows, so the last three strides of the input are the
        // pixels, whatever the table size.
        uint8_t* pixels = input.data() + input.size() - 3 * stride;
        // Each stored row gets its own first byte: 1, 2, 3 in storage order.
        for (int row = 0; row < 3; ++row)
            pixels[row * stride] = static_cast<uint8_t>(row + 1);
        HBITMAP bitmap = ResourceCreateDibSection(input.data(), input.size());
        ASSERT_NE(bitmap, nullptr) << c.name;
        BITMAP bm = {};
        ASSERT_EQ(GetObjectA(bitmap, sizeof(BITMAP), &bm), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(bm.bmBitsPixel, c.bitCount) << c.name;
        EXPECT_EQ(bm.bmHeight, 3) << c.name;
        const uint8_t* bits = static_cast<const uint8_t*>(bm.bmBits);
        // The section's first row is the picture's bottom one.
        const uint8_t bottom = c.height > 0 ? 1 : 3;
        // A bottom-up input starts with the picture's bottom row, so marker 1 is the bottom and 3
        // the top. A top-down input has them the other way round, and the section must have
        // reversed its rows.
        const uint8_t top = c.height > 0 ? 3 : 1;
        EXPECT_EQ(bits[0], bottom) << c.name;
        EXPECT_EQ(bits[2 * stride], top) << c.name;
        DeleteObject(bitmap);
    }
#endif
}

TEST(BitmapReader, NullArgumentsFail)
{
#ifdef _WIN32
    GTEST_SKIP() << READER_SKIP;
#else
    const std::vector<uint8_t> input = SmallDib();
    PackedDib dib;
    EXPECT_FALSE(ReadPackedDib(nullptr, input.size(), &dib));
    EXPECT_FALSE(ReadPackedDib(input.data(), input.size(), nullptr));
#endif
}

// ---------------------------------------------------------------------------------------------
// LoadImageA on the compiled-in "IDB_BACK": the same facts on Windows and on the layer.

HBITMAP LoadBack(LPCSTR name, HINSTANCE instance = GetModuleHandleA(nullptr))
{
    // Zero sizes without LR_DEFAULTSIZE ask for the bitmap's own size. LR_CREATEDIBSECTION keeps
    // the stored 8-bit pixels instead of converting them for the display. The caller owns the
    // result and releases it with DeleteObject.
    return static_cast<HBITMAP>(
        LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

TEST(LoadImageBitmap, GivesAnEightBitBottomUpSectionThatKeepsTheIndices)
{
    BackFile back;
    ASSERT_TRUE(back.Complete());
    HBITMAP bitmap = LoadBack("IDB_BACK");
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm = {};
    EXPECT_EQ(GetObjectA(bitmap, sizeof(BITMAP), &bm), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmWidth, TILE);
    EXPECT_EQ(bm.bmHeight, TILE);
    EXPECT_EQ(bm.bmWidthBytes, TILE);
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    ASSERT_NE(bm.bmBits, nullptr);
    // Bottom-up like the file: the first row in memory is the bottom row of the picture.
    EXPECT_EQ(std::memcmp(bm.bmBits, back.Bytes().data() + PIXEL_OFFSET, TILE * TILE), 0);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(LoadImageBitmap, FindsNamesWithoutRegardToCaseAndNothingElse)
{
    struct NameCase
    {
        const char* label;
        LPCSTR name;
        bool found;
    };
    // MAKEINTRESOURCEA(1) is a number carried in a pointer, not the address of a string, so a
    // lookup must recognise it before comparing characters.
    const NameCase cases[] = {
        {"as written", "IDB_BACK", true},     {"lower case", "idb_back", true},
        {"mixed case", "Idb_bAcK", true},     {"longer", "IDB_BACKS", false},
        {"shorter", "IDB_BAC", false},        {"empty", "", false},
        {"another name", "IDB_FRONT", false}, {"a numeric id", MAKEINTRESOURCEA(1), false},
    };
    for (const NameCase& c : cases)
    {
        HBITMAP bitmap = LoadBack(c.name);
        EXPECT_EQ(bitmap != nullptr, c.found) << c.label;
        if (bitmap)
            DeleteObject(bitmap);
    }
}

TEST(LoadImageBitmap, NullInstanceDoesNotFindTheProgramsBitmap)
{
    // A null instance asks for the system's own images, never the program's.
    EXPECT_EQ(LoadBack("IDB_BACK", nullptr), nullptr);
}

TEST(GetObjectBitmap, ShortCountReturnsZeroAndWritesNothing)
{
    HBITMAP bitmap = LoadBack("IDB_BACK");
    ASSERT_NE(bitmap, nullptr);
    // Zero, one and one byte short of the structure: the boundary just below the size that
    // succeeds.
    std::vector<int> counts = {0, 1, static_cast<int>(sizeof(BITMAP)) - 1};
    // 24 is BITMAP's size in a 32-bit build: too small in a 64-bit one.
    if (sizeof(BITMAP) > 24)
        counts.push_back(24);
    for (int count : counts)
    {
        // Eight bytes more than a BITMAP, so that a write beyond the structure is noticed as well.
        uint8_t buffer[sizeof(BITMAP) + 8];
        std::memset(buffer, 0xA5, sizeof(buffer));
        EXPECT_EQ(GetObjectA(bitmap, count, buffer), 0) << "count " << count;
        bool untouched = true;
        for (uint8_t byte : buffer)
            untouched = untouched && byte == 0xA5;
        EXPECT_TRUE(untouched) << "count " << count;
    }
    DeleteObject(bitmap);
}

#ifdef _WIN32
constexpr const char* COUNT_SKIP = "live-object counts come from the native layer's test hooks";
#endif

// Compares the count with its value at the start, so bitmaps alive for other reasons do not
// disturb the result.
TEST(LoadImageBitmap, DeletingTheBitmapFreesIt)
{
#ifdef _WIN32
    GTEST_SKIP() << COUNT_SKIP;
#else
    const int before = TestLiveBitmapCount();
    HBITMAP bitmap = LoadBack("IDB_BACK");
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(TestLiveBitmapCount(), before + 1);
    DeleteObject(bitmap);
    EXPECT_EQ(TestLiveBitmapCount(), before);
#endif
}

// ---------------------------------------------------------------------------------------------
// LoadScaledBitmap: the platform converts the palette and enlarges, the result is memory-kind.

uint32_t PixelAt(const Surface& surface, int x, int y)
{
    // Bottom-up storage: row 0 in memory is the bottom row.
    const size_t row = static_cast<size_t>(surface.Height() - 1 - y);
    uint32_t pixel;
    // Pixels are 4 bytes and rows have no padding, so the width alone gives the step from one row
    // to the next.
    std::memcpy(&pixel, surface.Pixels() + (row * surface.Width() + x) * 4, sizeof(pixel));
    return pixel;
}

TEST(LoadScaledBitmap, EveryResourcePixelBecomesABlockOfItsPaletteColour)
{
    BackFile back;
    ASSERT_TRUE(back.Complete());
    // LoadScaledBitmap takes no instance argument, so the global is set before the call.
    g_hInstance = GetModuleHandleA(nullptr);
    for (int scale : {1, 2, 3})
    {
        SCOPED_TRACE("scale " + std::to_string(scale));
#ifndef _WIN32
        // Taken anew for each scale, so a leak is reported under the scale that caused it.
        const int bitmapsBefore = TestLiveBitmapCount();
        const int dcsBefore = TestLiveDCCount();
#endif
        // Starts as null so that the check after the call proves the loader stored a surface.
        Surface* tile = nullptr;
        LoadScaledBitmap("IDB_BACK", &tile, scale);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->OpenDC(), nullptr); // memory kind: no drawing context
        ASSERT_EQ(tile->Width(), TILE * scale);
        ASSERT_EQ(tile->Height(), TILE * scale);
        ASSERT_NE(tile->Pixels(), nullptr);

        int mismatches = 0;
        int index101Pixels = 0;
        for (int y = 0; y < tile->Height(); ++y)
            for (int x = 0; x < tile->Width(); ++x)
            {
                // Integer division maps a block back to its source pixel: at scale 3, columns 0 to
                // 2 give 0, and the last column, 47, gives 15.
                const int index = back.IndexAt(x / scale, y / scale);
                const uint32_t pixel = PixelAt(*tile, x, y);
                // The count goes up for every wrong pixel, but only the first five are described,
                // which keeps a wholly wrong tile from flooding the output.
                if (pixel != back.ColorOf(index) && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixel
                                  << ", index " << std::dec << index << " is " << std::hex
                                  << back.ColorOf(index);
                if (index == 101)
                {
                    ++index101Pixels;
                    // Red 137, green 207, blue 46, top byte 0.
                    EXPECT_EQ(pixel, 0x0089CF2Eu) << "pixel " << x << "," << y;
                }
            }
        EXPECT_EQ(mismatches, 0);
        // Makes sure the colour check inside the loop ran at least once.
        EXPECT_GT(index101Pixels, 0);
        // The caller owns the surface. It is deleted before the counts are compared, so that
        // nothing it holds is counted.
        delete tile;
#ifndef _WIN32
        // The loader released its bitmap, DC and temporary surface.
        EXPECT_EQ(TestLiveBitmapCount(), bitmapsBefore);
        EXPECT_EQ(TestLiveDCCount(), dcsBefore);
#endif
    }
}

// A missing resource still yields a surface, with both dimensions 0. Callers recognise the failure
// by its size, not by a null pointer, and still have to delete it.
TEST(LoadScaledBitmap, MissingResourceGivesAnEmptySurface)
{
    g_hInstance = GetModuleHandleA(nullptr);
    Surface* tile = nullptr;
    LoadScaledBitmap("IDB_MISSING", &tile, 2);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->Width(), 0);
    EXPECT_EQ(tile->Height(), 0);
    delete tile;
}

} // namespace
