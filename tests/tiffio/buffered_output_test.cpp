// The buffered output handle writes the file libtiff would write through a plain handle,
// also when a directory is taken out of the chain again.
#include <gtest/gtest.h>

#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"
#include "tiffio/buffered_output.h"

namespace fs = std::filesystem;

namespace {

// Makes six gray pages, each 300 pixels wide, with heights from 1 to 9000 rows and resolution 300
// in both directions. All but one page split into 1000-row strips.
std::vector<fixtures::PageSpec> varied_pages()
{
    std::vector<fixtures::PageSpec> pages;
    // Pages from a few bytes to more than the buffer holds, in several strips.
    const uint32_t heights[] = {1, 3000, 40, 9000, 2, 700};
    for (uint32_t i = 0; i < 6; ++i) {
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
        page.width = 300;
        page.height = heights[i];
        // Page 3 keeps its 9000 rows in one strip, while page 1 (3000 rows) splits into three
        // strips of 1000.
        page.rows_per_strip = i == 3 ? 9000 : 1000; // one strip larger than the buffer
        page.pattern_seed = i + 1;
        page.x_resolution = 300;
        page.y_resolution = 300;
        pages.push_back(page);
    }
    return pages;
}

TEST(BufferedOutput, WritesWhatAPlainHandleWrites)
{
    fixtures::ScratchFolder folder;
    const auto pages = varied_pages();
    ASSERT_TRUE(fixtures::write_tiff(folder.file("plain.tif"), pages));
    // The default, big-endian and BigTIFF write modes are each written through the buffered
    // handle. Each result must match the plain file strip for strip.
    for (const char* mode : {"w", "wb", "w8"}) {
        SCOPED_TRACE(mode);
        const fs::path path = folder.file(std::string("buffered_") + mode + ".tif");
        TIFF* tiff = open_buffered_output(path.wstring(), mode);
        ASSERT_NE(tiff, nullptr);
        for (const auto& page : pages)
            ASSERT_TRUE(fixtures::write_page(tiff, page));
        // Both TIFFFlush and flush_buffered_output must report success before the handle is
        // closed.
        EXPECT_TRUE(TIFFFlush(tiff) && flush_buffered_output(tiff));
        TIFFClose(tiff);
        ASSERT_EQ(fixtures::tiff_page_count(path), 6);
        for (int i = 0; i < 6; ++i) {
            // Two empty chunk lists would compare equal, so each page must first be shown to have
            // data.
            EXPECT_FALSE(fixtures::raw_chunks(path, i).empty());
            EXPECT_EQ(fixtures::raw_chunks(path, i),
                      fixtures::raw_chunks(folder.file("plain.tif"), i))
                << i;
        }
    }
}

TEST(BufferedOutput, UnlinkedDirectoryLeavesTheOthers)
{
    fixtures::ScratchFolder folder;
    const auto pages = varied_pages();
    const fs::path path = folder.file("out.tif");
    TIFF* tiff = open_buffered_output(path.wstring(), "w");
    ASSERT_NE(tiff, nullptr);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(fixtures::write_page(tiff, pages[static_cast<size_t>(i)]));
        // Right after pages 2 and 4 are written, the directory just added is unlinked.
        // TIFFUnlinkDirectory counts from 1, so the current count names the newest directory, and
        // pages 0, 1, 3 and 5 remain.
        if (i == 2 || i == 4) {
            ASSERT_TRUE(TIFFUnlinkDirectory(tiff, TIFFNumberOfDirectories(tiff)));
        }
    }
    EXPECT_TRUE(TIFFFlush(tiff) && flush_buffered_output(tiff));
    TIFFClose(tiff);
    // A separate folder holds a reference file, written through a plain handle with only the four
    // kept pages.
    fixtures::ScratchFolder expected;
    ASSERT_TRUE(
        fixtures::write_tiff(expected.file("kept.tif"), {pages[0], pages[1], pages[3], pages[5]}));
    ASSERT_EQ(fixtures::tiff_page_count(path), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fixtures::raw_chunks(path, i), fixtures::raw_chunks(expected.file("kept.tif"), i))
            << i;
    }
}

TEST(BufferedOutput, RefusesWhatIsNoRegularFile)
{
    fixtures::ScratchFolder folder;
    // A folder, a path under a missing folder and a read mode are each refused with nullptr.
    EXPECT_EQ(open_buffered_output(folder.path().wstring(), "w"), nullptr);
    EXPECT_EQ(open_buffered_output(folder.file("missing/out.tif").wstring(), "w"), nullptr);
    EXPECT_EQ(open_buffered_output(folder.file("out.tif").wstring(), "r"), nullptr);
}

} // namespace
