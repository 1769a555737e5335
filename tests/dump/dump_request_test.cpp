// The dump request: its checks in order and the text file it proposes.
#include <gtest/gtest.h>

#include <fstream>

#include "dump/dump_request.h"
#include "support/tiff_fixtures.h"

TEST(DumpRequest, EachCheckRefusesInItsOrder)
{
    fixtures::ScratchFolder folder;
    // Only three bytes are written, and the "nothing wrong" row shows they are enough to pass
    // every check.
    std::ofstream(folder.file("in.tif")) << "II*";
    const std::wstring input = folder.file("in.tif").wstring();
    const std::wstring missing = folder.file("missing.tif").wstring();
    const std::wstring text = folder.file("in.txt").wstring();
    const struct
    {
        const char* what;
        DumpRequest request;
        DumpRefusal expected;
    } rows[] = {
        {"no input", {L"", text}, DumpRefusal::NoInput},
        {"input gone", {missing, text}, DumpRefusal::InputGone},
        {"no text file", {input, L""}, DumpRefusal::NoOutput},
        {"nothing wrong", {input, text}, DumpRefusal::None},
        // Two checks fail: the earlier one is told.
        {"no input before no text file", {L"", L""}, DumpRefusal::NoInput},
        {"input gone before no text file", {missing, L""}, DumpRefusal::InputGone},
        {"input path too long", {L"/" + std::wstring(5000, L'a'), text}, DumpRefusal::PathTooLong},
        {"text path too long", {input, L"/" + std::wstring(5000, L'a')}, DumpRefusal::PathTooLong},
    };
    // SCOPED_TRACE tags every failure in the loop with the row's name.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A path of 5001 characters on either side is refused as PathTooLong. The rows with two
        // failures show the earlier check wins.
        EXPECT_EQ(dump_check(row.request), row.expected);
        // Each refusal has words to show the user, and only None has none.
        EXPECT_EQ(dump_words(row.expected).empty(), row.expected == DumpRefusal::None);
    }
}

// The last extension of the file name is replaced by .txt. A dot in a folder name, or a suffix
// holding a space as in "book.a b", gets .txt appended instead.
TEST(DumpRequest, TextFileBesideTheInput)
{
    const struct
    {
        const wchar_t* input;
        const wchar_t* text;
    } rows[] = {
        {L"/scans/book.tif", L"/scans/book.txt"},
        {L"/scans.old/book", L"/scans.old/book.txt"},
        {L"/scans/book.a b", L"/scans/book.a b.txt"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dump_default_output(row.input), row.text);
}
