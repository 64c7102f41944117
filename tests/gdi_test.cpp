// The drawing calls the surfaces rely on. The same checks run against the real system on Windows
// and against the project's own layer elsewhere; where they differ, the system is right.
#include "platform/win32.h"

#ifndef _WIN32
#include "support/layer_hooks.h"
#endif

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Checks the drawing calls on tiny bitmaps whose pixels are known in advance: a header is filled
// in, a DIB section made from it and selected into a memory DC, a call draws, and the result is
// read straight from the section's memory. The helper functions cover those steps one by one, and
// Dib bundles them with cleanup for tests that care only about pixels. Tests about handles,
// selection and deletion call the API directly, because there the order of calls is what is
// checked. Outside Windows, two more tests use the layer's hooks for an injected failure and for
// counts of live objects.
BITMAPINFO Header(int width, int height, int bitCount)
{
    BITMAPINFO info;
    // Zeroing leaves biClrUsed at 0, which for an 8-bit header means a full table of 256 colours.
    // A caller with a shorter palette must set the count itself, as the palette test does.
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The caller owns the bitmap and frees it with DeleteObject; the memory behind `bits` belongs to
// the bitmap and goes with it. The screen DC is needed only during the call, so it is released
// whether or not the creation worked.
HBITMAP NewDib(const BITMAPINFO* info, void** bits)
{
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, info, DIB_RGB_COLORS, bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// The two DCs are given back differently: the borrowed screen DC with ReleaseDC here, the returned
// memory DC by the caller with DeleteDC.
HDC NewMemoryDc()
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    return dc;
}

// A 32-bit DIB section selected into its own memory DC; negative heights make it top-down.
class Dib
{
public:
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed step just leaves a
    // null member behind. Tests therefore check Ok() before they touch pixels.
    Dib(int width, int height) : m_width(width), m_height(height < 0 ? -height : height)
    {
        const BITMAPINFO info = Header(width, height, 32);
        void* bits = nullptr;
        m_bitmap = NewDib(&info, &bits);
        m_bits = static_cast<uint32_t*>(bits);
        // m_height has already lost its sign, so the row order has to be remembered separately for
        // At().
        m_topDown = height < 0;
        m_dc = NewMemoryDc();
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Dib()
    {
        // The bitmap must be out of the DC before it is deleted: deleting a selected bitmap only
        // takes effect later. Putting the earlier object back first makes both deletions
        // immediate.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    // A copy would hold the same handles, and both destructors would delete them.
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    bool Ok() const { return m_bitmap && m_bits && m_dc && m_old; }
    HDC Dc() const { return m_dc; }
    HBITMAP Bitmap() const { return m_bitmap; }
    // Storage order, not picture order: element 0 is the top-left pixel of a top-down bitmap but
    // the bottom-left pixel of a bottom-up one.
    uint32_t* Bits() const { return m_bits; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Pixel (x, y) counted from the top-left, whatever the row order.
    uint32_t& At(int x, int y) const
    {
        // In a bottom-up 3 x 2 bitmap, y = 0 gives row 2 - 1 - 0 = 1, so At(0, 0) is Bits()[3]; in
        // a top-down one it is Bits()[0].
        const int row = m_topDown ? y : m_height - 1 - y;
        // At 32 bits a pixel, rows need no padding to reach a multiple of four bytes, so the width
        // is also the distance between rows.
        return m_bits[static_cast<size_t>(row) * m_width + x];
    }
    // Every pixel a different value, top byte included.
    void Fill(uint32_t tag) const
    {
        // Tag 3 at x = 2, y = 1 gives 0x80030102. The values stay distinct while both coordinates
        // are below 256, and a different tag for source and destination shows which bitmap a pixel
        // came from.
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                At(x, y) = 0x80000000u | (tag << 16) | static_cast<uint32_t>(y << 8 | x);
    }
    // Rows come out top to bottom through At(), so bitmaps with opposite row orders can be
    // compared directly.
    std::vector<uint32_t> Rows() const
    {
        std::vector<uint32_t> rows;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                rows.push_back(At(x, y));
        return rows;
    }

private:
    int m_width;
    int m_height;
    bool m_topDown;
    HBITMAP m_bitmap;
    uint32_t* m_bits;
    HDC m_dc;
    HGDIOBJ m_old;
};

TEST(GdiTest, ScreenDcIsThePatternForDibsAndMemoryDcs)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    EXPECT_NE(memory, nullptr);
    const BITMAPINFO info = Header(2, 2, 32);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bitmap, nullptr);
    EXPECT_NE(bits, nullptr);
    // Released while the memory DC and the section still exist: the deletions that follow must
    // succeed without the DC they were modelled on.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(memory));
}

TEST(GdiTest, NewMemoryDcHoldsTheMonochromeStockBitmap)
{
    HDC first = NewMemoryDc();
    HDC second = NewMemoryDc();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const BITMAPINFO info = Header(3, 3, 32);
    void* bits;
    // Two bitmaps are needed because a bitmap can be selected into only one DC at a time.
    HBITMAP a = NewDib(&info, &bits);
    HBITMAP b = NewDib(&info, &bits);

    HGDIOBJ stock = SelectObject(first, a);
    ASSERT_NE(stock, nullptr);
    BITMAP held = {};
    ASSERT_EQ(GetObjectA(stock, sizeof(held), &held), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(held.bmType, 0);
    EXPECT_EQ(held.bmWidth, 1);
    EXPECT_EQ(held.bmHeight, 1);
    // One pixel at one bit needs a single byte, but a BITMAP row is rounded up to a 16-bit
    // boundary, hence 2.
    EXPECT_EQ(held.bmWidthBytes, 2);
    EXPECT_EQ(held.bmPlanes, 1);
    EXPECT_EQ(held.bmBitsPixel, 1);
    // Null because this is not a DIB section, so there are no pixels to reach directly.
    EXPECT_EQ(held.bmBits, nullptr);

    // Every memory DC starts with the same shared object.
    EXPECT_EQ(SelectObject(second, b), stock);
    // Selecting the first object back hands out what was selected.
    EXPECT_EQ(SelectObject(first, stock), a);
    EXPECT_EQ(SelectObject(second, stock), b);

    EXPECT_TRUE(DeleteDC(first));
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
}

TEST(GdiTest, DibSectionIsZeroedAndDescribedByGetObject)
{
    const BITMAPINFO info = Header(7, 5, 32);
    void* bits = nullptr;
    HBITMAP bitmap = NewDib(&info, &bits);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    // A section's pixels start a page, so every frame's row copies start on a cache line.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bits) % 4096, 0u);
    const uint8_t* bytes = static_cast<const uint8_t*>(bits);
    // 7 x 5 pixels of 4 bytes make 140 bytes, with no padding between rows.
    for (int i = 0; i < 7 * 5 * 4; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;

    BITMAP described = {};
    ASSERT_EQ(GetObjectA(bitmap, sizeof(described), &described), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(described.bmType, 0);
    EXPECT_EQ(described.bmWidth, 7);
    EXPECT_EQ(described.bmHeight, 5);
    EXPECT_EQ(described.bmWidthBytes, 28);
    EXPECT_EQ(described.bmPlanes, 1);
    EXPECT_EQ(described.bmBitsPixel, 32);
    EXPECT_EQ(described.bmBits, bits);
    // Without a buffer the call reports the size it would write; too small a buffer gets nothing.
    EXPECT_EQ(GetObjectA(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(GetObjectA(bitmap, sizeof(BITMAP) - 1, &described), 0);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiTest, DibRowOrderFollowsTheSignOfTheHeight)
{
    // The top-left pixel of each kind, copied into the other, must show up where its rows put it.
    Dib bottomUp(3, 2);
    Dib topDown(3, -2);
    ASSERT_TRUE(bottomUp.Ok());
    ASSERT_TRUE(topDown.Ok());
    topDown.Bits()[0] = 0x00112233; // first row in memory: the top row
    ASSERT_TRUE(BitBlt(bottomUp.Dc(), 0, 0, 3, 2, topDown.Dc(), 0, 0, SRCCOPY));
    // Index 3 is row 1, column 0 of a bitmap 3 wide. Index 0, the bottom-left pixel, receives a
    // source pixel that was never written and is still zero.
    EXPECT_EQ(bottomUp.Bits()[3], 0x00112233u); // last row in memory: the top row
    EXPECT_EQ(bottomUp.Bits()[0], 0u);

    // Index 5 is row 1, column 2. In the top-down target the same pixel lies in row 0, so it
    // arrives at index 2.
    bottomUp.Bits()[5] = 0x00445566; // top-right
    ASSERT_TRUE(BitBlt(topDown.Dc(), 0, 0, 3, 2, bottomUp.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(topDown.Bits()[2], 0x00445566u);

    BITMAP described = {};
    ASSERT_EQ(GetObjectA(topDown.Bitmap(), sizeof(described), &described),
              static_cast<int>(sizeof(BITMAP)));
    // The height comes back positive for a top-down section as well, so BITMAP alone does not tell
    // the row order.
    EXPECT_EQ(described.bmHeight, 2);
}

TEST(GdiTest, PaletteColoursArriveAs0x00RRGGBB)
{
    // BITMAPINFO declares room for a single colour, so the header and a two-entry table are laid
    // out here and cast to it for the call.
    struct
    {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info = {};
    info.header = Header(2, 1, 8).bmiHeader;
    info.header.biClrUsed = 2;
    info.colors[0] = RGBQUAD{0x56, 0x34, 0x12, 0}; // blue, green, red, reserved
    info.colors[1] = RGBQUAD{0xFF, 0x00, 0x80, 0};
    void* indices = nullptr;
    HBITMAP indexed = NewDib(reinterpret_cast<const BITMAPINFO*>(&info), &indices);
    ASSERT_NE(indexed, nullptr);
    // The indices run against the table order, so a copy that took the colours in sequence instead
    // of looking them up would fail.
    static_cast<uint8_t*>(indices)[0] = 1;
    static_cast<uint8_t*>(indices)[1] = 0;
    HDC dc = NewMemoryDc();
    HGDIOBJ old = SelectObject(dc, indexed);

    Dib target(2, 1);
    ASSERT_TRUE(target.Ok());
    ASSERT_TRUE(BitBlt(target.Dc(), 0, 0, 2, 1, dc, 0, 0, SRCCOPY));
    // Entry 1 is blue 0xFF, green 0x00, red 0x80, which reads as 0x008000FF once red is moved to
    // the third byte.
    EXPECT_EQ(target.At(0, 0), 0x008000FFu);
    EXPECT_EQ(target.At(1, 0), 0x00123456u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(target.Bits());
    EXPECT_EQ(bytes[4], 0x56); // blue, green, red, 0 in memory
    EXPECT_EQ(bytes[5], 0x34);
    EXPECT_EQ(bytes[6], 0x12);
    EXPECT_EQ(bytes[7], 0x00);

    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(indexed);
}

TEST(GdiTest, RefusedDibSectionsGiveNullHandleAndNullBits)
{
    struct Case
    {
        int width;
        int height;
    };
    // 65536 x 16384 pixels at 4 bytes is exactly 2 to the 32nd, a size that would wrap to 0 in 32
    // bits. The negative height asks for the same amount top-down, and INT_MIN is a height whose
    // magnitude does not fit in int.
    const Case cases[] = {
        {0, 4},          {4, 0},       {-4, 4},      {0, 0},       {65536, 16384}, // exactly 4 GiB
        {16384, -65536}, {INT_MAX, 1}, {1, INT_MAX}, {4, INT_MIN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const BITMAPINFO info = Header(c.width, c.height, 32);
        int sentinel;
        // Starts out non-null, so a null afterwards proves that the failing call wrote it.
        void* bits = &sentinel;
        HBITMAP bitmap = NewDib(&info, &bits);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(bits, nullptr);
        if (bitmap)
            DeleteObject(bitmap);
    }
}

#ifndef _WIN32
TEST(GdiTest, InjectedDibFailureAlsoClearsTheBits)
{
    const BITMAPINFO info = Header(2, 2, 32);
    int sentinel;
    void* bits = &sentinel;
    // The header is a valid one, so the refusal can come only from the injected failure. The
    // creation after it must work again.
    TestFailNext(TEST_FAIL_CREATE_DIB_SECTION);
    EXPECT_EQ(NewDib(&info, &bits), nullptr);
    EXPECT_EQ(bits, nullptr);
    HBITMAP next = NewDib(&info, &bits); // one shot
    EXPECT_NE(next, nullptr);
    DeleteObject(next);
}
#endif

TEST(GdiTest, BitBltCopiesEveryBitExactly)
{
    // Opposite row orders, so the copy has to turn the rows over as well as keep their bits.
    Dib src(7, 5), dst(7, -5);
    ASSERT_TRUE(src.Ok());
    ASSERT_TRUE(dst.Ok());
    uint32_t value = 0x12345678;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x, value = value * 1103515245u + 12345u)
            src.At(x, y) = value;
    // Replaces two generated values with the extremes of the top byte's neighbours: black with the
    // top byte set, and all bits set. A copy that cleared or filled the top byte would differ.
    src.At(0, 0) = 0xFF000000;
    src.At(1, 0) = 0xFFFFFFFF;
    ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 7, 5, src.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Rows(), src.Rows());
}

// The expected columns give what remains after clipping to both bitmaps, with each cut moving the
// other side along. For "left and top cut of the destination", x = -2 with cx = 5 loses two
// columns, so three columns land at 0 and are read from source column 2. For "both cut on the
// left", the source loses two columns, so the copy starts at -1 + 2 = 1.
struct BltCase
{
    const char* name;
    int x, y, cx, cy, x1, y1;         // the call, onto 8 x 6 from 5 x 4
    int toX, toY, w, h, fromX, fromY; // what moves; w 0: nothing
};

// Only extents whose far edge fits in int: Wine sums x + cx in int and wraps.
const BltCase BITBLT_CASES[] = {
    {"inside both", 1, 1, 3, 2, 1, 1, 1, 1, 3, 2, 1, 1},
    {"past the destination's right and bottom", 6, 4, 5, 4, 0, 0, 6, 4, 2, 2, 0, 0},
    {"past the source's right and bottom", 0, 0, 8, 6, 2, 1, 0, 0, 3, 3, 2, 1},
    {"left and top cut of the destination", -2, -1, 5, 4, 0, 0, 0, 0, 3, 3, 2, 1},
    {"left and top cut of the source", 0, 0, 5, 4, -2, -1, 2, 1, 3, 3, 0, 0},
    {"both cut on the left", -1, 0, 5, 4, -2, 0, 1, 0, 3, 4, 0, 0},
    {"INT_MAX extents", 0, 0, INT_MAX, INT_MAX, 0, 0, 0, 0, 5, 4, 0, 0},
    {"INT_MAX extents from the left", -3, -2, INT_MAX, INT_MAX, 0, 0, 0, 0, 2, 2, 3, 2},
    {"INT_MIN origins", INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN, 0, 0, 0, 0, 0, 0},
    {"outside the destination", 8, 0, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {"outside the source", 0, 0, 5, 4, 5, 0, 0, 0, 0, 0, 0, 0},
    {"zero width", 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {"zero height", 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    // A negative extent counts back from the origin, which itself stays in: (x + cx, x].
    {"negative width", 6, 0, -3, 2, 4, 1, 4, 0, 3, 2, 2, 1},
    {"negative height", 0, 3, 2, -2, 0, 3, 0, 2, 2, 2, 0, 2},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BltCase;
// failures then show the case's name.
void PrintTo(const BltCase& c, std::ostream* out)
{
    *out << c.name;
}

class BitBltClipTest : public testing::TestWithParam<BltCase>
{
};

TEST_P(BitBltClipTest, ClipsSilentlyToBothBitmaps)
{
    const BltCase& c = GetParam();
    Dib src(5, 4), dst(8, 6);
    ASSERT_TRUE(src.Ok());
    ASSERT_TRUE(dst.Ok());
    src.Fill(1);
    dst.Fill(2);
    Dib before(8, 6);
    before.Fill(2);
    // The call must report success even when clipping leaves nothing to copy.
    EXPECT_TRUE(BitBlt(dst.Dc(), c.x, c.y, c.cx, c.cy, src.Dc(), c.x1, c.y1, SRCCOPY));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // With w or h 0 this is false for every pixel, so the whole destination is required to
            // be unchanged.
            const bool inside = x >= c.toX && x < c.toX + c.w && y >= c.toY && y < c.toY + c.h;
            const uint32_t expected =
                inside ? src.At(c.fromX + x - c.toX, c.fromY + y - c.toY) : before.At(x, y);
            EXPECT_EQ(dst.At(x, y), expected) << "pixel " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, BitBltClipTest, testing::ValuesIn(BITBLT_CASES),
                         [](const testing::TestParamInfo<BltCase>& info)
                         {
                             std::string name;
                             // GoogleTest does not accept spaces or punctuation in a test name, so
                             // they are dropped: "zero width" becomes "zerowidth". Case names must
                             // still differ after that. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(GdiTest, OverlappingBitBltWithinOneBitmapActsThroughATemporary)
{
    struct Shift
    {
        int dx, dy;
    };
    const Shift shifts[] = {{1, 0},   {-1, 0}, {0, 1},  {0, -1}, {2, 1},
                            {-2, -2}, {2, -1}, {-2, 1}, {0, 0}};
    // A downward shift moves to higher addresses in one row order and to lower ones in the other,
    // so both orders are needed to cover both overlap directions.
    for (int height : {6, -6})
        for (const Shift& s : shifts)
        {
            SCOPED_TRACE(testing::Message() << (height < 0 ? "top-down" : "bottom-up") << ", shift "
                                            << s.dx << ", " << s.dy);
            // At 9 x 6 the shifted block never leaves the bitmap: columns stay within 0 to 8 and
            // rows within 0 to 5. Clipping therefore plays no part in the result.
            Dib dib(9, height);
            ASSERT_TRUE(dib.Ok());
            dib.Fill(3);
            // The expected picture: a 5 x 3 block at (2, 2) pasted from a copy taken first.
            const std::vector<uint32_t> original = dib.Rows();
            std::vector<uint32_t> expected = original;
            // Reads from `original`, never from `expected`; otherwise a shift of (1, 0) would
            // smear the block's first column across it.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    expected[(2 + s.dy + y) * 9 + 2 + s.dx + x] = original[(2 + y) * 9 + 2 + x];
            ASSERT_TRUE(BitBlt(dib.Dc(), 2 + s.dx, 2 + s.dy, 5, 3, dib.Dc(), 2, 2, SRCCOPY));
            EXPECT_EQ(dib.Rows(), expected);
        }
}

TEST(GdiTest, BitBltWithoutSourceDcFailsAndChangesNothing)
{
    Dib dst(4, 4);
    ASSERT_TRUE(dst.Ok());
    dst.Fill(4);
    const std::vector<uint32_t> before = dst.Rows();
    EXPECT_FALSE(BitBlt(dst.Dc(), 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Rows(), before);
}

TEST(GdiTest, StretchBltByDefaultReplicatesPixels)
{
    Dib src(3, 2), dst(6, 4);
    ASSERT_TRUE(src.Ok());
    ASSERT_TRUE(dst.Ok());
    EXPECT_EQ(GetStretchBltMode(dst.Dc()), BLACKONWHITE);
    src.Fill(5);
    ASSERT_TRUE(StretchBlt(dst.Dc(), 0, 0, 6, 4, src.Dc(), 0, 0, 3, 2, SRCCOPY));
    // Doubling both sides makes target pixels 2k and 2k + 1 come from source pixel k. The top byte
    // is masked off because only the colour is compared.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(dst.At(x, y) & 0x00FFFFFF, src.At(x / 2, y / 2) & 0x00FFFFFF)
                << x << ", " << y;
}

// An enlargement that hangs over an edge of its target is clipped to the bitmap: the pixels inside
// are the replicated source, every other pixel stays as it was, and nothing is written beyond the
// bitmap's rows (the sanitizer build sees a row written past either end of the storage).
TEST(GdiTest, StretchBltOverAnEdgeIsClippedToTheTarget)
{
    struct Case
    {
        const char* edge;
        int x, y;
    };
    // The 6 x 4 result is placed on an 8 x 6 target. "right" covers columns 3 to 8 and loses the
    // last one; "top-right" starts at row -3 and keeps only its fourth row, in columns 4 to 7.
    const Case cases[] = {
        {"bottom", 1, 3}, {"top", 1, -1},         {"right", 3, 1},
        {"left", -1, 1},  {"bottom-left", -2, 4}, {"top-right", 4, -3},
    };
    for (const int height : {6, -6})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.edge) + (height < 0 ? ", top-down" : ", bottom-up"));
            Dib src(3, 2), dst(8, height);
            ASSERT_TRUE(src.Ok());
            ASSERT_TRUE(dst.Ok());
            src.Fill(5);
            dst.Fill(6);
            std::vector<uint32_t> expected = dst.Rows();
            // Walks the unclipped result and drops the pixels that miss the target, so the source
            // pixel is still chosen from the full rectangle. At x = -1 the first visible column is
            // i = 1, which repeats source column 0.
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 6; ++i)
                {
                    const int x = c.x + i, y = c.y + j;
                    if (x >= 0 && x < 8 && y >= 0 && y < 6)
                        expected[static_cast<size_t>(y) * 8 + x] =
                            src.At(i / 2, j / 2) & 0x00FFFFFF;
                }
            ASSERT_TRUE(StretchBlt(dst.Dc(), c.x, c.y, 6, 4, src.Dc(), 0, 0, 3, 2, SRCCOPY));
            std::vector<uint32_t> got = dst.Rows();
            // Inside the target rectangle only the colour counts; outside, every bit stays.
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    if (x >= c.x && x < c.x + 6 && y >= c.y && y < c.y + 4)
                        got[static_cast<size_t>(y) * 8 + x] &= 0x00FFFFFF;
            EXPECT_EQ(got, expected);
        }
}

TEST(GdiTest, SelectObjectRefusesABitmapHeldByAnotherDc)
{
    const BITMAPINFO info = Header(2, 2, 32);
    void* bits;
    HBITMAP bitmap = NewDib(&info, &bits);
    HDC holder = NewMemoryDc();
    HDC other = NewMemoryDc();
    HGDIOBJ stock = SelectObject(holder, bitmap);
    ASSERT_NE(stock, nullptr);
    // The refusal must leave the holder's selection alone, which the next call confirms by getting
    // the same bitmap back.
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    EXPECT_EQ(SelectObject(holder, bitmap), bitmap); // already there: returned as the previous
    // Once released by its holder, the other DC may take it.
    EXPECT_EQ(SelectObject(holder, stock), bitmap);
    EXPECT_EQ(SelectObject(other, bitmap), stock);
    SelectObject(other, stock);
    DeleteDC(holder);
    DeleteDC(other);
    DeleteObject(bitmap);
}

TEST(GdiTest, DeletedObjectsAreGone)
{
    const BITMAPINFO info = Header(2, 2, 32);
    void* bits;
    HBITMAP bitmap = NewDib(&info, &bits);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(DeleteObject(bitmap));
    BITMAP described;
    EXPECT_EQ(GetObjectA(bitmap, sizeof(described), &described), 0);
    // The second deletion must report failure, not act on a handle that no longer names anything.
    EXPECT_FALSE(DeleteObject(bitmap));
    HDC dc = NewMemoryDc();
    EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));

    // A stale DC handle stays dead after its record has been handed out again.
    HDC next = NewMemoryDc();
    ASSERT_NE(next, nullptr);
    // If the new DC had the old handle value, deleting through the stale handle would destroy it.
    // The final DeleteDC shows that `next` survived the attempt.
    EXPECT_NE(next, dc);
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(next));
}

TEST(GdiTest, BitmapOutlivesTheDcThatHeldIt)
{
    const BITMAPINFO info = Header(2, 2, 32);
    void* bits;
    HBITMAP bitmap = NewDib(&info, &bits);
    HDC dc = NewMemoryDc();
    ASSERT_NE(SelectObject(dc, bitmap), nullptr);
    // The bitmap is deliberately still selected: deleting the DC must release it without deleting
    // it.
    EXPECT_TRUE(DeleteDC(dc));
    BITMAP described;
    EXPECT_EQ(GetObjectA(bitmap, sizeof(described), &described), static_cast<int>(sizeof(BITMAP)));
    HDC next = NewMemoryDc();
    HGDIOBJ stock = SelectObject(next, bitmap); // free to be selected again
    EXPECT_NE(stock, nullptr);
    SelectObject(next, stock);
    DeleteDC(next);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiTest, BitmapDeletedWhileSelectedGoesWhenSelectedOut)
{
    const BITMAPINFO info = Header(2, 2, 32);
    void* bits;
    HBITMAP bitmap = NewDib(&info, &bits);
    HDC dc = NewMemoryDc();
    HGDIOBJ stock = SelectObject(dc, bitmap);
    // Deletion reports success but waits while the DC holds the bitmap, so GetObjectA still
    // describes it. Selecting the stock bitmap back completes the deletion, which is why the test
    // ends without another DeleteObject.
    EXPECT_TRUE(DeleteObject(bitmap));
    BITMAP described;
    EXPECT_EQ(GetObjectA(bitmap, sizeof(described), &described), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    EXPECT_EQ(GetObjectA(bitmap, sizeof(described), &described), 0);
    DeleteDC(dc);
}

TEST(GdiTest, StockBitmapSurvivesDeleteObject)
{
    HDC dc = NewMemoryDc();
    const BITMAPINFO info = Header(2, 2, 32);
    void* bits;
    HBITMAP bitmap = NewDib(&info, &bits);
    HGDIOBJ stock = SelectObject(dc, bitmap);
    // Success here means only that the call was accepted: the stock bitmap is shared by memory
    // DCs, so it must remain describable and selectable afterwards.
    EXPECT_TRUE(DeleteObject(stock));
    BITMAP described;
    EXPECT_EQ(GetObjectA(stock, sizeof(described), &described), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

#ifndef _WIN32
TEST(GdiTest, MemoryDcsMadeAndDeletedLeaveNothingLive)
{
    // Counts are taken first and compared as differences, so objects already alive when the test
    // starts do not matter.
    const int dcs = TestLiveDCCount();
    const int bitmaps = TestLiveBitmapCount();
    for (int i = 0; i < 1000; ++i)
    {
        Dib dib(2, 2);
        ASSERT_TRUE(dib.Ok());
        // Exactly one extra DC is the Dib's own; the screen DCs borrowed by the helpers must not
        // remain in the count. The Dib is destroyed at the end of each pass, so a leak would
        // already show on the second one.
        ASSERT_EQ(TestLiveDCCount(), dcs + 1);
    }
    EXPECT_EQ(TestLiveDCCount(), dcs);
    EXPECT_EQ(TestLiveBitmapCount(), bitmaps);
}
#endif

} // namespace
