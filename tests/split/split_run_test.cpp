// The whole split: page names, pages that fail, inputs without pages, and a stop between
// two pages.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "split/split_page.h"
#include "split/split_run.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Writes `pages` uncompressed gray pages. Page i gets pattern seed i + 1, so every page differs
// and a written page can be matched to its source through raw_chunks. A failed write is reported
// through EXPECT_TRUE, but the path is still returned.
fs::path write_input(const fixtures::ScratchFolder& folder, int pages)
{
    std::vector<fixtures::PageSpec> specs;
    for (int i = 0; i < pages; ++i) {
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
        page.pattern_seed = static_cast<uint32_t>(i + 1);
        specs.push_back(page);
    }
    const fs::path input = folder.file("in.tif");
    EXPECT_TRUE(fixtures::write_tiff(input, specs));
    return input;
}

// Returns bare file names, not paths, sorted so that comparisons do not depend on the order
// directory_iterator yields.
std::vector<std::string> files_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Each row gives a page number, a digit width and the expected name. Width 0 means no padding. A
// number wider than the width, such as 100 with width 2, is kept whole rather than cut.
TEST(SplitRun, PageFileNames)
{
    const struct
    {
        int number;
        int digits;
        const wchar_t* name;
    } rows[] = {
        {1, 0, L"1.tif"},     {10, 0, L"10.tif"},     {1, 2, L"01.tif"},
        {100, 2, L"100.tif"}, {12, 6, L"000012.tif"}, {3, 8, L"00000003.tif"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(split_page_file_name(row.number, row.digits), row.name);
}

// Three pages are split with names padded to two digits. A folder named 02.tif blocks page 2, so
// the run is expected to end Done with only page 2 in failed_pages. The callback must still be
// called for every page, including the failed one, with the total and the target path of each
// page.
TEST(SplitRun, EveryPageWithProgressAndTheFailedOnesNamed)
{
    fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder, 3);
    const fs::path out = folder.file("out");
    fs::create_directories(out / "02.tif"); // a folder in the way of page 2
    std::vector<std::wstring> told;
    const SplitOutcome outcome =
        split_file(input.wstring(), out.wstring(), 2, SaveAsJpg,
                   [&](int number, int count, const std::wstring& path) {
                       EXPECT_EQ(count, 3);
                       // Each call's number must be one more than the calls seen so far, so pages
                       // are reported in order 1, 2, 3 with no gaps.
                       EXPECT_EQ(number, static_cast<int>(told.size()) + 1);
                       told.push_back(path);
                   });
    EXPECT_EQ(outcome.status, SplitOutcome::Status::Done);
    EXPECT_EQ(outcome.page_count, 3);
    EXPECT_EQ(outcome.failed_pages, std::vector<int>{2});
    EXPECT_EQ(told,
              (std::vector<std::wstring>{(out / "01.tif").wstring(), (out / "02.tif").wstring(),
                                         (out / "03.tif").wstring()}));
    // The raw strip bytes of 03.tif must match those of input page index 2 byte for byte.
    EXPECT_EQ(fixtures::raw_chunks(out / "03.tif", 0), fixtures::raw_chunks(input, 2));
}

// A page file the user may not write is not replaced, even by root through a rename: the
// page is told as not written and the file stays.
TEST(SplitRun, WriteProtectedPageFileIsKeptAndNamed)
{
    fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder, 3);
    const fs::path out = folder.file("out");
    fs::create_directories(out);
    fixtures::write_text(out / "02.tif", "kept");
    fs::permissions(out / "02.tif", fs::perms::owner_read);
    const SplitOutcome outcome = split_file(input.wstring(), out.wstring(), 2, KeepAsIs);
    EXPECT_EQ(outcome.status, SplitOutcome::Status::Done);
    EXPECT_EQ(outcome.failed_pages, std::vector<int>{2});
    EXPECT_EQ(fixtures::read_text(out / "02.tif"), "kept");
    // Only the three page names may be in the folder, so no extra file is left beside the kept
    // one.
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"01.tif", "02.tif", "03.tif"}));
}

// text.tif holds eight bytes that do not form a TIFF, so the split must report OpenFailed.
// thumb.tif holds only a reduced-image subfile, which must count as no page and report Empty.
// Neither run may leave a file in out.
TEST(SplitRun, InputsWithoutPages)
{
    fixtures::ScratchFolder folder;
    fixtures::write_file(folder.file("text.tif"), {'h', 'e', 'l', 'l', 'o', '!', '!', '!'});
    fixtures::PageSpec thumbnail = fixtures::gray_page(COMPRESSION_NONE);
    thumbnail.subfile_type = FILETYPE_REDUCEDIMAGE;
    ASSERT_TRUE(fixtures::write_tiff(folder.file("thumb.tif"), {thumbnail}));
    fs::create_directory(folder.file("out"));
    EXPECT_EQ(
        split_file(folder.file("text.tif").wstring(), folder.file("out").wstring(), 6, 1).status,
        SplitOutcome::Status::OpenFailed);
    EXPECT_EQ(
        split_file(folder.file("thumb.tif").wstring(), folder.file("out").wstring(), 6, 1).status,
        SplitOutcome::Status::Empty);
    EXPECT_TRUE(files_in(folder.file("out")).empty());
}

// The callback raises the flag while page 2 is reported. The run must end Stopped before page 3
// with no failed pages. With width 0 the names have no padding, so only 1.tif and 2.tif remain.
TEST(SplitRun, StopEndsTheRunBetweenTwoPages)
{
    fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder, 4);
    const fs::path out = folder.file("out");
    fs::create_directory(out);
    std::atomic<bool> stop{false};
    const SplitOutcome outcome = split_file(
        input.wstring(), out.wstring(), 0, SaveAsJpg,
        [&](int number, int, const std::wstring&) {
            if (number == 2)
                stop = true;
        },
        {}, &stop);
    EXPECT_EQ(outcome.status, SplitOutcome::Status::Stopped);
    EXPECT_TRUE(outcome.failed_pages.empty());
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"1.tif", "2.tif"}));
}

// "4-, 2" over five pages selects 4, 5 and 2. They must be reported and written in page order 2,
// 4, 5, under their own numbers. The count passed to the callback stays the full page count of 5,
// while selected_count is 3.
TEST(SplitRun, OnlyTheChosenPagesUnderTheirOwnNumbers)
{
    fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder, 5);
    const fs::path out = folder.file("out");
    fs::create_directory(out);
    std::vector<int> told;
    const SplitOutcome outcome = split_file(
        input.wstring(), out.wstring(), 0, SaveAsJpg,
        [&](int number, int count, const std::wstring&) {
            EXPECT_EQ(count, 5);
            told.push_back(number);
        },
        {}, nullptr, parse_page_ranges(L"4-, 2"));
    EXPECT_EQ(outcome.status, SplitOutcome::Status::Done);
    EXPECT_EQ(outcome.page_count, 5);
    EXPECT_EQ(outcome.selected_count, 3);
    EXPECT_EQ(told, (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"2.tif", "4.tif", "5.tif"}));
    // 4.tif must hold the raw strips of input page index 3, not of the second page written.
    EXPECT_EQ(fixtures::raw_chunks(out / "4.tif", 0), fixtures::raw_chunks(input, 3));
}

TEST(SplitRun, PagesPastTheEndWriteNothing)
{
    fixtures::ScratchFolder folder;
    const fs::path input = write_input(folder, 3);
    const fs::path out = folder.file("out");
    fs::create_directory(out);
    // Every range reaches past page 3, and "30-12" also runs backwards. Each run must be refused
    // before any page is written, with a refusal text holding the expected marker, and out must
    // stay empty after all four runs.
    for (const wchar_t* pages : {L"1,4", L"3-4", L"4-", L"30-12"}) {
        const SplitOutcome outcome = split_file(input.wstring(), out.wstring(), 0, SaveAsJpg, {},
                                                {}, nullptr, parse_page_ranges(pages));
        EXPECT_EQ(outcome.status, SplitOutcome::Status::Refused);
        EXPECT_NE(outcome.refusal.find(L"无效"), std::wstring::npos);
    }
    EXPECT_TRUE(files_in(out).empty());
}
