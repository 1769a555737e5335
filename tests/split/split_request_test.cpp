// The split request: its checks in order, the folder it prepares, and what the user is
// told after each kind of run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/text.h"
#include "split/split_request.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

// Each refusal leaves the pages folder uncreated; only the prepared run at the end makes it.
TEST(SplitRequest, EachCheckRefusesInItsOrder)
{
    fixtures::ScratchFolder folder;
    const std::wstring input = folder.file("in.tif").wstring();
    ASSERT_TRUE(
        fixtures::write_tiff(folder.file("in.tif"), {fixtures::gray_page(COMPRESSION_NONE)}));
    std::ofstream(folder.file("plain.txt")) << "text";
    const std::wstring missing = folder.file("missing.tif").wstring();
    // A path below a regular file, so no folder can ever be made there.
    const std::wstring below_file = folder.file("plain.txt/sub").wstring();
    const std::wstring pages = folder.file("pages").wstring();

    const struct
    {
        const char* what;
        SplitRequest request;
        SplitRefusal expected;
    } rows[] = {
        {"too many digits", {input, pages, 9, SaveAsJpg, L""}, SplitRefusal::DigitsOutOfRange},
        {"negative digits", {input, pages, -1, SaveAsJpg, L""}, SplitRefusal::DigitsOutOfRange},
        {"reversed page range",
         {input, pages, 6, SaveAsJpg, L"30-12"},
         SplitRefusal::BadPageRanges},
        {"no input", {L"", pages, 6, SaveAsJpg, L""}, SplitRefusal::NoInput},
        {"input path too long",
         {L"/" + std::wstring(5000, L'a'), pages, 6, SaveAsJpg, L""},
         SplitRefusal::PathTooLong},
        {"input gone", {missing, pages, 6, SaveAsJpg, L""}, SplitRefusal::InputGone},
        {"no folder", {input, L"", 6, SaveAsJpg, L""}, SplitRefusal::NoFolder},
        {"folder path too long",
         {input, pages + L"/" + std::wstring(5000, L'a'), 6, SaveAsJpg, L""},
         SplitRefusal::PathTooLong},
        {"folder below a file",
         {input, below_file, 6, SaveAsJpg, L""},
         SplitRefusal::FolderNotCreatable},
        // Two checks fail: the earlier one is told.
        {"digits before input",
         {missing, pages, 9, SaveAsJpg, L""},
         SplitRefusal::DigitsOutOfRange},
        {"digits before page ranges",
         {input, pages, 9, SaveAsJpg, L"0"},
         SplitRefusal::DigitsOutOfRange},
        {"page ranges before input",
         {missing, pages, 6, SaveAsJpg, L"x"},
         SplitRefusal::BadPageRanges},
        {"input gone before no folder", {missing, L"", 6, SaveAsJpg, L""}, SplitRefusal::InputGone},
        {"no input before a folder below a file",
         {L"", below_file, 6, SaveAsJpg, L""},
         SplitRefusal::NoInput},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(split_prepare(row.request).refusal, row.expected);
        // Every refusal has words to show the user.
        EXPECT_FALSE(split_words(row.expected).empty());
        EXPECT_FALSE(fs::exists(pages));
    }

    // Two digits, so page 1 is named 01.tif; the prepared folder ends with a slash, and the
    // default folder is the input's path without its extension.
    const SplitPreparedRun run = split_prepare({input, pages, 2, KeepAsIs, L""});
    ASSERT_EQ(run.refusal, SplitRefusal::None);
    EXPECT_TRUE(fs::is_directory(pages));
    EXPECT_EQ(run.folder, pages + L"/");
    EXPECT_EQ(split_execute(run).status, SplitOutcome::Status::Done);
    EXPECT_TRUE(fs::exists(folder.file("pages/01.tif")));
    EXPECT_EQ(split_default_folder(input), folder.file("in").wstring());
}

TEST(SplitRequest, WordsAfterEachKindOfRun)
{
    // strerror gives narrow text, converted from UTF-8 so it compares with the wide messages.
    const auto reason = [](int error) { return platform::from_utf8(std::strerror(error)); };
    using Status = SplitOutcome::Status;
    const std::wstring done = L"拆分完成。";
    const struct
    {
        const char* what;
        SplitOutcome outcome;
        std::vector<std::wstring> warnings;
        std::wstring completion;
    } rows[] = {
        {"every page", {Status::Done, 3, {}, false, 0, L""}, {}, done},
        {"open failed", {Status::OpenFailed, 0, {}, false, 0, L""}, {L"源文件打开失败。"}, done},
        {"empty", {Status::Empty, 0, {}, false, 0, L""}, {L"抱歉，这是个空文件，没法拆分。"}, done},
        {"refused",
         {Status::Refused, 2, {}, false, 0, L""},
         {L"拆分后的文件会覆盖需要拆分的TIFF文件，请选择其他文件夹。"},
         L""},
        {"stopped", {Status::Stopped, 3, {2}, true, 0, L""}, {}, L""},
        {"broken chain, then unwritten pages",
         {Status::Done, 4, {2, 4}, true, 0, L""},
         {split_damaged_chain_message(4), L"第2、4页未能写入。"},
         done},
        {"no page written to a folder that refuses writing",
         {Status::Done, 3, {1, 2, 3}, false, 3, L"", EACCES},
         {L"文件夹不能写入（" + reason(EACCES) + L"），没有写入任何页面。"},
         L""},
        {"no page written for another reason",
         {Status::Done, 2, {1, 2}, false, 2, L"", EISDIR},
         {L"没有写入任何页面（" + reason(EISDIR) + L"）。"},
         L""},
        {"no page written, no reason given",
         {Status::Done, 1, {1}, false, 1, L""},
         {L"没有写入任何页面。"},
         L""},
        {"some pages not written, the first one's reason beside them",
         {Status::Done, 5, {2, 4}, false, 5, L"", ENOSPC},
         {L"第2、4页未能写入（第2页：" + reason(ENOSPC) + L"）。"},
         done},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Warnings and completion are compared whole, in order, for each kind of run.
        const SplitWords words = split_words(row.outcome);
        EXPECT_EQ(words.warnings, row.warnings);
        EXPECT_EQ(words.completion, row.completion);
    }
}
