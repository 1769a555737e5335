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
    EXPECT_EQ(platform::from_utf8("\xe6\x89\xab\xf0\x9f\x93\x84"), std::wstring(L"\u626b\U0001F4C4"));
    EXPECT_EQ(platform::to_utf8(L"\u626b\U0001F4C4"), "\xe6\x89\xab\xf0\x9f\x93\x84");
}

TEST(TextConversion, Utf16leUsesSurrogatePairsAndReplacesEscapedBytes)
{
    EXPECT_EQ(platform::to_utf16le(L"A\U0001F4C4"), std::string("A\0\x3d\xd8\xc4\xdc", 6));
    EXPECT_EQ(platform::from_utf16le(std::string("A\0\x3d\xd8\xc4\xdc", 6)), L"A\U0001F4C4");
    // A byte kept from a legacy file name cannot be written as UTF-16: it becomes U+FFFD.
    EXPECT_EQ(platform::to_utf16le(platform::from_utf8("\xc9")), std::string("\xfd\xff", 2));
}

}  // namespace
