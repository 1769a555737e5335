/*
 * Checks that progress_line writes escape, carriage-return and newline characters, and a stray
 * non-UTF-8 byte, of a file name as visible escape text.
 */
#include "cli/progress_bar.h"

#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLine, ControlCharactersOfANameReachTheTerminalEscaped)
{
    const std::wstring name = platform::from_utf8("/in/\x1b[2Ja\rb\nc\xc9.tif");
    const std::wstring line = progress_line(0, 2, name, 200);
    EXPECT_EQ(line.find_first_of(L"\x1b\r\n"), std::wstring::npos) << platform::to_utf8(line);
    EXPECT_NE(line.find(L"/in/\\x1B[2Ja\\rb\\nc\\xC9.tif"), std::wstring::npos)
        << platform::to_utf8(line);
}

} // namespace
