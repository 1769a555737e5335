// The buffered input handle reads what a plain libtiff handle reads: directories, tags and
// strips of every size, in any order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tiffio/buffered_input.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace ef = engine_fixtures;
namespace fs = std::filesystem;

namespace {

TEST(BufferedInput, ReadsLikeAPlainHandle)
{
    fixtures::ScratchDir folder;
    std::vector<fixtures::PageSpec> pages;
    // Strips from a few bytes to several times the read window.
    const uint32_t heights[] = {1, 300, 2000, 40};
    for (uint32_t i = 0; i < 4; ++i) {
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
        page.width = 200;
        page.height = heights[i];
        page.rows_per_strip = i == 2 ? 2000 : 7;
        page.pattern_seed = i + 1;
        page.texts = {{TIFFTAG_IMAGEDESCRIPTION, "page " + std::to_string(i)}};
        pages.push_back(page);
    }
    const fs::path path = folder.file("pages.tif");
    ASSERT_TRUE(fixtures::write_tiff(path, pages));

    TIFF* tiff = open_buffered_input(path.wstring());
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), 4);
    for (const int page : {3, 0, 2, 1, 2}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(TIFFSetDirectory(tiff, static_cast<tdir_t>(page)));
        char* description = nullptr;
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description));
        EXPECT_EQ(std::string(description), "page " + std::to_string(page));
        std::vector<std::vector<uint8_t>> strips;
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            std::vector<uint8_t> strip(TIFFGetStrileByteCount(tiff, s));
            ASSERT_EQ(TIFFReadRawStrip(tiff, s, strip.data(), static_cast<tmsize_t>(strip.size())),
                      static_cast<tmsize_t>(strip.size()));
            strips.push_back(std::move(strip));
        }
        EXPECT_EQ(strips, ef::raw_chunks(path, page));
    }
    TIFFClose(tiff);
}

TEST(BufferedInput, RefusesWhatIsNoRegularFile)
{
    fixtures::ScratchDir folder;
    ASSERT_EQ(::mkfifo(folder.file("pipe.tif").c_str(), 0600), 0);
    const fs::path refused[] = {folder.path(), folder.file("pipe.tif"), folder.file("missing.tif")};
    for (const auto& path : refused)
        EXPECT_EQ(open_buffered_input(path.wstring()), nullptr) << path;
    ef::write_bytes(folder.file("short.tif"), {'I', 'I', 42});
    EXPECT_EQ(open_buffered_input(folder.file("short.tif").wstring()), nullptr);
}

}  // namespace
