// Surface: the empty state, both kinds of storage, the on-demand drawing context, and failures.
#include "support/blit_model.h"
#include "support/test_surface.h"

#include "support/layer_hooks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// Goes byte by byte, so it suits both pixel storage and whole structs. A count of 0 passes without
// reading; with a larger count `data` must be readable, which is why the creation tests first
// assert that the pixels are not null.
bool AllZero(const void* data, size_t bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i])
            return false;
    return true;
}

// Checks the raw fields as well as the public getters. The whole BITMAPINFO must be zero, so a
// surface whose creation was refused does not pass here: its header keeps the requested size, and
// the tests for that case check fields one by one.
void ExpectEmpty(const TestSurface& s)
{
    EXPECT_EQ(s.Bitmap(), nullptr);
    EXPECT_EQ(s.OldObject(), nullptr);
    EXPECT_TRUE(AllZero(&s.Info(), sizeof(BITMAPINFO)));
    EXPECT_EQ(s.Bits(), nullptr);
    EXPECT_EQ(s.Pixels(), nullptr);
    EXPECT_EQ(s.Dc(), nullptr);
    EXPECT_EQ(s.ColorKey(), 0u);
    EXPECT_EQ(s.Width(), 0);
    EXPECT_EQ(s.Height(), 0);
}

// The field values a failed creation must leave alone.
struct Fields
{
    HBITMAP bitmap;
    HGDIOBJ oldObject;
    BITMAPINFO info;
    uint8_t* bits;
    HDC dc;
    COLORREF key;

    // Copies handles and pointers by value, not the pixels behind them, so ExpectSame notices
    // replaced storage but not changed pixel contents.
    explicit Fields(const TestSurface& s)
        : bitmap(s.Bitmap()), oldObject(s.OldObject()), info(s.Info()), bits(s.Bits()), dc(s.Dc()),
          key(s.ColorKey())
    {
    }
    void ExpectSame(const TestSurface& s) const
    {
        EXPECT_EQ(s.Bitmap(), bitmap);
        EXPECT_EQ(s.OldObject(), oldObject);
        // BITMAPINFO has no operator==, so the header and the colour entry are compared as bytes.
        EXPECT_EQ(std::memcmp(&s.Info(), &info, sizeof(info)), 0);
        EXPECT_EQ(s.Bits(), bits);
        EXPECT_EQ(s.Dc(), dc);
        EXPECT_EQ(s.ColorKey(), key);
    }
};

// Returns a malloc'd block for CreateMemory, which takes it over on success; after a refusal the
// caller must free it. The pixels differ from each other so that a mix-up shows: with `first`
// 0x11223344, pixel 1 is 0x12233445. The sum is unsigned, so running past 32 bits wraps
// harmlessly.
uint32_t* NewBlock(int width, int height, uint32_t first)
{
    uint32_t* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * width * height));
    for (int i = 0; i < width * height; ++i)
        block[i] = first + static_cast<uint32_t>(i) * 0x01010101u;
    return block;
}

TEST(SurfaceTest, StartsEmpty)
{
    TestSurface s;
    ExpectEmpty(s);
    EXPECT_EQ(s.OpenDC(), nullptr);
    EXPECT_EQ(s.KeyPixel(), 0u);
}

TEST(SurfaceTest, MemoryStorageMarkerHasEveryBitSet)
{
    // intptr_t is as wide as a pointer, so -1 stands for all bits set on 32-bit and 64-bit builds
    // alike.
    EXPECT_EQ(reinterpret_cast<intptr_t>(MEMORY_STORAGE), -1);
    static_assert(sizeof(MEMORY_STORAGE) == sizeof(void*), "handle-sized");
}

TEST(SurfaceTest, ReleaseOnEmptySurfaceOnlyClears)
{
    TestSurface s;
    // Gives Release something to clear; on a fresh surface ExpectEmpty would pass even if Release
    // did nothing.
    s.SetColorKey(0x00123456);
    s.Release();
    ExpectEmpty(s);
}

TEST(SurfaceTest, DibStorageIsZeroedAndDescribed)
{
    TestSurface s;
    ASSERT_EQ(s.CreateDib(640, 480), 1);
    EXPECT_NE(s.Bitmap(), nullptr);
    // A non-null handle is not enough, because the marker for memory storage is non-null too.
    EXPECT_NE(s.Bitmap(), MEMORY_STORAGE);
    ASSERT_NE(s.Pixels(), nullptr);
    EXPECT_EQ(s.Pixels(), s.Bits());
    // Creation alone opens no context; that waits for the first OpenDC.
    EXPECT_EQ(s.Dc(), nullptr);
    EXPECT_EQ(s.Width(), 640);
    EXPECT_EQ(s.Height(), 480);
    EXPECT_TRUE(AllZero(s.Pixels(), 640 * 480 * 4));

    const BITMAPINFOHEADER& h = s.Info().bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 640);
    // A positive height makes the DIB bottom-up: the first row in memory is the lowest one on
    // screen.
    EXPECT_EQ(h.biHeight, 480);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 32);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    // Zero is allowed here for BI_RGB, where the image size follows from width, height and bit
    // count.
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_TRUE(AllZero(&s.Info().bmiColors, sizeof(RGBQUAD)));

    // The handle is a real DIB section whose pixels are the surface's.
    BITMAP info = {};
    // GetObjectA returns the number of bytes it filled in. Asserting the full size first keeps the
    // checks below from reading a struct that was never written.
    ASSERT_EQ(GetObjectA(s.Bitmap(), sizeof(info), &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 640);
    EXPECT_EQ(info.bmHeight, 480);
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmBits, s.Pixels());
}

TEST(SurfaceTest, DibRowsRunBottomUpThroughTheContext)
{
    // A platform copy into the top-left pixel must land in the last row of storage.
    TestSurface s;
    // Two rows of three pixels keep the orientations apart: the top-left pixel of a bottom-up
    // surface is at index (2 - 1 - 0) * 3 + 0 = 3, while a top-down one would have it at 0.
    ASSERT_EQ(s.CreateDib(3, 2), 1);
    TestSurface from;
    ASSERT_EQ(from.CreateDib(1, 1), 1);
    *reinterpret_cast<uint32_t*>(from.Pixels()) = 0x00A1B2C3;
    HDC fromDc = from.OpenDC();
    ASSERT_NE(fromDc, nullptr);
    ASSERT_NE(s.OpenDC(), nullptr);
    ASSERT_TRUE(BitBlt(s.OpenDC(), 0, 0, 1, 1, fromDc, 0, 0, SRCCOPY));
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(s.Pixels());
    EXPECT_EQ(pixels[3], 0x00A1B2C3u); // row 1 in memory is the top row
    EXPECT_EQ(pixels[0], 0u);
    // The blit model must find the same pixel, so its y counts from the top row down.
    EXPECT_EQ(*blit_model::PixelAddress(s, 0, 0), 0x00A1B2C3u);
}

TEST(SurfaceTest, MemoryStorageWithoutBlockIsZeroed)
{
    TestSurface s;
    ASSERT_EQ(s.CreateMemory(32, 32, nullptr), 1);
    EXPECT_EQ(s.Bitmap(), MEMORY_STORAGE);
    ASSERT_NE(s.Pixels(), nullptr);
    EXPECT_EQ(s.Width(), 32);
    EXPECT_EQ(s.Height(), 32);
    EXPECT_TRUE(AllZero(s.Pixels(), 32 * 32 * 4));
    const BITMAPINFOHEADER& h = s.Info().bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 32);
    EXPECT_EQ(h.biHeight, 32);
}

TEST(SurfaceTest, MemoryStorageTakesOverCallersBlockAndFreesIt)
{
    // Release must free the block exactly once: the sanitizer builds report a leak or a double
    // free.
    uint32_t* block = NewBlock(4, 3, 0x11223344);
    // A separate copy is needed because the surface adopts `block` itself; comparing its pixels
    // with `block` would compare the memory with itself.
    std::unique_ptr<uint32_t[]> expected(new uint32_t[12]);
    std::memcpy(expected.get(), block, 12 * sizeof(uint32_t));

    TestSurface s;
    ASSERT_EQ(s.CreateMemory(4, 3, block), 1);
    EXPECT_EQ(s.Bitmap(), MEMORY_STORAGE);
    EXPECT_EQ(s.Pixels(), reinterpret_cast<uint8_t*>(block));
    EXPECT_EQ(s.Width(), 4);
    EXPECT_EQ(s.Height(), 3);
    EXPECT_EQ(std::memcmp(s.Pixels(), expected.get(), 12 * sizeof(uint32_t)), 0);
    s.Release();
    ExpectEmpty(s);
}

TEST(SurfaceTest, DestructorFreesCallersBlock)
{
    Surface* s = new Surface;
    ASSERT_EQ(s->CreateMemory(2, 2, NewBlock(2, 2, 7)), 1);
    delete s;
}

TEST(SurfaceTest, MemorySurfaceHasNoContext)
{
    TestSurface s;
    ASSERT_EQ(s.CreateMemory(8, 8, nullptr), 1);
    // Memory storage has no GDI bitmap to select, so OpenDC must fail and leave the context fields
    // null.
    EXPECT_EQ(s.OpenDC(), nullptr);
    EXPECT_EQ(s.Dc(), nullptr);
    EXPECT_EQ(s.OldObject(), nullptr);
}

TEST(SurfaceTest, CreateMemoryRefusesByteCountsBeyond32Bits)
{
    struct Case
    {
        int width;
        int height;
    };
    // The byte count is width * height * 4. For 32768 x 32768 that is 2^32, which cut to 32 bits
    // would be 0; for 16385 x 65536 it would be cut to 262144. Either would allocate far too
    // little if the multiplication wrapped unnoticed.
    const Case cases[] = {
        {32768, 32768},     // exactly 4 GiB
        {65536, 16384},     // exactly 4 GiB
        {16385, 65536},     // just over
        {INT_MAX, 1},       // the product of the ints overflows int
        {1, INT_MAX},       // likewise
        {INT_MAX, INT_MAX}, // overflows 32 bits before the multiply by 4
        {46341, 46341},     // width * height alone overflows int
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TestSurface s;
        EXPECT_EQ(s.CreateMemory(c.width, c.height, nullptr), 0);
        EXPECT_EQ(s.Bitmap(), nullptr);
        EXPECT_EQ(s.Pixels(), nullptr);
        EXPECT_EQ(s.Width(), 0);
        EXPECT_EQ(s.Height(), 0);
        // The size passed in stays in the header although the surface counts as empty.
        EXPECT_EQ(s.Info().bmiHeader.biWidth, c.width);
        EXPECT_EQ(s.Info().bmiHeader.biHeight, c.height);
        // The size left in the header must not make the surface look occupied to the next
        // creation.
        EXPECT_EQ(s.CreateMemory(2, 2, nullptr), 1);
    }
}

TEST(SurfaceTest, SecondCreationFailsAndChangesNothing)
{
    enum Kind
    {
        DIB,
        MEMORY,
        MEMORY_BLOCK
    };
    // The kinds run in all nine pairings; the trace prints them as numbers, 0 for DIB, 1 for
    // MEMORY and 2 for MEMORY_BLOCK.
    const Kind kinds[] = {DIB, MEMORY, MEMORY_BLOCK};
    for (Kind first : kinds)
        for (Kind second : kinds)
        {
            SCOPED_TRACE(testing::Message() << "first " << first << ", second " << second);
            TestSurface s;
            int made = 0;
            if (first == DIB)
                made = s.CreateDib(5, 4);
            else
                made = s.CreateMemory(5, 4, first == MEMORY ? nullptr : NewBlock(5, 4, 1));
            ASSERT_EQ(made, 1);
            if (first == DIB)
            {
                ASSERT_NE(s.OpenDC(), nullptr); // an open context must survive too
            }
            s.SetColorKey(0x00010203);
            // Taken after the context is open and the key is set, so both are part of what the
            // refused creation must preserve. The second size, 7 x 9, differs from 5 x 4 in both
            // directions, so an overwritten header shows.
            const Fields before(s);

            uint32_t* block = nullptr;
            int again = 0;
            if (second == DIB)
                again = s.CreateDib(7, 9);
            else if (second == MEMORY)
                again = s.CreateMemory(7, 9, nullptr);
            else
                again = s.CreateMemory(7, 9, block = NewBlock(7, 9, 2));
            EXPECT_EQ(again, 0);
            before.ExpectSame(s);
            EXPECT_EQ(s.Width(), 5);
            EXPECT_EQ(s.Height(), 4);
            // For the other two kinds `block` is still null, and free ignores null.
            std::free(block); // refused, so still the caller's
        }
}

TEST(SurfaceTest, ReleasedSurfaceTakesNewStorageOfEitherKind)
{
    enum Kind
    {
        DIB,
        MEMORY
    };
    const Kind kinds[] = {DIB, MEMORY};
    for (Kind first : kinds)
        for (Kind second : kinds)
        {
            SCOPED_TRACE(testing::Message() << "first " << first << ", second " << second);
            TestSurface s;
            ASSERT_EQ(first == DIB ? s.CreateDib(4, 4) : s.CreateMemory(4, 4, nullptr), 1);
            // A non-zero key lets ExpectEmpty prove that Release resets it along with the storage.
            s.SetColorKey(0x00FFFFFF);
            s.Release();
            ExpectEmpty(s);
            ASSERT_EQ(second == DIB ? s.CreateDib(6, 2) : s.CreateMemory(6, 2, nullptr), 1);
            EXPECT_EQ(s.Width(), 6);
            EXPECT_EQ(s.Height(), 2);
            // Compares two truth values: the marker must be there for memory storage and absent
            // for a DIB.
            EXPECT_EQ(s.Bitmap() == MEMORY_STORAGE, second == MEMORY);
            EXPECT_TRUE(AllZero(s.Pixels(), 6 * 2 * 4));
        }
}

TEST(SurfaceTest, OpenDcHoldsTheDibAndStaysOpenUntilClosed)
{
#ifndef _WIN32
    // Counted before any surface exists, so the later comparison finds a context left open by
    // either surface in this test.
    const int liveDcs = TestLiveDCCount();
#endif
    TestSurface s;
    ASSERT_EQ(s.CreateDib(4, 4), 1);
    HDC dc = s.OpenDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(s.Dc(), dc);
    EXPECT_EQ(s.OpenDC(), dc);

    // What the first selection displaced is the new context's stock bitmap.
    BITMAP stock = {};
    ASSERT_EQ(GetObjectA(s.OldObject(), sizeof(stock), &stock), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(stock.bmWidth, 1);
    EXPECT_EQ(stock.bmHeight, 1);
    EXPECT_EQ(stock.bmBitsPixel, 1);

    // The context reaches the surface's own pixels.
    TestSurface target;
    ASSERT_EQ(target.CreateDib(4, 4), 1);
    // Index 5 is the second pixel of the second row in memory, and both surfaces are laid out
    // alike, so it arrives at the same index. The top byte 0x80 checks that the copy carries all
    // 32 bits.
    reinterpret_cast<uint32_t*>(s.Pixels())[5] = 0x80112233;
    ASSERT_TRUE(BitBlt(target.OpenDC(), 0, 0, 4, 4, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(reinterpret_cast<uint32_t*>(target.Pixels())[5], 0x80112233u);
    // `target` lives until the end of the test, so its context has to be closed by hand before the
    // live contexts are counted.
    target.CloseDC();

    const HGDIOBJ old = s.OldObject();
    s.CloseDC();
    EXPECT_EQ(s.Dc(), nullptr);
    EXPECT_EQ(s.OldObject(), old); // kept after closing
    // Taken after the first close, so the second CloseDC is shown to change nothing.
    const Fields closed(s);
    s.CloseDC();
    closed.ExpectSame(s);
    // The closed context is gone and the bitmap is free to go into another one.
    EXPECT_FALSE(DeleteDC(dc));
#ifndef _WIN32
    EXPECT_EQ(TestLiveDCCount(), liveDcs);
#endif
    HDC reopened = s.OpenDC();
    ASSERT_NE(reopened, nullptr);
    s.CloseDC();
}

TEST(SurfaceTest, ReleaseClosesTheContextAndDeletesTheBitmap)
{
#ifndef _WIN32
    const int liveDcs = TestLiveDCCount();
    const int liveBitmaps = TestLiveBitmapCount();
#endif
    TestSurface s;
    ASSERT_EQ(s.CreateDib(8, 8), 1);
    HDC dc = s.OpenDC();
    ASSERT_NE(dc, nullptr);
    // Both handles are saved beforehand because Release clears the fields that hold them.
    HBITMAP bitmap = s.Bitmap();
    s.Release();
    ExpectEmpty(s);
    // Both handles are dead: had the bitmap still been selected, it would have outlived the call.
    BITMAP info;
    EXPECT_EQ(GetObjectA(bitmap, sizeof(info), &info), 0);
    EXPECT_FALSE(DeleteDC(dc));
#ifndef _WIN32
    // The surface is still in scope here, so it is Release and not the destructor that brought the
    // counts back.
    EXPECT_EQ(TestLiveDCCount(), liveDcs);
    EXPECT_EQ(TestLiveBitmapCount(), liveBitmaps);
#endif
}

TEST(SurfaceTest, RefusedDibSectionLeavesSurfaceEmpty)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    TestSurface s;
    // Armed directly before the call it is meant for, since it applies to the next DIB section
    // created.
    TestFailNext(TEST_FAIL_CREATE_DIB_SECTION);
    EXPECT_EQ(s.CreateDib(640, 480), 0);
    EXPECT_EQ(s.Bitmap(), nullptr);
    EXPECT_EQ(s.Bits(), nullptr);
    EXPECT_EQ(s.Width(), 0);
    EXPECT_EQ(s.Height(), 0);
    // The header still says 640 x 480, yet without a bitmap there is nothing to open a context on.
    EXPECT_EQ(s.OpenDC(), nullptr);
    EXPECT_EQ(s.Info().bmiHeader.biWidth, 640);
    EXPECT_EQ(s.Info().bmiHeader.biHeight, 480);
    // Nothing was taken, so the next attempt starts from scratch and succeeds.
    EXPECT_EQ(s.CreateDib(640, 480), 1);
    EXPECT_EQ(s.Width(), 640);
}

TEST(SurfaceTest, OpenDcRetriesAfterContextCouldNotBeMade)
{
    BW_SKIP_WITHOUT_LAYER_HOOKS();
    const int liveDcs = TestLiveDCCount();
    TestSurface s;
    ASSERT_EQ(s.CreateDib(2, 2), 1);
    TestFailNext(TEST_FAIL_CREATE_COMPATIBLE_DC);
    EXPECT_EQ(s.OpenDC(), nullptr);
    EXPECT_EQ(s.Dc(), nullptr);
    // No context means no selection took place, so there is no displaced object to remember.
    EXPECT_EQ(s.OldObject(), nullptr);
    s.CloseDC(); // nothing to close

    HDC dc = s.OpenDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(s.Dc(), dc);
    EXPECT_NE(s.OldObject(), nullptr);
    // The failed attempt must not be counted: only the context from the retry is live.
    EXPECT_EQ(TestLiveDCCount(), liveDcs + 1);
    s.Release();
    EXPECT_EQ(TestLiveDCCount(), liveDcs);
}

TEST(SurfaceTest, KeyPixelMovesTheKeyIntoPixelOrder)
{
    struct Case
    {
        COLORREF key;
        uint32_t pixel;
    };
    // A COLORREF is 0x00BBGGRR and a pixel 0x00RRGGBB, so red and blue change places and the top
    // byte is dropped. In the last case 0x7F123456 has red 0x56, green 0x34 and blue 0x12, which
    // gives 0x00563412.
    const Case cases[] = {
        {0x00000000, 0x00000000}, // the default, black
        {0x000000FF, 0x00FF0000}, // pure red
        {0x0000FF00, 0x0000FF00}, // green stays in the middle
        {0x00FF0000, 0x000000FF}, // pure blue
        {0x00FF8040, 0x004080FF}, // red 0x40, green 0x80, blue 0xFF
        {0xFF000000, 0x00000000}, // only the top byte: dropped
        {0xFFFFFFFF, 0x00FFFFFF}, {0x7F123456, 0x00563412},
    };
    for (const Case& c : cases)
    {
        TestSurface s;
        s.SetColorKey(c.key);
        EXPECT_EQ(s.KeyPixel(), c.pixel) << std::hex << "key 0x" << c.key;
    }
}

} // namespace
