// The buffered input handle reads what a plain libtiff handle reads: directories, tags and
// strips of every size, in any order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"
#include "tiffio/buffered_input.h"

namespace fs = std::filesystem;

namespace {

// Builds four uncompressed gray pages, each 200 pixels wide. It reopens the file through
// open_buffered_input and compares every raw strip with what fixtures::raw_chunks reads for the
// same page.
TEST(BufferedInput, ReadsLikeAPlainHandle)
{
    fixtures::ScratchFolder folder;
    std::vector<fixtures::PageSpec> pages;
    // Strips from a few bytes to several times the read window.
    const uint32_t heights[] = {1, 300, 2000, 40};
    for (uint32_t i = 0; i < 4; ++i) {
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
        page.width = 200;
        page.height = heights[i];
        // Page 2 keeps all 2000 rows in one strip, and the other pages use strips of 7 rows. So
        // page 0 (height 1) has a single one-row strip, and page 1 has 43 strips, the last holding
        // 300 − 42·7 = 6 rows.
        page.rows_per_strip = i == 2 ? 2000 : 7;
        // Each page gets its own seed so its strip bytes differ from the others, and a read served
        // from the wrong page cannot match.
        page.pattern_seed = i + 1;
        // The description carries the page index, which shows after each TIFFSetDirectory which
        // directory the handle actually landed on.
        page.texts = {{TIFFTAG_IMAGEDESCRIPTION, "page " + std::to_string(i)}};
        pages.push_back(page);
    }
    const fs::path path = folder.file("pages.tif");
    ASSERT_TRUE(fixtures::write_tiff(path, pages));

    TIFF* tiff = open_buffered_input(path.wstring());
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), 4);
    // Pages are visited out of order, and page 2 twice, so the handle must seek backwards and
    // reread a directory it has already left.
    for (const int page : {3, 0, 2, 1, 2}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(TIFFSetDirectory(tiff, static_cast<tdir_t>(page)));
        char* description = nullptr;
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description));
        EXPECT_EQ(std::string(description), "page " + std::to_string(page));
        std::vector<std::vector<uint8_t>> strips;
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            // The buffer is sized from the stored byte count, so TIFFReadRawStrip must return
            // exactly that count for every strip.
            std::vector<uint8_t> strip(TIFFGetStrileByteCount(tiff, s));
            ASSERT_EQ(TIFFReadRawStrip(tiff, s, strip.data(), static_cast<tmsize_t>(strip.size())),
                      static_cast<tmsize_t>(strip.size()));
            strips.push_back(std::move(strip));
        }
        EXPECT_EQ(strips, fixtures::raw_chunks(path, page));
    }
    TIFFClose(tiff);
}

// A folder, a FIFO and a missing path each yield nullptr. So does a three-byte file, which is
// shorter than a TIFF header.
TEST(BufferedInput, RefusesWhatIsNoRegularFile)
{
    fixtures::ScratchFolder folder;
    ASSERT_EQ(::mkfifo(folder.file("pipe.tif").c_str(), 0600), 0);
    const fs::path refused[] = {folder.path(), folder.file("pipe.tif"), folder.file("missing.tif")};
    for (const auto& path : refused)
        EXPECT_EQ(open_buffered_input(path.wstring()), nullptr) << path;
    fixtures::write_file(folder.file("short.tif"), {'I', 'I', 42});
    EXPECT_EQ(open_buffered_input(folder.file("short.tif").wstring()), nullptr);
}

// One open per source: the status tells a file from what is no file (never read, so a pipe
// cannot block), and the first bytes come with it, the whole file when it is small.
TEST(BufferedInput, SourceOpensOnceAndTellsWhatItFound)
{
    fixtures::ScratchFolder folder;
    ASSERT_EQ(::mkfifo(folder.file("pipe.tif").c_str(), 0600), 0);
    // Each refused path is paired with the status open_input_source must report. /dev/null and
    // folders count as not regular, while a path that does not exist is CannotOpen.
    const struct
    {
        fs::path path;
        InputSourceStatus status;
    } refused[] = {{folder.file("pipe.tif"), InputSourceStatus::NotRegular},
                   {folder.path(), InputSourceStatus::NotRegular},
                   {"/dev/null", InputSourceStatus::NotRegular},
                   {folder.file("missing.tif"), InputSourceStatus::CannotOpen}};
    for (const auto& c : refused) {
        // The status starts at Opened, a value none of these cases expects, so a call that returns
        // nullptr without setting the status fails the check.
        InputSourceStatus status = InputSourceStatus::Opened;
        EXPECT_EQ(open_input_source(c.path.wstring(), &status), nullptr) << c.path;
        EXPECT_EQ(status, c.status) << c.path;
    }
    // The sizes cover an empty file, a tiny file, one just over the 64 KiB head (70000 > 65536)
    // and one about three times the head.
    for (const size_t size : {size_t{0}, size_t{5}, size_t{70000}, size_t{200000}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        fixtures::write_file(folder.file("data.bin"), bytes);
        // CannotOpen is the starting value here, so the Opened check only passes if the call
        // really set it.
        InputSourceStatus status = InputSourceStatus::CannotOpen;
        InputSource* source = open_input_source(folder.file("data.bin").wstring(), &status);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(status, InputSourceStatus::Opened);
        EXPECT_EQ(input_source_size(source), size);
        size_t length = 0;
        const uint8_t* head = input_source_head(source, &length);
        // The head is capped at 64 KiB. For 5 bytes the length is 5, and for 200000 it is 65536.
        EXPECT_EQ(length, std::min<size_t>(size, 64u << 10));
        EXPECT_TRUE(std::equal(head, head + length, bytes.begin()));
        std::vector<uint8_t> whole;
        EXPECT_TRUE(read_input_source(source, whole));
        EXPECT_EQ(whole, bytes);
        close_input_source(source);
    }
}

// A file that shrinks after it was opened: a read past what it now holds comes back short
// and is counted, and a whole-file read fails instead of handing out old or missing bytes.
TEST(BufferedInput, ReadsPastWhatTheFileNowHoldsFail)
{
    fixtures::ScratchFolder folder;
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
    page.width = 400;
    page.height = 400;
    // 400 rows in strips of 100 give the four strips that the ASSERT below expects.
    page.rows_per_strip = 100;
    const fs::path path = folder.file("page.tif");
    ASSERT_TRUE(fixtures::write_tiff(path, {page}));
    const std::vector<std::vector<uint8_t>> strips = fixtures::raw_chunks(path, 0);
    ASSERT_EQ(strips.size(), 4u);

    TIFF* tiff = open_buffered_input(path.wstring());
    ASSERT_NE(tiff, nullptr);
    const uint64_t third = TIFFGetStrileOffset(tiff, 2);
    // The file is cut 10 bytes into the third strip. Strip 0 stays whole on disk, while strip 2
    // now runs past the end.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(third + 10)), 0);
    std::vector<uint8_t> strip(strips[0].size());
    EXPECT_EQ(TIFFReadRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    EXPECT_EQ(strip, strips[0]);
    EXPECT_EQ(buffered_input_read_failures(tiff), 0u);
    // Strip 2 can no longer be read in full, so the raw read returns -1 and the failure counter
    // goes from 0 to 1.
    EXPECT_EQ(TIFFReadRawStrip(tiff, 2, strip.data(), static_cast<tmsize_t>(strip.size())), -1);
    EXPECT_EQ(buffered_input_read_failures(tiff), 1u);
    TIFFClose(tiff);

    // The file is written again whole, since the truncation above left it short.
    ASSERT_TRUE(fixtures::write_tiff(path, {page}));
    InputSource* source = open_input_source(path.wstring());
    ASSERT_NE(source, nullptr);
    // The file shrinks only after open_input_source has succeeded, so the later whole-file read
    // meets fewer bytes than were there at open.
    ASSERT_EQ(::truncate(path.c_str(), 100000), 0);
    std::vector<uint8_t> whole;
    EXPECT_FALSE(read_input_source(source, whole));
    // On failure the output vector is left empty rather than holding a partial file.
    EXPECT_TRUE(whole.empty());
    close_input_source(source);
}

} // namespace
