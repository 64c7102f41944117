// SetRect and IntersectRect facts the blitter's clipping relies on; the same table runs against
// the real USER on Windows and against platform/ natively.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

// In the global namespace, beside RECT, so that GoogleTest's assertions find them.
static bool operator==(const RECT& a, const RECT& b)
{
    // Compares the four edges exactly, so two empty rectangles at different places are unequal.
    // The tests need that to tell a zeroed result from one merely empty.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace
{

// One row of the table. `expected` is compared as zero or nonzero, and `result` is what the
// destination must hold afterwards, in the FALSE cases too.
struct IntersectCase
{
    const char* name;
    RECT a;
    RECT b;
    BOOL expected;
    RECT result;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const IntersectCase& c, std::ostream* out)
{
    *out << c.name;
}

// What the destination must hold when there is no overlap: it is overwritten with zeros, not left
// as it was.
const RECT ZERO = {0, 0, 0, 0};

// Right and bottom edges are exclusive. For "touching right edge" the larger left is 10 and the
// smaller right is 10, so no unit is shared and the answer is FALSE. The rows near INT_MIN and
// INT_MAX need edges to be compared, not subtracted: INT_MAX - INT_MIN does not fit in an int.
const IntersectCase INTERSECT_CASES[] = {
    {"overlap", {0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}},
    {"contained", {-5, -5, 50, 50}, {1, 2, 3, 4}, TRUE, {1, 2, 3, 4}},
    {"identical", {1, 2, 3, 4}, {1, 2, 3, 4}, TRUE, {1, 2, 3, 4}},
    {"touching right edge", {0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, ZERO},
    {"touching bottom edge", {0, 0, 10, 10}, {0, 10, 10, 20}, FALSE, ZERO},
    {"touching corner", {0, 0, 10, 10}, {10, 10, 20, 20}, FALSE, ZERO},
    {"apart", {0, 0, 10, 10}, {30, 30, 40, 40}, FALSE, ZERO},
    {"first empty width", {5, 0, 5, 10}, {0, 0, 10, 10}, FALSE, ZERO},
    {"first empty height", {0, 5, 10, 5}, {0, 0, 10, 10}, FALSE, ZERO},
    {"second inverted", {0, 0, 10, 10}, {8, 8, 2, 2}, FALSE, ZERO},
    {"both inverted", {8, 8, 2, 2}, {9, 9, 1, 1}, FALSE, ZERO},
    {"near limits",
     {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
     {INT_MIN + 1, -7, INT_MAX - 1, INT_MAX},
     TRUE,
     {INT_MIN + 1, -7, INT_MAX - 1, INT_MAX}},
    {"one unit at the top",
     {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX},
     {0, 0, INT_MAX, INT_MAX},
     TRUE,
     {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX}},
    {"one unit at the bottom",
     {INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1},
     {INT_MIN, INT_MIN, 0, 0},
     TRUE,
     {INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1}},
    {"empty at INT_MAX", {INT_MAX, 0, INT_MAX, 1}, {0, 0, INT_MAX, 1}, FALSE, ZERO},
    {"wider than int can count",
     {INT_MIN, 0, INT_MAX, 1},
     {INT_MIN, 0, INT_MAX, 1},
     TRUE,
     {INT_MIN, 0, INT_MAX, 1}},
    {"extremes touching",
     {INT_MIN, INT_MIN, 0, INT_MAX},
     {0, INT_MIN, INT_MAX, INT_MAX},
     FALSE,
     ZERO},
};

class IntersectRectTable : public testing::TestWithParam<IntersectCase>
{
};

TEST_P(IntersectRectTable, GivesOverlapOrZero)
{
    const IntersectCase& c = GetParam();
    // Four distinct nonzero values, so a destination left unwritten cannot pass for ZERO or for an
    // overlap.
    RECT out = {11, 22, 33, 44};
    // Both sides are reduced to zero or nonzero, because a BOOL success may be a nonzero value
    // other than TRUE.
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b) != 0, c.expected != 0);
    EXPECT_EQ(out, c.result);

    // The rule is symmetric.
    RECT swapped = {11, 22, 33, 44};
    EXPECT_EQ(IntersectRect(&swapped, &c.b, &c.a) != 0, c.expected != 0);
    EXPECT_EQ(swapped, c.result);
}

TEST_P(IntersectRectTable, DestinationMayBeEitherSource)
{
    const IntersectCase& c = GetParam();
    // The parameter is const, so a copy serves as both source and destination. Clearing the
    // destination before reading both sources would lose an input here.
    RECT a = c.a;
    EXPECT_EQ(IntersectRect(&a, &a, &c.b) != 0, c.expected != 0);
    EXPECT_EQ(a, c.result);

    RECT b = c.b;
    EXPECT_EQ(IntersectRect(&b, &c.a, &b) != 0, c.expected != 0);
    EXPECT_EQ(b, c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntersectRectTable, testing::ValuesIn(INTERSECT_CASES),
                         [](const testing::TestParamInfo<IntersectCase>& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so spaces become underscores: "touching corner" gives
                             // "touching_corner". A new case needs a unique name without other
                             // punctuation.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

TEST(SetRect, StoresAllFourValuesUnchanged)
{
    // None of the values stored below is 1, so a field that was skipped shows up.
    RECT r = {1, 1, 1, 1};
    EXPECT_NE(SetRect(&r, INT_MIN, INT_MAX, -3, 7), 0);
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(r, (RECT{INT_MIN, INT_MAX, -3, 7}));

    // An inverted rectangle is stored as given; emptiness is the reader's business.
    EXPECT_NE(SetRect(&r, 10, 20, 5, 2), 0);
    EXPECT_EQ(r, (RECT{10, 20, 5, 2}));
}

TEST(SetRect, NullRectangleFails)
{
    EXPECT_EQ(SetRect(nullptr, 0, 0, 1, 1), 0);
}

} // namespace
