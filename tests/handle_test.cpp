// The native layer's handles, laid out for 64-bit and 32-bit pointers alike (both checked on any
// machine), the table of records they name, and GDI's records keeping their addresses while the
// object table grows.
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

// A record that knows its own index, as the layer's records do.
struct TestRecord
{
    uint32_t index;
    int value;
};

template <typename Word>
using TestTable = HandleTable<TestRecord, Word>;

template <typename Word>
TestRecord* Make(TestTable<Word>& table, HandleKind kind, Word* handle)
{
    uint32_t index = UINT32_MAX;
    TestRecord* record = table.Allocate(kind, &index);
    if (record)
    {
        record->index = index;
        *handle = table.HandleOf(index);
    }
    return record;
}

template <typename Word>
class HandleTableTest : public testing::Test
{
};
TYPED_TEST_SUITE(HandleTableTest, HandleWords);

TYPED_TEST(HandleTableTest, AFreedRecordsHandlesStayRefusedThroughItsSlotsLaterLives)
{
    using Layout = HandleLayout<TypeParam>;
    TestTable<TypeParam> table;
    TypeParam first = 0;
    TestRecord* record = Make(table, HANDLE_DC, &first);
    ASSERT_NE(record, nullptr);
    record->value = 7;
    // Every life the generation field tells apart, up to a few thousand: each takes the freed slot
    // and the same address, starts cleared, and none of the earlier lives' handles works.
    const uint32_t lives = Layout::GENERATION_MASK < 2000 ? Layout::GENERATION_MASK : 2000;
    std::vector<TypeParam> earlier = {first};
    for (uint32_t life = 1; life <= lives; ++life)
    {
        table.Free(record->index);
        EXPECT_EQ(table.Lookup(earlier.back(), HANDLE_DC), nullptr);
        TypeParam handle = 0;
        ASSERT_EQ(Make(table, HANDLE_DC, &handle), record) << "life " << life;
        EXPECT_EQ(record->value, 0) << "life " << life;
        EXPECT_EQ(table.Lookup(handle, HANDLE_DC), record);
        for (TypeParam old : earlier)
            ASSERT_EQ(table.Lookup(old, HANDLE_DC), nullptr) << "life " << life;
        earlier.push_back(handle);
    }
    // Past the field, the generation wraps and the first life's handle names the slot again.
    if (lives == Layout::GENERATION_MASK)
    {
        table.Free(record->index);
        TypeParam handle = 0;
        ASSERT_EQ(Make(table, HANDLE_DC, &handle), record);
        EXPECT_EQ(handle, first);
    }
}

TYPED_TEST(HandleTableTest, RefusesHandlesOfAnotherKindOrSlot)
{
    TestTable<TypeParam> table;
    TypeParam dc = 0, bitmap = 0, freed = 0;
    TestRecord* dcRecord = Make(table, HANDLE_DC, &dc);
    TestRecord* bitmapRecord = Make(table, HANDLE_BITMAP, &bitmap);
    TestRecord* freedRecord = Make(table, HANDLE_DC, &freed);
    ASSERT_TRUE(dcRecord && bitmapRecord && freedRecord);
    table.Free(freedRecord->index);
    using Layout = HandleLayout<TypeParam>;
    const struct
    {
        const char* what;
        TypeParam handle;
        HandleKind kind;
        TestRecord* expected;
    } cases[] = {
        {"a DC as a DC", dc, HANDLE_DC, dcRecord},
        {"a bitmap as a bitmap", bitmap, HANDLE_BITMAP, bitmapRecord},
        {"a DC as a bitmap", dc, HANDLE_BITMAP, nullptr},
        {"a bitmap as a DC", bitmap, HANDLE_DC, nullptr},
        {"a DC as a window", dc, HANDLE_WINDOW, nullptr},
        {"a bitmap's slot under the DC kind", Layout::Encode(HANDLE_DC, 1, 0), HANDLE_DC, nullptr},
        {"a freed DC, its slot not reused", freed, HANDLE_DC, nullptr},
        {"a slot beyond the table", Layout::Encode(HANDLE_DC, 3, 0), HANDLE_DC, nullptr},
        {"a live slot in another generation", Layout::Encode(HANDLE_DC, 0, 1), HANDLE_DC, nullptr},
        {"null", TypeParam{0}, HANDLE_DC, nullptr},
        {"a free slot's value under no kind", Layout::Encode(HANDLE_DC, 2, 1) & ~TypeParam{0xFF},
         static_cast<HandleKind>(0), nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.Lookup(c.handle, c.kind), c.expected) << c.what;
}

TEST(HandleTableTest, RefusesARecordPastTheLimitUntilOneIsFreed)
{
    // The 32-bit layout's limit: few enough records to fill the table.
    TestTable<uint32_t> table;
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < HandleLayout<uint32_t>::MAX_RECORDS; ++i)
    {
        uint32_t handle = 0;
        ASSERT_NE(Make(table, HANDLE_BITMAP, &handle), nullptr) << "record " << i;
        handles.push_back(handle);
    }
    uint32_t index = 0, handle = 0;
    EXPECT_EQ(table.Allocate(HANDLE_BITMAP, &index), nullptr);
    EXPECT_EQ(table.Allocate(HANDLE_DC, &index), nullptr);
    // A full table still answers for what it holds.
    TestRecord* last = table.Lookup(handles.back(), HANDLE_BITMAP);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index, HandleLayout<uint32_t>::MAX_RECORDS - 1);

    TestRecord* middle = table.Lookup(handles[1000], HANDLE_BITMAP);
    ASSERT_NE(middle, nullptr);
    table.Free(middle->index);
    EXPECT_EQ(Make(table, HANDLE_DC, &handle), middle);
    EXPECT_EQ(table.Lookup(handle, HANDLE_DC), middle);
    EXPECT_EQ(table.Allocate(HANDLE_BITMAP, &index), nullptr);
}

// A walk over records 0..4 (4 freed before it) where record 1 frees record 3 ahead of the walk and
// record 2 frees itself and makes four, which take slots 2 (behind the walk), 3 and 4 (ahead) and a
// new slot 5.
TEST(HandleTableTest, AWalkSeesOnlyLiveRecordsWhileItsVisitsFreeAndMakeThem)
{
    HandleTable<TestRecord> table;
    std::vector<TestRecord*> records;
    for (int i = 0; i < 5; ++i)
    {
        uintptr_t handle = 0;
        records.push_back(Make(table, HANDLE_WINDOW, &handle));
        ASSERT_NE(records.back(), nullptr);
        records.back()->value = 10 + i;
    }
    table.Free(records[4]->index); // freed before the walk: never seen

    std::vector<int> seen;
    table.ForEach(
        [&](TestRecord& record)
        {
            seen.push_back(record.value);
            uintptr_t handle = 0;
            if (record.value == 11)
                table.Free(records[3]->index);
            if (record.value == 12)
            {
                table.Free(record.index);
                Make(table, HANDLE_WINDOW, &handle)->value = 20; // slot 2 again, behind the walk
                Make(table, HANDLE_WINDOW, &handle)->value = 21; // slot 3, ahead
                Make(table, HANDLE_WINDOW, &handle)->value = 22; // slot 4, ahead
                Make(table, HANDLE_WINDOW, &handle)->value = 23; // slot 5, a new one
            }
        });
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 12, 21, 22, 23}));

    // Find stops at the first match, in index order, and finds nothing once none matches.
    seen.clear();
    TestRecord* found = table.Find(
        [&](TestRecord& record)
        {
            seen.push_back(record.value);
            return record.value > 20;
        });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, 21);
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 20, 21}));
    EXPECT_EQ(table.Find([](TestRecord& record) { return record.value == 12; }), nullptr);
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
