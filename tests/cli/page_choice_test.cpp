// plicora-cli split --pages and merge --sort interleave|duplex: which files a split writes,
// its refusals before anything is written, and the page order of a two-sided merge.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Fixture with one four-page LZW gray TIFF as the book to split.
class PageChoice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtures::cli_path().empty()) << "PLICORA_CLI is not set";
        // Seeds 1 to 4 give each page different data, so a raw chunk comparison shows which source
        // page an output file holds.
        std::vector<fixtures::PageSpec> pages;
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
            page.pattern_seed = seed;
            pages.push_back(page);
        }
        ASSERT_TRUE(fixtures::write_tiff(input(), pages));
    }

    fs::path input() const { return m_scratch.file("book.tif"); }
    std::string at(const std::string& name) const { return m_scratch.file(name).string(); }

    // The names are sorted because directory_iterator gives no fixed order.
    static std::vector<std::string> files_in(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fixtures::ScratchFolder m_scratch;
};

} // namespace

// " 3- , 1" checks that spaces are accepted, that the parts may come in any order, and that "3-"
// runs to the last page. For this 4-page book that yields pages 1, 3 and 4. --digits 2 names them
// 01.tif, 03.tif and 04.tif.
TEST_F(PageChoice, SplitWritesOnlyTheChosenPages)
{
    const fixtures::CommandResult result =
        fixtures::run_cli({"split", input().string(), "-o", at("out"), "--digits", "2", "--pages",
                           " 3- , 1", "--quiet"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_in(m_scratch.file("out")),
              (std::vector<std::string>{"01.tif", "03.tif", "04.tif"}));
    // Output 03.tif is one-based page 3, which is zero-based page 2 of the input.
    EXPECT_EQ(fixtures::raw_chunks(m_scratch.file("out/03.tif"), 0),
              fixtures::raw_chunks(input(), 2));
    // The help text of split must list the option.
    EXPECT_NE(fixtures::run_cli({"split", "--help"}).out.find("--pages"), std::string::npos);
}

// Each bad --pages text must end the run with exit code 2 and exactly its message on standard
// error. When a part is wrong, the message names that part, as "4-5" is named out of "2,4-5".
TEST_F(PageChoice, BadRangesAreRefusedBeforeAnythingIsWritten)
{
    const struct
    {
        const char* pages;
        const char* message;
    } rows[] = {
        {"--pages=30-12", "页码范围“30-12”无效：起始页大于结束页。"},
        {"--pages=-5", "页码范围“-5”无效：缺少起始页。"},
        {"--pages=1,,2", "页码范围“1,,2”无效：第2部分为空。"},
        {"--pages= ", "页码范围为空：请输入页码，例如“1-10,15,20-”。"},
        {"--pages=5", "页码范围“5”无效：文件只有4页。"},
        {"--pages=2,4-5", "页码范围“4-5”无效：文件只有4页。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pages);
        const fixtures::CommandResult result =
            fixtures::run_cli({"split", input().string(), "-o", at("out"), row.pages});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, std::string(row.message) + "\n");
        // The output folder may already exist from an earlier row, but it must stay empty.
        EXPECT_TRUE(!fs::exists(m_scratch.file("out")) || files_in(m_scratch.file("out")).empty());
    }
    // A text that is wrong in itself is refused before the output folder is made.
    fixtures::run_cli({"split", input().string(), "-o", at("never"), "--pages", "0"});
    EXPECT_FALSE(fs::exists(m_scratch.file("never")));
}

// Fronts 1 and 2 scanned, then the backs: for interleave in their order (3 4), for duplex
// with the stack turned over (4 3).
TEST_F(PageChoice, TwoSidedMergeOrders)
{
    const fs::path scans = m_scratch.file("scans");
    fs::create_directory(scans);
    for (int page = 0; page < 4; ++page) {
        fixtures::PageSpec spec = fixtures::gray_page(COMPRESSION_LZW);
        spec.pattern_seed = static_cast<uint32_t>(page + 1);
        ASSERT_TRUE(
            fixtures::write_tiff(scans / ("s" + std::to_string(page + 1) + ".tif"), {spec}));
    }
    const struct
    {
        const char* order;
        std::vector<const char*> sources; // in the merged order
    } rows[] = {{"interleave", {"s1.tif", "s3.tif", "s2.tif", "s4.tif"}},
                {"duplex", {"s1.tif", "s4.tif", "s2.tif", "s3.tif"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.order);
        const fs::path merged = m_scratch.file(std::string(row.order) + ".tif");
        const fixtures::CommandResult result =
            fixtures::run_cli({"merge", scans.string(), "-o", merged.string(), "--sort", row.order,
                               "--quiet", "--log", at("log.txt")});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_EQ(fixtures::tiff_page_count(merged), 4);
        // k is the zero-based merged index. Each merged page must match the only page of the
        // source listed at position k.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(fixtures::raw_chunks(merged, k),
                      fixtures::raw_chunks(scans / row.sources[k], 0))
                << k;
    }
}
