// Pages chosen from the merged sequence: counted before anything is written (pages of a
// TIFF, frames of a GIF, one per image), ranges at the edges, a range past the end refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "merge/error_log.h"
#include "merge/merge_request.h"
#include "support/engine_fixtures.h"
#include "support/image_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// a.tif: pages 1-3; b.gif: pages 4-5 (two frames); c.tif: page 6.
class MergePages : public ::testing::Test
{
  protected:
    // The three sources give a merged sequence of 3 + 2 + 1 = 6 pages. The GIF's second frame
    // holds the first frame's indices reversed, so pages 4 and 5 differ; the last check of the
    // first test relies on that.
    void SetUp() override
    {
        fs::create_directory(at("src"));
        std::vector<fixtures::PageSpec> pages;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            pages.push_back(fixtures::gray_page(COMPRESSION_NONE));
            pages.back().pattern_seed = seed;
        }
        ASSERT_TRUE(fixtures::write_tiff(at("src/a.tif"), pages));
        // resize(1) keeps one page spec and gives it a new seed, so c.tif's single page has a
        // pattern seed that none of a.tif's three pages use.
        pages.resize(1);
        pages[0].pattern_seed = 6;
        ASSERT_TRUE(fixtures::write_tiff(at("src/c.tif"), pages));

        fixtures::GifSpec gif;
        const fixtures::IndexedImage image = fixtures::pattern_indexed(15, 6, 4, false);
        gif.width = 15, gif.height = 6;
        gif.global_table = image.palette;
        std::vector<uint8_t> reversed(image.indices.rbegin(), image.indices.rend());
        gif.frames.push_back({0, 0, 15, 6, image.indices, {}, false, 0, -1, 0, {}, false});
        gif.frames.push_back({0, 0, 15, 6, reversed, {}, false, 0, -1, 0, {}, false});
        ASSERT_TRUE(fixtures::write_file(at("src/b.gif"), fixtures::make_gif(gif)));
        // Every test here logs to this file, and two of them expect error_log_count() to stay at
        // 0.
        error_log_set_path(at("log.txt").wstring());
    }
    fs::path at(const std::string& name) const { return m_scratch.file(name); }
    // add_gif puts the GIF into the sequence. An empty pages string takes all six pages. The run
    // is executed only when prepare refused nothing, so a refused request returns its refusal
    // without writing anything.
    MergePreparedRun merge(const std::wstring& pages, const std::string& output)
    {
        MergeRequest request;
        request.folder = at("src").wstring();
        request.add_gif = true;
        request.output = at(output).wstring();
        request.pages = pages;
        MergePreparedRun run = merge_prepare(request);
        if (run.refusal == MergeRefusal::None)
            merge_execute(run);
        return run;
    }

    fixtures::ScratchFolder m_scratch;
};

} // namespace

TEST_F(MergePages, ChosenPagesOfTheMergedSequenceInOrder)
{
    // Each page of the merged sequence as (file, page within it).
    const std::vector<std::pair<std::string, int>> sequence{
        {"a.tif", 0}, {"a.tif", 1}, {"a.tif", 2}, {"gif", 0}, {"gif", 1}, {"c.tif", 0}};
    // The GIF's frames as the merge writes them, for comparison.
    ASSERT_EQ(merge(L"", "all.tif").refusal, MergeRefusal::None);
    // all.tif holds every page and is the reference: each chosen page must have the same raw
    // chunks as the page at that position here.
    ASSERT_EQ(fixtures::tiff_page_count(at("all.tif")), 6);
    // "1-" is open-ended and runs to page 6. "5-,2" gives 2, 5, 6, in sequence order rather than
    // the order written. "2-3,3-5" overlaps on page 3, which is written once.
    const struct
    {
        const wchar_t* pages;
        std::vector<int> expected; // 1-based pages of the sequence
    } rows[] = {
        {L"1", {1}}, {L"6", {6}},          {L"1-", {1, 2, 3, 4, 5, 6}}, {L"3-4", {3, 4}},
        {L"5", {5}}, {L"5-,2", {2, 5, 6}}, {L"2-3,3-5", {2, 3, 4, 5}},
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(fs::path(row.pages).string());
        // Each row writes its own file, so one row's output never stands in for another's.
        const std::string output = "out" + std::to_string(k++) + ".tif";
        const MergePreparedRun run = merge(row.pages, output);
        ASSERT_EQ(run.refusal, MergeRefusal::None) << fs::path(merge_words(run)).string();
        ASSERT_EQ(fixtures::tiff_page_count(at(output)), static_cast<int>(row.expected.size()));
        // Output page i is compared with reference page expected[i] - 1, which turns the 1-based
        // page number into a directory index.
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(fixtures::raw_chunks(at(output), static_cast<int>(i)),
                      fixtures::raw_chunks(at("all.tif"), row.expected[i] - 1))
                << "page " << row.expected[i];
    }
    EXPECT_EQ(error_log_count(), 0);
    // Without this check, identical frames 4 and 5 would let a swap of those two pages pass
    // unnoticed.
    EXPECT_NE(fixtures::raw_chunks(at("all.tif"), 3), fixtures::raw_chunks(at("all.tif"), 4));
}

TEST_F(MergePages, RangesPastTheEndOrMalformedAreRefusedBeforeAnythingIsWritten)
{
    // "7" is one page past the six. "2,6-7" is refused as a whole even though pages 2 and 6 exist.
    // "0" fails because pages start at 1, "4-2" because it runs backwards, and "1,,2" because it
    // holds an empty item.
    const struct
    {
        const wchar_t* pages;
        MergeRefusal expected;
    } rows[] = {
        {L"7", MergeRefusal::PagesPastEnd},     {L"2,6-7", MergeRefusal::PagesPastEnd},
        {L"0", MergeRefusal::BadPageRanges},    {L"4-2", MergeRefusal::BadPageRanges},
        {L"1,,2", MergeRefusal::BadPageRanges},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(fs::path(row.pages).string());
        // The output lies in a folder that doesn't exist yet. If "out" is still absent afterwards,
        // the refusal came before any folder was made.
        const MergePreparedRun run = merge(row.pages, "out/book.tif");
        EXPECT_EQ(run.refusal, row.expected);
        EXPECT_FALSE(merge_words(run).empty());
        EXPECT_FALSE(fs::exists(at("out")));
    }
    // The part past the end is named.
    EXPECT_NE(merge_words(merge(L"2,6-7", "out/book.tif")).find(L"6-7"), std::wstring::npos);
}

// A PDF book takes the same pages of the sequence as a TIFF file would, as qpdf counts them.
TEST_F(MergePages, PdfBooksTakeTheSameChosenPages)
{
    const struct
    {
        const wchar_t* pages;
        int count;
    } rows[] = {{L"2-4", 3}, {L"5-", 2}, {L"1,6", 2}, {L"", 6}};
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(fs::path(row.pages).string());
        const std::string output = "book" + std::to_string(k++) + ".pdf";
        ASSERT_EQ(merge(row.pages, output).refusal, MergeRefusal::None);
        // qpdf --show-npages prints the page count. The path is single-quoted so the shell keeps
        // it as one argument.
        const std::string command = "qpdf --show-npages '" + at(output).string() + "'";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // pages starts at -1, so output that can't be read fails both the fscanf check and the
        // count check.
        int pages = -1;
        EXPECT_EQ(std::fscanf(pipe, "%d", &pages), 1);
        ::pclose(pipe);
        EXPECT_EQ(pages, row.count);
    }
    EXPECT_EQ(error_log_count(), 0);
}
