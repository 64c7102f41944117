// The native layer's handles, laid out for 64-bit and 32-bit pointers alike (both checked on any
// machine), and GDI's records keeping their addresses while the object table grows.
#include "platform/gdi/objects.h"
#include "platform/handle.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

const HandleKind KINDS[] = {HANDLE_BITMAP, HANDLE_DC, HANDLE_BRUSH, HANDLE_WINDOW};

template <typename Word>
class HandleLayoutTest : public testing::Test
{
};
using HandleWords = testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(HandleLayoutTest, HandleWords);

TYPED_TEST(HandleLayoutTest, EveryFieldComesBackAtItsLimitsAndOnlyForItsKind)
{
    using Layout = HandleLayout<TypeParam>;
    const uint32_t indices[] = {0, 1, Layout::MAX_RECORDS - 1};
    const uint32_t generations[] = {0, 1, Layout::GENERATION_MASK};
    for (HandleKind kind : KINDS)
        for (uint32_t index : indices)
            for (uint32_t generation : generations)
            {
                SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", index " << index
                                                << ", generation " << generation);
                const TypeParam handle = Layout::Encode(kind, index, generation);
                EXPECT_NE(handle, TypeParam{0});
                EXPECT_NE(handle, static_cast<TypeParam>(~TypeParam{0}));
                uint32_t decodedIndex = 0, decodedGeneration = 0;
                ASSERT_TRUE(Layout::Decode(handle, kind, &decodedIndex, &decodedGeneration));
                EXPECT_EQ(decodedIndex, index);
                EXPECT_EQ(decodedGeneration, generation);
                for (HandleKind other : KINDS)
                {
                    if (other != kind)
                    {
                        EXPECT_FALSE(
                            Layout::Decode(handle, other, &decodedIndex, &decodedGeneration));
                    }
                }
            }
}

TYPED_TEST(HandleLayoutTest, RefusesValuesNoRecordHandsOut)
{
    using Layout = HandleLayout<TypeParam>;
    uint32_t index, generation;
    EXPECT_FALSE(Layout::Decode(TypeParam{0}, HANDLE_DC, &index, &generation));
    // The right kind with no index: a small integer, never a record's handle.
    EXPECT_FALSE(Layout::Decode(TypeParam{HANDLE_DC}, HANDLE_DC, &index, &generation));
    const unsigned used = Layout::KIND_BITS + Layout::INDEX_BITS + Layout::GENERATION_BITS;
    if (used < sizeof(TypeParam) * 8)
    {
        const TypeParam beyond = Layout::Encode(HANDLE_DC, 3, 5) | TypeParam{1} << used;
        EXPECT_FALSE(Layout::Decode(beyond, HANDLE_DC, &index, &generation));
    }
}

TYPED_TEST(HandleLayoutTest, GenerationsWrapWithinTheirField)
{
    using Layout = HandleLayout<TypeParam>;
    EXPECT_EQ(Layout::NextGeneration(0), 1u);
    EXPECT_EQ(Layout::NextGeneration(Layout::GENERATION_MASK), 0u);
    // A 32-bit handle still names thousands of records and tells 256 lives of one apart.
    EXPECT_GE(Layout::MAX_RECORDS, 0xFFFFu);
    EXPECT_GE(Layout::GENERATION_MASK, 0xFFu);
}

TEST(GdiTableTest, RecordsKeepTheirAddressWhileTheTableGrows)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const GdiBitmap* record = GdiLookupBitmap(bitmap);
    ASSERT_NE(record, nullptr);

    std::vector<HDC> dcs;
    for (int i = 0; i < 3000; ++i)
    {
        dcs.push_back(CreateCompatibleDC(nullptr));
        ASSERT_NE(dcs.back(), nullptr);
    }
    EXPECT_EQ(GdiLookupBitmap(bitmap), record);
    EXPECT_EQ(record->bits, bits);
    for (HDC dc : dcs)
        EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
}

} // namespace
