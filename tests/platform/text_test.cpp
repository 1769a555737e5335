#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextConversion, Utf8RoundTripKeepsEveryByteOfALegacyFileName)
{
    // "扫描" in GBK, a lone continuation byte, a truncated sequence and an overlong form.
    const std::string names[] = {"\xc9\xa8\xc3\xe8.tif", "a\x80z", "page\xe6\x89", "\xc0\xaf"};
    for (const std::string& name : names)
        EXPECT_EQ(platform::to_utf8(platform::from_utf8(name)), name);
}

TEST(TextConversion, ValidUtf8DecodesToCodePoints)
{
    EXPECT_EQ(platform::from_utf8("\xe6\x89\xab\xf0\x9f\x93\x84"),
              std::wstring(L"\u626b\U0001F4C4"));
    EXPECT_EQ(platform::to_utf8(L"\u626b\U0001F4C4"), "\xe6\x89\xab\xf0\x9f\x93\x84");
}

TEST(TextConversion, Utf16leUsesSurrogatePairsAndReplacesEscapedBytes)
{
    EXPECT_EQ(platform::to_utf16le(L"A\U0001F4C4"), std::string("A\0\x3d\xd8\xc4\xdc", 6));
    EXPECT_EQ(platform::from_utf16le(std::string("A\0\x3d\xd8\xc4\xdc", 6)), L"A\U0001F4C4");
    // A byte kept from a legacy file name cannot be written as UTF-16: it becomes U+FFFD.
    EXPECT_EQ(platform::to_utf16le(platform::from_utf8("\xc9")), std::string("\xfd\xff", 2));
}

TEST(VisibleName, ControlCharactersAndLegacyBytesAreEscapedOnOneLine)
{
    const struct
    {
        std::string bytes; // the name as the file system holds it
        std::wstring shown;
    } cases[] = {
        {"/in/扫描 1.tif", L"/in/扫描 1.tif"},
        {"a\tb\nc\r.tif", L"a\\tb\\nc\\r.tif"},
        {"back\\slash\\n.tif", L"back\\\\slash\\\\n.tif"},
        {"\x1b[2Jbell\x07\x7f", L"\\x1B[2Jbell\\x07\\x7F"},
        // "描" in GBK, not UTF-8: each byte as the file system holds it.
        {"\xc3\xe8.tif", L"\\xC3\\xE8.tif"},
        {"\xff\xfe", L"\\xFF\\xFE"},
        // C1 control NEL and the line separator end lines too.
        {"a\xc2\x85"
         "b\xe2\x80\xa8"
         "c",
         L"a\\u0085b\\u2028c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::visible_name(platform::from_utf8(c.bytes)), c.shown) << c.bytes;
}

TEST(VisibleName, DistinctNamesStayDistinct)
{
    // The escape of a byte and the literal text of that escape must not meet.
    const std::string names[] = {"a\xc9", "a\\xC9", "a\t", "a\\t", "a\\\t"};
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            if (a != b) {
                EXPECT_NE(platform::visible_name(platform::from_utf8(a)),
                          platform::visible_name(platform::from_utf8(b)))
                    << a << " / " << b;
            }
        }
    }
}

} // namespace
