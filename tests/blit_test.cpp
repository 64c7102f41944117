// Surface::Blt and Surface::ClipRects: clipping, colour keying, copies within one surface, and a
// randomised comparison with the per-pixel model over the whole int range.
#include "support/blit_model.h"
#include "support/test_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace
{

using blit_model::Image;
using blit_model::PixelAddress;
using blit_model::Snapshot;

// The two ways MakeTagged can create a surface's pixels. Tests that could depend on where the
// pixels live run on both.
enum Storage
{
    MEMORY,
    DIB
};

// A surface whose every pixel says where it is: tag, x and y, with the top byte set.
std::unique_ptr<TestSurface> MakeTagged(int width, int height, uint32_t tag,
                                        Storage storage = MEMORY)
{
    auto s = std::make_unique<TestSurface>();
    // Sizes of 0 or less are a valid request for a surface without pixels. The clipping table and
    // the random test use them to cover empty sources and destinations.
    if (width <= 0 || height <= 0)
        return s; // left empty: no storage
    const int made =
        storage == DIB ? s->CreateDib(width, height) : s->CreateMemory(width, height, nullptr);
    EXPECT_EQ(made, 1);
    // Pixel (5, 3) with tag 2 becomes 0x80200C05. Column and row have ten bits each, so both must
    // stay below 1024 or they run into the next field. The top bit keeps a tagged pixel from
    // equalling the default key 0, and a copy that drops the top byte is noticed.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *PixelAddress(*s, x, y) = 0x80000000u | (tag << 20) | (static_cast<uint32_t>(y) << 10) |
                                      static_cast<uint32_t>(x);
    return s;
}

struct ClipCase
{
    const char* name;
    // Sizes of the two surfaces. They are created anew for each case, so no case sees pixels left
    // by another.
    int dstW, dstH, srcW, srcH;                   // srcW 0: a source without storage
    int dstX, dstY, width, height, srcX, srcY;    // the call
    // When nothing moves, all six values are 0 in the table, which means ClipRects must clear the
    // positions too and not only the extents.
    int toX, toY, copiedW, copiedH, fromX, fromY; // what moves; copiedW 0: nothing
};

// In the case cut on all four sides, x = -6 costs 6 columns, so the copy starts at destination 0
// and source 8. Source y = -5 costs 5 rows, so it starts at destination row 25 and source row 0.
// The source then has 24 columns left and the destination 5 rows, which gives 24 x 5. Where both
// origins are negative on one axis, the larger cut counts: -5 and -3 cost 5 columns, not 8.
const ClipCase CLIP_CASES[] = {
    // name                     dst       src      dstX dstY  w   h srcX srcY   what moves
    {"bottom-right block", 640, 480, 32, 32, 608, 448, 32, 32, 0, 0, 608, 448, 32, 32, 0, 0},
    {"past the right edge", 640, 480, 32, 32, 620, 0, 32, 32, 0, 0, 620, 0, 20, 32, 0, 0},
    // One past an edge: the unclipped path must stop exactly at each of the four far edges.
    {"one column past the right edge", 640, 480, 32, 32, 609, 0, 32, 32, 0, 0, 609, 0, 31, 32, 0,
     0},
    {"one row past the bottom", 640, 480, 32, 32, 0, 449, 32, 32, 0, 0, 0, 449, 32, 31, 0, 0},
    {"one column past the source's right edge", 640, 480, 32, 32, 0, 0, 32, 32, 1, 0, 0, 0, 31, 32,
     1, 0},
    {"one row past the source's bottom", 640, 480, 32, 32, 0, 0, 32, 32, 0, 1, 0, 0, 32, 31, 0, 1},
    {"inside, an odd width", 640, 480, 32, 32, 3, 5, 7, 9, 2, 4, 3, 5, 7, 9, 2, 4},
    {"past the bottom keeps top rows", 640, 480, 32, 32, 0, 460, 32, 32, 0, 0, 0, 460, 32, 20, 0,
     0},
    // One past an edge: the first rectangle the unclipped path must refuse.
    {"one column past the right edge, away from the corner", 640, 480, 32, 32, 609, 100, 32, 32, 0,
     0, 609, 100, 31, 32, 0, 0},
    {"one row past the bottom, away from the corner", 640, 480, 32, 32, 100, 449, 32, 32, 0, 0, 100,
     449, 32, 31, 0, 0},
    {"one column past the source's right edge, away from the corner", 640, 480, 32, 32, 100, 100,
     32, 32, 1, 0, 100, 100, 31, 32, 1, 0},
    {"one row past the source's bottom, away from the corner", 640, 480, 32, 32, 100, 100, 32, 32,
     0, 1, 100, 100, 32, 31, 0, 1},
    {"larger than the source", 640, 480, 32, 32, 0, 0, 64, 64, 0, 0, 0, 0, 32, 32, 0, 0},
    {"past the source's right edge", 640, 480, 32, 32, 0, 0, 32, 32, 10, 0, 0, 0, 22, 32, 10, 0},
    {"past the source's bottom", 640, 480, 32, 32, 5, 7, 32, 32, 0, 12, 5, 7, 32, 20, 0, 12},
    {"left cut of the destination", 640, 480, 32, 32, -10, 0, 32, 32, 0, 0, 0, 0, 22, 32, 10, 0},
    {"left cut of the source", 640, 480, 32, 32, 0, 0, 32, 32, -10, 0, 10, 0, 22, 32, 0, 0},
    {"top cut of the destination", 640, 480, 32, 32, 0, -10, 32, 32, 0, 0, 0, 0, 32, 22, 0, 10},
    {"top cut of the source", 640, 480, 32, 32, 0, 0, 32, 32, 0, -10, 0, 10, 32, 22, 0, 0},
    {"left cuts of both add up", 640, 480, 32, 32, -5, 0, 32, 32, -3, 0, 0, 0, 27, 32, 2, 0},
    {"left cut here, right cut there", 640, 480, 32, 32, -4, 0, 32, 32, 20, 0, 0, 0, 8, 32, 24, 0},
    {"cut on all four sides", 40, 30, 32, 32, -6, 20, 100, 100, 2, -5, 0, 25, 24, 5, 8, 0},
    {"right of the destination", 640, 480, 32, 32, 640, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"left of the destination", 640, 480, 32, 32, -32, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"below the destination", 640, 480, 32, 32, 0, 480, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"right of the source", 640, 480, 32, 32, 0, 0, 32, 32, 32, 0, 0, 0, 0, 0, 0, 0},
    {"above the source", 640, 480, 32, 32, 0, 0, 32, 32, 0, -32, 0, 0, 0, 0, 0, 0},
    {"zero width", 640, 480, 32, 32, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"zero height", 640, 480, 32, 32, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"negative width", 640, 480, 32, 32, 10, 10, -5, 32, 10, 10, 0, 0, 0, 0, 0, 0},
    {"negative height", 640, 480, 32, 32, 10, 10, 32, -5, 10, 10, 0, 0, 0, 0, 0, 0},
    {"source without storage", 640, 480, 0, 0, 0, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"INT_MAX extents", 640, 480, 32, 32, 0, 0, INT_MAX, INT_MAX, 0, 0, 0, 0, 32, 32, 0, 0},
    {"INT_MAX width past the right edge", 640, 480, 32, 32, 620, 0, INT_MAX, 32, 0, 0, 620, 0, 20,
     32, 0, 0},
    {"far-left origins reach back in", 640, 480, 32, 32, INT_MIN + 20, 0, INT_MAX, 32, INT_MIN + 10,
     0, 10, 0, 9, 32, 0, 0},
    {"far-top origins reach back in", 640, 480, 32, 32, 3, INT_MIN + 34, 32, INT_MAX, 0,
     INT_MIN + 30, 3, 4, 32, 29, 0, 0},
    {"INT_MIN origins", 640, 480, 32, 32, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN, 0,
     0, 0, 0, 0, 0},
    {"destination at INT_MAX", 640, 480, 32, 32, INT_MAX, INT_MAX, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"source at INT_MAX", 640, 480, 32, 32, 0, 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, 0, 0, 0,
     0},
    {"shift past INT_MAX", 640, 480, 32, 32, INT_MAX - 5, 0, 32, 32, -10, 0, 0, 0, 0, 0, 0, 0},
    {"INT_MIN extents", 640, 480, 32, 32, 0, 0, INT_MIN, INT_MIN, 0, 0, 0, 0, 0, 0, 0, 0},
    {"source far left, destination far right", 640, 480, 32, 32, INT_MAX, 0, INT_MAX, 32, INT_MIN,
     0, 0, 0, 0, 0, 0, 0},
};

void PrintTo(const ClipCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each table row is used twice: once on the arguments ClipRects hands back and once on the pixels
// Blt moves, so the two must agree on one rectangle.
class ClipTest : public testing::TestWithParam<ClipCase>
{
};

TEST_P(ClipTest, ClipRectsRewritesTheArguments)
{
    const ClipCase& c = GetParam();
    // The tags 1 and 2 differ, so a wrong pixel's value shows which surface it came from as well
    // as its position there.
    auto dst = MakeTagged(c.dstW, c.dstH, 1);
    auto src = MakeTagged(c.srcW, c.srcH, 2);
    // ClipRects rewrites its arguments in place, so it is given copies and the case stays as the
    // table has it.
    int dstX = c.dstX, dstY = c.dstY, width = c.width, height = c.height;
    int srcX = c.srcX, srcY = c.srcY;
    dst->ClipRects(&dstX, &dstY, &width, &height, src.get(), &srcX, &srcY);
    EXPECT_EQ(dstX, c.toX);
    EXPECT_EQ(dstY, c.toY);
    EXPECT_EQ(width, c.copiedW);
    EXPECT_EQ(height, c.copiedH);
    EXPECT_EQ(srcX, c.fromX);
    EXPECT_EQ(srcY, c.fromY);
}

TEST_P(ClipTest, BltCopiesExactlyTheClippedRectangle)
{
    const ClipCase& c = GetParam();
    auto dst = MakeTagged(c.dstW, c.dstH, 1);
    auto src = MakeTagged(c.srcW, c.srcH, 2);
    const Image before = Snapshot(*dst);
    // The source is saved before the call for two uses: the values expected inside the rectangle,
    // and proof that Blt left the source unchanged.
    const Image source = Snapshot(*src);
    dst->Blt(c.dstX, c.dstY, c.width, c.height, src.get(), c.srcX, c.srcY, 0);

    const Image after = Snapshot(*dst);
    EXPECT_EQ(Snapshot(*src), source);
    int wrong = 0;
    // The whole destination is compared, not just the rectangle, so a single pixel written outside
    // it fails. When nothing should move, no pixel counts as inside and the source is never read.
    for (int y = 0; y < c.dstH; ++y)
        for (int x = 0; x < c.dstW; ++x)
        {
            const bool inside =
                x >= c.toX && x < c.toX + c.copiedW && y >= c.toY && y < c.toY + c.copiedH;
            const uint32_t expected =
                inside ? source.At(c.fromX + x - c.toX, c.fromY + y - c.toY) : before.At(x, y);
            // Each mismatch is counted but only the first five are printed, since a wrong copy
            // into 640 x 480 could otherwise report thousands.
            if (after.At(x, y) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                              << after.At(x, y) << ", expected 0x" << expected;
        }
    EXPECT_EQ(wrong, 0);
}

// Test names may hold only letters, digits and underscores, so the spaces and punctuation of the
// case names are dropped. Names must still differ after that. The cast keeps isalnum within its
// defined range where char is signed.
INSTANTIATE_TEST_SUITE_P(Cases, ClipTest, testing::ValuesIn(CLIP_CASES),
                         [](const testing::TestParamInfo<ClipCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(BltTest, TopSourceRowLandsOnTheTopDestinationRowInStorage)
{
    // Checked on the raw bytes rather than through the layout helper: the bottom-up rows of both
    // surfaces must line up so that source row 0 sits at destination row 448.
    auto dst = MakeTagged(640, 480, 1, DIB);
    auto src = MakeTagged(32, 32, 2);
    dst->Blt(608, 448, 32, 32, src.get(), 0, 0, 0);
    const uint32_t* d = reinterpret_cast<const uint32_t*>(dst->Pixels());
    const uint32_t* s = reinterpret_cast<const uint32_t*>(src->Pixels());
    // Destination row 448 is stored as row 480 - 1 - 448 = 31, and source row 0 as row 31 of its
    // 32. The last rows of both are stored first, which is why the next line compares stored row 0
    // with stored row 0.
    EXPECT_EQ(d[(480 - 1 - 448) * 640 + 608], s[31 * 32 + 0]); // top-left of the block
    EXPECT_EQ(d[0 * 640 + 639], s[0 * 32 + 31]);               // bottom-right corner of both
}

TEST(BltTest, DestinationWithoutStorageIsLeftAlone)
{
    TestSurface empty;
    auto src = MakeTagged(4, 4, 2);
    const Image source = Snapshot(*src);
    empty.Blt(0, 0, 4, 4, src.get(), 0, 0, 0);
    // The keyed copy is tried as well, so both kinds of copy must cope with a destination that has
    // no pixels.
    empty.Blt(0, 0, 4, 4, src.get(), 0, 0, 1);
    empty.Blt(0, 0, 4, 4, nullptr, 0, 0, 0); // the source is not even looked at
    EXPECT_EQ(empty.Pixels(), nullptr);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(Snapshot(*src), source);
}

// One row of source pixels blitted onto a row of 0x00ABCDEF, keyed or not.
std::vector<uint32_t> BlitRow(const std::vector<uint32_t>& pixels, COLORREF srcKey, COLORREF dstKey,
                              int keyed)
{
    // The surfaces are one row high, so storage order plays no part and index x is simply column
    // x. A result of 0x00ABCDEF at a place where the source held something else means that the
    // pixel was skipped.
    const int n = static_cast<int>(pixels.size());
    TestSurface src, dst;
    EXPECT_EQ(src.CreateMemory(n, 1, nullptr), 1);
    EXPECT_EQ(dst.CreateMemory(n, 1, nullptr), 1);
    for (int x = 0; x < n; ++x)
    {
        *PixelAddress(src, x, 0) = pixels[x];
        *PixelAddress(dst, x, 0) = 0x00ABCDEF;
    }
    // Keys are COLORREF values with red in the lowest byte, while pixels have blue there. The key
    // 0x00030201 therefore matches the pixel 0x00010203.
    src.SetColorKey(srcKey);
    dst.SetColorKey(dstKey);
    dst.Blt(0, 0, n, 1, &src, 0, 0, keyed);
    return Snapshot(dst).pixels;
}

TEST(BltTest, KeyedCopyWithDefaultKeySkipsOnlyExactBlack)
{
    // 0xFF000000 and 0x01000000 are black in their colour bytes but are still copied, because the
    // comparison takes in all 32 bits of the pixel. Only the two zeros are skipped.
    const std::vector<uint32_t> pixels = {0x00000000, 0xFF000000, 0x01000000, 0x00000001,
                                          0x00FFFFFF, 0xFFFFFFFF, 0x00000000};
    const std::vector<uint32_t> expected = {0x00ABCDEF, 0xFF000000, 0x01000000, 0x00000001,
                                            0x00FFFFFF, 0xFFFFFFFF, 0x00ABCDEF};
    EXPECT_EQ(BlitRow(pixels, 0, 0, 1), expected);
    EXPECT_EQ(BlitRow(pixels, 0, 0, 7), expected); // any non-zero value selects keying
}

TEST(BltTest, OpaqueCopyIgnoresTheKey)
{
    const std::vector<uint32_t> pixels = {0x00000000, 0x00010203, 0x00ABCDEF};
    EXPECT_EQ(BlitRow(pixels, 0, 0, 0), pixels);
    // The first pixel's neighbour, 0x00010203, matches this source key, yet it has to be copied
    // because the last argument is 0.
    EXPECT_EQ(BlitRow(pixels, 0x00030201, 0x00EFCDAB, 0), pixels);
}

TEST(BltTest, KeyedCopyUsesTheSourceKeyOnly)
{
    // Source key pixel 0x00010203; the destination's key (0x00ABCDEF as a pixel) plays no part.
    const std::vector<uint32_t> pixels = {0x00010203, 0x01010203, 0x00000000, 0x00ABCDEF,
                                          0x00030201};
    // Only the first pixel is skipped. The last one, 0x00030201, has the key's digits but in
    // COLORREF order, so copying it shows that the key is converted before it is compared.
    const std::vector<uint32_t> expected = {0x00ABCDEF, 0x01010203, 0x00000000, 0x00ABCDEF,
                                            0x00030201};
    EXPECT_EQ(BlitRow(pixels, 0x00030201, 0x00EFCDAB, 1), expected);
    // A key's top byte is dropped before comparing.
    EXPECT_EQ(BlitRow(pixels, 0xFF030201, 0, 1), expected);
}

// Copies within one surface must act as if the source had been copied out first.
TEST(BltTest, OverlappingCopyWithinOneSurfaceActsThroughATemporary)
{
    struct Shift
    {
        int dx, dy;
    };
    // The 6 x 5 rectangle starts at (3, 2) in a 12 x 9 surface, so these shifts overlap in each
    // direction. Some are clipped as well: {5, 0} asks for columns 8 to 13 of 12, and {0, -4}
    // starts at row -2.
    const Shift shifts[] = {{0, 0},   {1, 0},  {-1, 0}, {0, 1}, {0, -1}, {2, 3},
                            {-2, -3}, {3, -2}, {-3, 2}, {5, 0}, {0, -4}, {-1, 1}};
    for (Storage storage : {MEMORY, DIB})
        for (int keyed = 0; keyed < 2; ++keyed)
            for (const Shift& shift : shifts)
            {
                SCOPED_TRACE(testing::Message() << "storage " << storage << ", keyed " << keyed
                                                << ", shift " << shift.dx << ", " << shift.dy);
                auto s = MakeTagged(12, 9, 3, storage);
                // Key pixels scattered through the rectangle, so keying matters.
                s->SetColorKey(0x00000000);
                // The step of 5 does not divide the row length of 12, so the zeros fall in
                // different columns from row to row. A keyed copy that read pixels it had already
                // overwritten would then show its error in more than one place.
                for (int i = 0; i < 12 * 9; i += 5)
                    reinterpret_cast<uint32_t*>(s->Pixels())[i] = 0;
                Image expected = Snapshot(*s);
                // The model reads from this untouched copy while it writes to the other one, which
                // gives the result a copy through a temporary would have.
                const Image temporary = expected;
                blit_model::Blt(&expected, 3 + shift.dx, 2 + shift.dy, 6, 5, temporary, 3, 2,
                                keyed != 0, 0);
                // Source and destination are the same object, so Blt has to choose its copying
                // order or buffer by itself to match the model.
                s->Blt(3 + shift.dx, 2 + shift.dy, 6, 5, s.get(), 3, 2, keyed);
                EXPECT_EQ(Snapshot(*s), expected);
            }
}

TEST(BltTest, WholeRowsShiftedWithinOneSurface)
{
    // Full-width rows moved by one: the copy overlaps in every row but the last.
    auto s = MakeTagged(4, 4, 5);
    const Image before = Snapshot(*s);
    // Rows 0 to 2 move to rows 1 to 3. Copying from the top row down would overwrite row 1 before
    // it was read and spread row 0 over the whole surface.
    s->Blt(0, 1, 4, 3, s.get(), 0, 0, 0);
    const Image after = Snapshot(*s);
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(after.At(x, 0), before.At(x, 0));
        for (int y = 1; y < 4; ++y)
            EXPECT_EQ(after.At(x, y), before.At(x, y - 1)) << x << ", " << y;
    }
}

// Finds the first differing pixel in reading order, for the failure message. The result is empty
// when the images match. Different sizes are reported on their own, because a pixel comparison
// would index past the smaller image.
std::string FirstDifference(const Image& actual, const Image& expected)
{
    std::ostringstream out;
    if (actual.width != expected.width || actual.height != expected.height)
        out << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
            << "x" << expected.height << "\n";
    else
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x)
                if (actual.At(x, y) != expected.At(x, y))
                {
                    out << "pixel (" << x << ", " << y << ") is 0x" << std::hex << actual.At(x, y)
                        << ", expected 0x" << expected.At(x, y) << std::dec << "\n";
                    return out.str();
                }
    return out.str();
}

// Coordinates and extents from every region that matters: around the surfaces, near zero, and
// at and near both ends of int.
int RandomInt(std::mt19937& rng, bool extent)
{
    static const int EXTREMES[] = {
        INT_MIN,     INT_MIN + 1, INT_MIN + 2, INT_MAX, INT_MAX - 1, INT_MAX - 2, INT_MIN / 2,
        INT_MAX / 2, -1,          0,           1};
    // Twenty equally likely kinds: 12 give values near the surfaces, 3 pick from the table, one
    // each lies within 40 of INT_MIN or INT_MAX, and 3 cover all of int. Most calls thus move
    // something, while the extremes still come up often.
    const int kind = std::uniform_int_distribution<int>(0, 19)(rng);
    if (kind < 12)
        return extent ? std::uniform_int_distribution<int>(-4, 40)(rng)
                      : std::uniform_int_distribution<int>(-30, 50)(rng);
    // The upper bound 10 is the last index of the eleven values, so it has to follow a change to
    // the table.
    if (kind < 15)
        return EXTREMES[std::uniform_int_distribution<int>(0, 10)(rng)];
    if (kind < 17)
    {
        const int offset = std::uniform_int_distribution<int>(0, 40)(rng);
        // The offset is 0 to 40 and leads away from the limit, so neither expression can overflow.
        return kind == 15 ? INT_MIN + offset : INT_MAX - offset;
    }
    return std::uniform_int_distribution<int>(INT_MIN, INT_MAX)(rng);
}

TEST(BltTest, MatchesPixelModelOnRandomArguments)
{
    // The fixed seed gives the same calls on each run of one build, so the iteration number in a
    // failure message is enough to find the case again.
    std::mt19937 rng(20240611);
    const int ITERATIONS = 20000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration)
    {
        // Size 0 is included, so about one surface in ten has no storage and takes the early way
        // out in MakeTagged.
        auto size = [&] { return std::uniform_int_distribution<int>(0, 20)(rng); };
        auto storage = [&] { return rng() % 4 == 0 ? DIB : MEMORY; };
        auto dst = MakeTagged(size(), size(), 1, storage());
        const bool same = rng() % 4 == 0;
        std::unique_ptr<TestSurface> other;
        if (!same)
            other = MakeTagged(size(), size(), 2, storage());
        // In about a quarter of the iterations the surface is copied onto itself. No second
        // surface exists then, and the pointer only borrows from dst.
        TestSurface* src = same ? dst.get() : other.get();

        // A key that some source pixels match, and pixels one top byte away from it.
        const COLORREF key = rng() % 2 ? 0 : rng() & 0x00FFFFFF;
        const uint32_t keyPixel = blit_model::KeyPixelOf(key);
        // Done only for two separate surfaces. With one surface this key and the source key would
        // be the same setting.
        if (!same)
            dst->SetColorKey(static_cast<COLORREF>(rng())); // must play no part
        // Half of the keys get a top byte of 0xFF, while keyPixel was worked out without it. The
        // copy must give the same result either way.
        src->SetColorKey(key | (rng() % 2 ? 0xFF000000u : 0));
        if (src->Pixels())
        {
            uint32_t* p = reinterpret_cast<uint32_t*>(src->Pixels());
            const int n = src->Width() * src->Height();
            for (int i = 0; i < n; ++i)
            {
                // About one pixel in eight becomes the key, and another one in eight differs from
                // it only in the top byte. The first must be skipped in a keyed copy and the
                // second copied.
                const unsigned pick = rng() % 8;
                if (pick == 0)
                    p[i] = keyPixel;
                else if (pick == 1)
                    p[i] = keyPixel | 0x01000000u;
            }
        }

        int dstX = RandomInt(rng, false), dstY = RandomInt(rng, false);
        const int width = RandomInt(rng, true), height = RandomInt(rng, true);
        int srcX = RandomInt(rng, false), srcY = RandomInt(rng, false);
        // Independent random positions would seldom overlap within one surface, so three quarters
        // of these cases get a destination at most 3 pixels from the source. The rest keep the
        // wide values, which covers self-copies with extreme coordinates.
        if (same && rng() % 4 != 0)
        {
            // Within reach of each other and of the surface, so that most of these overlap; a
            // third stay in the same rows, where a row overlaps itself.
            auto small = [&](int low, int high)
            { return std::uniform_int_distribution<int>(low, high)(rng); };
            srcX = small(-4, 20);
            srcY = small(-4, 20);
            dstX = srcX + small(-3, 3);
            dstY = rng() % 3 == 0 ? srcY : srcY + small(-3, 3);
        }
        // Half of the calls are opaque. The others pass 1 to 5, since a value other than 1 must
        // select keying too.
        const int keyed = rng() % 2 ? 0 : 1 + static_cast<int>(rng() % 5);

        // Both snapshots are taken before the call. When the surface is copied onto itself, this
        // one serves as the temporary that the model reads from.
        const Image source = Snapshot(*src);
        Image expected = Snapshot(*dst);
        blit_model::Blt(&expected, dstX, dstY, width, height, source, srcX, srcY, keyed != 0,
                        keyPixel);
        dst->Blt(dstX, dstY, width, height, src, srcX, srcY, keyed);

        const Image actual = Snapshot(*dst);
        // The assertion stops at the first failing call, and its message holds the sizes, the
        // arguments and the key, enough to write that call as a test of its own.
        ASSERT_EQ(actual, expected)
            << FirstDifference(actual, expected) << "iteration " << iteration << ": dst "
            << dst->Width() << "x" << dst->Height() << ", src " << (same ? "the same" : "another")
            << " " << src->Width() << "x" << src->Height() << ", Blt(" << dstX << ", " << dstY
            << ", " << width << ", " << height << ", src, " << srcX << ", " << srcY << ", " << keyed
            << "), key 0x" << std::hex << key;
        // A surface copied onto itself is expected to change, so only a separate source is checked
        // for being left as it was.
        if (!same)
        {
            ASSERT_EQ(Snapshot(*src), source) << "iteration " << iteration;
        }
    }
}

} // namespace
