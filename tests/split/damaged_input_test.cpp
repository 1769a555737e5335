// A split input that shrinks while it is read, or whose directory chain breaks off: the
// pages that cannot be read fail by name and the run says so, never passing for complete.
#include <gtest/gtest.h>

#include <unistd.h>

#include "pages/page_analysis.h"
#include "split/split_page.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

uint64_t page_data_offset(const fs::path& path, int index)
{
    const auto ifd = fixtures::read_ifd(path, index);
    if (!ifd)
        return 0;
    for (const uint16_t tag : {uint16_t{TIFFTAG_STRIPOFFSETS}, uint16_t{TIFFTAG_TILEOFFSETS}})
        if (const fixtures::IfdEntry* entry = ifd->find(tag))
            return entry->number(0);
    return 0;
}

// The input is cut just after the start of its second page's data once its pages are
// listed: the first page is written, the others fail, in every route a page can take.
TEST(SplitDamagedInput, InputThatShrinksFailsThePagesItNoLongerHolds)
{
    fixtures::PageSpec plain = fixtures::gray_page(COMPRESSION_NONE);
    plain.width = plain.height = 400;
    plain.rows_per_strip = 50;
    fixtures::PageSpec jpeg = fixtures::jpeg_ycbcr_page(true);
    jpeg.width = jpeg.height = 1200;
    jpeg.rows_per_strip = 1200;
    jpeg.jpeg_quality = 100;
    struct Case
    {
        const char* name;
        fixtures::PageSpec page;
        int mode;
    };
    const Case cases[] = {{"strips", plain, SaveAsJpg},
                          {"tiled", fixtures::tiled_page(plain, 128, 128), SaveAsJpg},
                          {"jpeg as jpg", jpeg, SaveAsJpg},
                          {"jpeg rewrapped", jpeg, MergeToSingleImage},
                          {"jpeg kept", jpeg, KeepAsIs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::ScratchFolder folder;
        const fs::path input = folder.file("book.tif");
        std::vector<fixtures::PageSpec> pages;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            fixtures::PageSpec page = c.page;
            page.pattern_seed = seed;
            pages.push_back(page);
        }
        ASSERT_TRUE(fixtures::write_tiff(input, pages));
        const uint64_t second = page_data_offset(input, 1);
        ASSERT_GT(second, 64u << 10);

        int page_count = 0;
        t2p_context* context = nullptr;
        TIFF* tiff = t2p_open_input(input.wstring(), &page_count, &context);
        ASSERT_NE(tiff, nullptr);
        ASSERT_EQ(page_count, 3);
        ASSERT_EQ(::truncate(input.c_str(), static_cast<off_t>(second + 100)), 0);
        std::vector<int> results;
        for (int i = 0; i < page_count; ++i)
            results.push_back(split_page(tiff,
                                         folder.file(std::to_string(i + 1) + ".tif").wstring(), i,
                                         context, c.mode) != 0);
        t2p_close_input(tiff, context);
        EXPECT_EQ(results, (std::vector<int>{1, 0, 0}));
    }
}

// A next-directory offset past the end of the file: the pages before it are written, and
// the split names the damage and exits 1.
TEST(SplitDamagedInput, BrokenDirectoryChainFailsTheRun)
{
    ASSERT_FALSE(fixtures::cli_path().empty()) << "PLICORA_CLI is not set";
    fixtures::ScratchFolder folder;
    const fs::path input = folder.file("book.tif");
    std::vector<fixtures::PageSpec> pages(3, fixtures::gray_page(COMPRESSION_LZW));
    ASSERT_TRUE(fixtures::write_tiff(input, pages));
    ASSERT_TRUE(fixtures::point_next_directory(input, 1, fs::file_size(input) + 4096));
    const fixtures::CommandResult run = fixtures::run_cli(
        {"split", input.string(), "-o", folder.file("pages").string(), "--quiet"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("文件损坏"), std::string::npos) << run.err;
    std::vector<std::string> written;
    for (const auto& item : fs::directory_iterator(folder.file("pages")))
        written.push_back(item.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"000001.tif", "000002.tif"}));
}

} // namespace
