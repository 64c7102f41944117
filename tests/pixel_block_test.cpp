// The one size rule for the blocks of pixels the layer allocates (DIB sections, display stores).
#include "platform/pixel_block.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

TEST(PixelBlockTest, LayoutPadsRowsAndRefusesEmptyOrOversizedBlocks)
{
    struct Case
    {
        int width, height, bits;
        bool made;
        size_t stride, bytes;
    };
    const Case cases[] = {
        {1, 1, 32, true, 4, 4},
        {3, 2, 8, true, 4, 8}, // rows padded to 4 bytes
        {5, 3, 8, true, 8, 24},
        {7, 1, 16, true, 16, 16},
        {0, 4, 32, false, 0, 0}, // the system refuses a bitmap with a side of 0
        {4, 0, 32, false, 0, 0},
        {-4, 4, 32, false, 0, 0},
        {4, -4, 32, false, 0, 0},
        {4, 4, 0, false, 0, 0},
        {4, 4, 33, false, 0, 0},
        {16384, 65535, 32, true, 65536, 65536ull * 65535}, // just under 4 GiB
        {65536, 16384, 32, false, 0, 0},                   // exactly 4 GiB
        {INT_MAX, 1, 32, false, 0, 0},
        {1, INT_MAX, 32, false, 0, 0},
        {INT_MAX, 1, 8, true, 1ull << 31, 1ull << 31}, // the stride itself needs 64 bits to add up
        {INT_MAX, INT_MAX, 32, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits);
        PixelBlock block = {123, 456};
        ASSERT_EQ(PixelBlockLayout(c.width, c.height, c.bits, &block), c.made);
        if (c.made)
        {
            EXPECT_EQ(block.stride, c.stride);
            EXPECT_EQ(block.bytes, c.bytes);
        }
        else
        {
            EXPECT_EQ(block.stride, 123u) << "a refusal leaves the block alone";
            EXPECT_EQ(block.bytes, 456u);
        }
    }
}

} // namespace
