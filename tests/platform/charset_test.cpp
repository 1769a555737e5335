/*
 * Tests converting bytes in a named charset to UTF-16LE bytes, and reading the charset name of the
 * current C locale. Expected results are built by passing UTF-8 text to the utf16le fixture. The
 * test expects a failed conversion, whether from a cut character, a bad sequence or an unknown
 * charset name, to report false and leave the output empty.
 */
#include "platform/charset.h"

#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace fixtures;

TEST(Charset, ConvertsNamedCharsetToUtf16le)
{
    const struct
    {
        const char* charset;
        std::string bytes;
        bool ok;
        std::string utf8;
    } cases[] = {
        {"GBK", "[\xD6\xD0\xCE\xC4]=1\r\n", true, "[中文]=1\r\n"},
        {"GBK", "", true, ""},
        {"GBK", "\xD6", false, ""},                // cut in the middle of a character
        {"UTF-8", "\xF0\xA0\x80\x80", true, "𠀀"}, // beyond the BMP: a surrogate pair
        {"UTF-8", "\xC3\x28", false, ""},
        {"NO-SUCH-CHARSET", "abc", false, ""},
    };
    for (const auto& c : cases) {
        // The output starts as "stale", so an empty result after a failure shows that the function
        // clears its output instead of leaving it untouched.
        std::string out = "stale";
        EXPECT_EQ(platform::convert_to_utf16le(c.bytes, c.charset, out), c.ok) << c.charset;
        EXPECT_EQ(out, utf16le(c.utf8)) << c.charset;
    }
    std::string out;
    // U+20000 encodes as the surrogate pair D840 DC00. Stored little-endian, that is the bytes 40
    // D8 00 DC.
    ASSERT_TRUE(platform::convert_to_utf16le("\xF0\xA0\x80\x80", "UTF-8", out));
    EXPECT_EQ(out, std::string("\x40\xD8\x00\xDC", 4));
}

TEST(Charset, LongTextConvertsWhole)
{
    std::string gbk;
    std::string expected;
    // 50000 two-byte characters make 100000 input bytes. The whole 100000-byte result must come
    // back, not just a first piece.
    for (int i = 0; i < 50000; ++i) {
        gbk += "\xD6\xD0";
        expected += "\x2D\x4E"; // U+4E2D
    }
    std::string out;
    ASSERT_TRUE(platform::convert_to_utf16le(gbk, "GBK", out));
    EXPECT_EQ(out, expected);
}

TEST(Charset, LocaleCharsetFollowsLocale)
{
    // setlocale changes the locale of the whole process. The ASSERT stops the test if C.UTF-8 is
    // not installed.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(platform::locale_charset(), "UTF-8");
    // Plain ASCII is widened to UTF-8.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    // The test leaves the process in the "C" locale.
    EXPECT_EQ(platform::locale_charset(), "UTF-8");
}

} // namespace
