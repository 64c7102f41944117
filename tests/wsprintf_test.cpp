// wsprintfA as the system formats: its own flag rules, not the C library's, and a hard limit of
// 1024 characters with the terminator.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace
{

struct FormatCase
{
    const char* expected;
    int (*format)(char* buffer);
};

const FormatCase FORMAT_CASES[] = {
    {"Brindlework FPS:250", [](char* b) { return wsprintfA(b, "%s FPS:%d", "Brindlework", 250); }},
    {"-42|  -42|-42  |-0042",
     [](char* b) { return wsprintfA(b, "%d|%5d|%-5d|%05d", -42, -42, -42, -42); }},
    {"-7 -2147483648", [](char* b) { return wsprintfA(b, "%i %d", -7, INT_MIN); }},
    {"4294967295 0", [](char* b) { return wsprintfA(b, "%u %u", -1, 0u); }},
    {"ffffffd6|FFFFFFD6|0xffffffd6|0XFFFFFFD6|FFFFFFD6",
     [](char* b) { return wsprintfA(b, "%x|%X|%#x|%#X|%08X", -42, -42, -42, -42, -42); }},
    // The 0x prefix is outside the width and the precision, and zero also gets one.
    {"0x0|    0x1|0x00001|0x00ab",
     [](char* b) { return wsprintfA(b, "%#x|%#5x|%#05x|%#.4x", 0, 1, 1, 0xab); }},
    // The precision counts the sign; the zero flag fills the whole width.
    {"-042|  -042|0005  |000005|0",
     [](char* b) { return wsprintfA(b, "%.4d|%6.4d|%-6.4d|%06.3d|%.0d", -42, -42, 5, 5, 0); }},
    {"-42 4294967254 -42", [](char* b) { return wsprintfA(b, "%ld %lu %li", -42L, -42L, -42L); }},
    {"-5 ABCDEF0123 -5",
     [](char* b) { return wsprintfA(b, "%I64d %I64X %hd", -5LL, 0xABCDEF0123ULL, -5); }},
    {"A%|    A|A    |    a|",
     [](char* b) { return wsprintfA(b, "%c%%|%5c|%-5c|%05c|", 'A', 'A', 'A', 'a'); }},
    {"abc|(null)|ab|       abc|ab      |      ab|(n",
     [](char* b)
     {
         const char* none = nullptr;
         return wsprintfA(b, "%s|%s|%.2s|%10.3s|%-8s|%08s|%.2s", "abc", none, "abcdef", "abcdef",
                          "ab", "ab", none);
     }},
    // A pointer is as many digits as it has nibbles.
    {sizeof(void*) == 8 ? "000000001234ABCD" : "1234ABCD",
     [](char* b) { return wsprintfA(b, "%p", reinterpret_cast<void*>(0x1234abcd)); }},
    // Not conversions: the character after the parsed part reads as text.
    {"y|+d|ld|#10X|abc",
     [](char* b) { return wsprintfA(b, "%y|%+d|%lld|%-0#10X|abc%", 5, 5LL, 1); }},
};

TEST(WsprintfTest, FormatsAsTheSystemDoes)
{
    for (const FormatCase& c : FORMAT_CASES)
    {
        char buffer[256];
        std::memset(buffer, '#', sizeof(buffer));
        const int written = c.format(buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(written, static_cast<int>(std::strlen(c.expected))) << c.expected;
    }
}

TEST(WsprintfTest, NeverWritesMoreThan1024CharactersWithTheTerminator)
{
    struct Case
    {
        const char* name;
        int length;   // of the text the format asks for
        int returned; // a text that reaches the last character reports 1024
    };
    const Case cases[] = {
        {"fits", 1022, 1022},
        {"fills the buffer", 1023, 1024},
        {"one too many", 1024, 1024},
        {"far too many", 3000, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text(static_cast<size_t>(c.length), 'a');
        char buffer[4096];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(wsprintfA(buffer, "%s", text.c_str()), c.returned);
        const size_t kept = c.length < 1023 ? static_cast<size_t>(c.length) : 1023;
        EXPECT_EQ(std::strlen(buffer), kept);
        EXPECT_EQ(std::string(buffer), text.substr(0, kept));
        for (size_t i = kept + 1; i < sizeof(buffer); ++i)
            ASSERT_EQ(buffer[i], '#') << "written past the terminator at " << i;

        // The same limit holds for literal text and for a number cut in the middle.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(wsprintfA(buffer, text.c_str()), c.returned);
        EXPECT_EQ(std::strlen(buffer), kept);
    }
    char buffer[2048];
    const std::string head(1020, 'a');
    EXPECT_EQ(wsprintfA(buffer, "%s%d", head.c_str(), 12345), 1024);
    EXPECT_EQ(std::string(buffer), head + "123");
}

} // namespace
