// A file of more pages than 16 bits can count: every page is in the page list, split, merged
// and listed in the structure text.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <tiffio.h>

#include "dump/structure_writer.h"
#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "split/split_page.h"
#include "split/split_run.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Past 65,535 by enough to show that nothing wraps or stops there.
constexpr uint32_t page_count = 70000;

// Each page is 4 by 1 gray pixels holding its own index, big-endian.
std::array<uint8_t, 4> page_pixels(uint32_t index)
{
    // Four big-endian bytes tell every page apart, including pages past 16 bits. For example,
    // 65535 gives {0, 0, 0xFF, 0xFF}, 65536 gives {0, 1, 0, 0}, and 69999 (0x1116F) gives {0, 1,
    // 0x11, 0x6F}.
    return {uint8_t(index >> 24), uint8_t(index >> 16), uint8_t(index >> 8), uint8_t(index)};
}

bool write_long_file(const fs::path& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    bool ok = true;
    // The tags are set again for every page because each TIFFWriteDirectory starts a fresh, empty
    // directory. The loop stops at the first failed step, so on failure the file holds fewer than
    // page_count pages.
    for (uint32_t index = 0; index < page_count && ok; ++index) {
        std::array<uint8_t, 4> row = page_pixels(index);
        // The && chain short-circuits, so a failed tag skips the strip write. The strip counts as
        // written only if all 4 bytes are reported.
        ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4) &&
             TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1) &&
             TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
             TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
             TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
             TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1) &&
             TIFFWriteEncodedStrip(tiff, 0, row.data(), 4) == 4 && TIFFWriteDirectory(tiff);
    }
    // The handle is closed on failure as well, and any pages already written stay on disk.
    TIFFClose(tiff);
    return ok;
}

// The pixels of a file's directory `index`, read by libtiff; empty when it cannot be read.
std::vector<uint8_t> pixels_of(const fs::path& path, uint32_t index)
{
    std::vector<uint8_t> pixels;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return pixels;
    // The scanline size check keeps the read inside the 4-byte buffer. A directory of any other
    // shape, or a missing one, gives an empty vector instead.
    if (TIFFSetDirectory(tiff, index) && TIFFScanlineSize(tiff) == 4) {
        pixels.resize(4);
        // TIFFReadScanline returns 1 on success, so any other result empties the vector. This
        // makes a failed read compare unequal to every expected page.
        if (TIFFReadScanline(tiff, pixels.data(), 0) != 1)
            pixels.clear();
    }
    TIFFClose(tiff);
    return pixels;
}

std::vector<uint8_t> expected_pixels(uint32_t index)
{
    const std::array<uint8_t, 4> pixels = page_pixels(index);
    return {pixels.begin(), pixels.end()};
}

// One file for all the tests: writing it is most of their time.
class LongFile : public ::testing::Test
{
  protected:
    // Runs once before the first test. A failed write is only recorded here, so every test then
    // stops in SetUp instead of the whole suite aborting.
    static void SetUpTestSuite()
    {
        s_folder = new fixtures::ScratchFolder;
        s_written = write_long_file(input());
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        // The pointer is cleared so nothing can reach the deleted folder after the suite ends.
        s_folder = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_written); }
    static fs::path input() { return s_folder->file("long.tif"); }
    static fs::path scratch(const std::string& name) { return s_folder->file(name); }

    static fixtures::ScratchFolder* s_folder;
    static bool s_written;
};

fixtures::ScratchFolder* LongFile::s_folder = nullptr;
bool LongFile::s_written = false;

TEST_F(LongFile, SplitWritesEveryPage)
{
    const fs::path out = scratch("split");
    fs::create_directory(out);
    // The same 6 is passed to split_page_file_name below, so the names built there match the files
    // that split_file writes.
    const SplitOutcome outcome = split_file(input().wstring(), out.wstring(), 6, KeepAsIs);
    EXPECT_EQ(outcome.status, SplitOutcome::Status::Done);
    EXPECT_EQ(outcome.page_count, int(page_count));
    EXPECT_TRUE(outcome.failed_pages.empty());
    EXPECT_FALSE(outcome.chain_broken);
    // Every entry in the folder is counted, so the folder must hold nothing but the split pages.
    uint32_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out))
        ++files;
    EXPECT_EQ(files, page_count);
    // The indexes are the first page, 65535 (the last index 16 bits hold), 65536 (the first one
    // past it) and the last page.
    for (const uint32_t index : {0u, 65535u, 65536u, page_count - 1}) {
        // Split file names are numbered from 1, while the page indexes start at 0.
        const fs::path page = out / fs::path(split_page_file_name(int(index) + 1, 6));
        EXPECT_EQ(pixels_of(page, 0), expected_pixels(index)) << page;
    }
    fs::remove_all(out);
}

TEST_F(LongFile, MergeTakesEveryPage)
{
    error_log_set_path(scratch("log.txt").wstring());
    // The log is pointed at the scratch folder before it is cleared, so the merge writes its
    // errors there.
    error_log_reset();
    const fs::path output = scratch("merged.tif");
    MergeOutcome outcome;
    ASSERT_EQ(
        merge_run(s_folder->path().wstring(), {L"long.tif"}, output.wstring(), 0, 0, {}, &outcome),
        1);
    EXPECT_EQ(outcome.failed_sources, 0u);
    TIFF* tiff = TIFFOpen(output.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // Counting every directory of the output shows that the merge neither stopped nor wrapped at
    // 65536 pages.
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), page_count);
    TIFFClose(tiff);
    for (const uint32_t index : {0u, 65535u, 65536u, page_count - 1})
        EXPECT_EQ(pixels_of(output, index), expected_pixels(index)) << index;
    fs::remove(output);
}

TEST_F(LongFile, StructureTextListsEveryPage)
{
    const fs::path text = scratch("structure.txt");
    std::FILE* out = std::fopen(text.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // Receives how many pages dump_file listed, which must equal page_count.
    uint32_t written = 0;
    const DumpResult result = dump_file(input().wstring(), out, &written);
    std::fclose(out);
    EXPECT_EQ(result, DumpResult::Complete);
    EXPECT_EQ(written, page_count);
    fs::remove(text);
}

} // namespace
