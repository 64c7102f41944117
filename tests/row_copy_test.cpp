// The row copies against a pixel-by-pixel model, for the build's own versions (SSE2, NEON or
// portable) and the portable ones: every width around the vector and line sizes, destinations
// off their alignment, both row orders, and guard pixels around the block that must not change.
#include "pixels/row_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{

const uint32_t KEY = 0x00FF00FF;
const uint32_t GUARD = 0xDEADBEEF;

enum Kind
{
    KIND_PLAIN,
    KIND_STREAMING,
    KIND_KEYED,
    KIND_PLAIN_SCALAR,
    KIND_KEYED_SCALAR,
};

struct KindCase
{
    const char* name;
    Kind kind;
};

// Names the case in test output instead of its bytes.
void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

// Which source pixels are the key: none, all, every other, one in eight, or runs of three.
enum KeyPattern
{
    KEYS_NONE,
    KEYS_ALL,
    KEYS_ALTERNATE,
    KEYS_ONE_IN_EIGHT,
    KEYS_RUNS,
};

bool IsKeyAt(KeyPattern pattern, int x, int y)
{
    switch (pattern)
    {
    case KEYS_NONE:
        return false;
    case KEYS_ALL:
        return true;
    case KEYS_ALTERNATE:
        return (x + y) % 2 == 0;
    case KEYS_ONE_IN_EIGHT:
        return (x + 3 * y) % 8 == 5;
    case KEYS_RUNS:
        return (x / 3 + y) % 2 == 1;
    }
    return false;
}

// A block of `rows` rows of `width` pixels inside a larger buffer, with guard pixels on every
// side; rows start on 16-byte boundaries (the heap's alignment, with a pitch of whole groups of
// four pixels) and `shift` pixels move the block off them.
struct Buffer
{
    Buffer(int width, int rows, int shift)
        : pitch((width + 16 + 3) / 4 * 4), pixels(static_cast<size_t>(pitch) * (rows + 2), GUARD),
          shift(shift)
    {
    }
    uint32_t& At(int x, int y)
    {
        return pixels[static_cast<size_t>(y + 1) * pitch + 8 + shift + x];
    }
    int pitch;
    std::vector<uint32_t> pixels;
    int shift;
};

class RowCopyTest : public testing::TestWithParam<KindCase>
{
};

TEST_P(RowCopyTest, MatchesThePixelModel)
{
    const Kind kind = GetParam().kind;
    const bool keyed = kind == KIND_KEYED || kind == KIND_KEYED_SCALAR;
    const int widths[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 640};
    const KeyPattern patterns[] = {KEYS_NONE, KEYS_ALL, KEYS_ALTERNATE, KEYS_ONE_IN_EIGHT,
                                   KEYS_RUNS};
    const int rows = 3;
    for (const int width : widths)
        for (int shift = 0; shift < 4; ++shift)
            for (const bool bottomUp : {false, true})
                for (const KeyPattern pattern : patterns)
                {
                    if (!keyed && pattern != KEYS_NONE && pattern != KEYS_ALTERNATE)
                        continue;
                    SCOPED_TRACE(testing::Message() << "width " << width << ", shift " << shift
                                                    << (bottomUp ? ", bottom-up" : ", top-down")
                                                    << ", key pattern " << pattern);
                    Buffer src(width, rows, (shift + 1) % 4), dst(width, rows, shift);
                    for (int y = 0; y < rows; ++y)
                        for (int x = 0; x < width; ++x)
                        {
                            src.At(x, y) =
                                IsKeyAt(pattern, x, y) ? KEY : (0x00123456u + 977u * x + 7919u * y);
                            dst.At(x, y) = 0x00ABCDEFu ^ static_cast<uint32_t>(x * 31 + y);
                        }
                    std::vector<uint32_t> want = dst.pixels;
                    // The model: every pixel copied, or left as it was where keyed and the key.
                    for (int y = 0; y < rows; ++y)
                        for (int x = 0; x < width; ++x)
                        {
                            const size_t at =
                                static_cast<size_t>(&dst.At(x, y) - dst.pixels.data());
                            if (!keyed || src.At(x, y) != KEY)
                                want[at] = src.At(x, y);
                        }

                    const int first = bottomUp ? rows - 1 : 0;
                    uint8_t* d = reinterpret_cast<uint8_t*>(&dst.At(0, first));
                    const uint8_t* s = reinterpret_cast<const uint8_t*>(&src.At(0, first));
                    const ptrdiff_t dStride = (bottomUp ? -1 : 1) * ptrdiff_t{dst.pitch} * 4;
                    const ptrdiff_t sStride = (bottomUp ? -1 : 1) * ptrdiff_t{src.pitch} * 4;
                    switch (kind)
                    {
                    case KIND_PLAIN:
                        CopyRows(d, dStride, s, sStride, width, rows);
                        break;
                    case KIND_STREAMING:
                        CopyRowsStreaming(d, dStride, s, sStride, width, rows);
                        break;
                    case KIND_KEYED:
                        CopyRowsKeyed(d, dStride, s, sStride, width, rows, KEY);
                        break;
                    case KIND_PLAIN_SCALAR:
                        CopyRowsScalar(d, dStride, s, sStride, width, rows);
                        break;
                    case KIND_KEYED_SCALAR:
                        CopyRowsKeyedScalar(d, dStride, s, sStride, width, rows, KEY);
                        break;
                    }
                    ASSERT_EQ(dst.pixels, want);
                }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RowCopyTest,
    testing::Values(KindCase{"Plain", KIND_PLAIN}, KindCase{"Streaming", KIND_STREAMING},
                    KindCase{"Keyed", KIND_KEYED}, KindCase{"PlainScalar", KIND_PLAIN_SCALAR},
                    KindCase{"KeyedScalar", KIND_KEYED_SCALAR}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(RowCopy, ChoosesTheCopyForEachStore)
{
    EXPECT_EQ(RowCopyFor(ROW_STORE_PLAIN), &CopyRows);
    EXPECT_EQ(RowCopyFor(ROW_STORE_STREAMING), &CopyRowsStreaming);
}

} // namespace
