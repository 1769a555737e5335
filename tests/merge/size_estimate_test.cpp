// What a source adds to a TIFF output, estimated from what the file holds rather than from
// its size, and the restart of a classic output that outgrows its limit.
#include "merge/size_estimate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "support/engine_fixtures.h"
#include "support/jpeg_encoder.h"
#include "support/jpeg_page_fixtures.h"
#include "support/scratch_files.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

std::vector<fixtures::Rgb> noise(uint32_t width, uint32_t height, uint32_t seed)
{
    std::vector<fixtures::Rgb> pixels(size_t{width} * height);
    uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    for (auto& pixel : pixels)
        pixel = {next(), next(), next()};
    return pixels;
}

std::vector<uint8_t> cmyk_noise_jpeg(uint32_t side, size_t icc_bytes)
{
    fixtures::JpegSpec spec;
    spec.width = side;
    spec.height = side;
    spec.colour = fixtures::JpegCoding::Cmyk;
    spec = fixtures::with_test_pixels(spec);
    spec.quality = 10; // a small file for a page of noise
    if (icc_bytes > 0) {
        spec.icc = fixtures::sample_icc_profile(icc_bytes);
        spec.icc_segments = 2;
    }
    return fixtures::make_jpeg(spec);
}

// `pages` pages of 64 x 64 gray that all point to the one strip of the first.
std::vector<uint8_t> shared_strip_tiff(int pages)
{
    std::vector<fixtures::RawPage> raw(static_cast<size_t>(pages));
    std::vector<uint8_t> strip(64 * 64);
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = static_cast<uint8_t>(i * 7 + i / 64);
    for (auto& page : raw) {
        page.tags = {{TIFFTAG_IMAGEWIDTH, TIFF_SHORT, {64}, {}},
                     {TIFFTAG_IMAGELENGTH, TIFF_SHORT, {64}, {}},
                     {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, {8}, {}},
                     {TIFFTAG_COMPRESSION, TIFF_SHORT, {COMPRESSION_NONE}, {}},
                     {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, {PHOTOMETRIC_MINISBLACK}, {}},
                     {TIFFTAG_ROWSPERSTRIP, TIFF_SHORT, {64}, {}}};
        page.strips = {&page == &raw.front() ? strip : std::vector<uint8_t>(1)};
    }
    return fixtures::build_raw_tiff(raw);
}

class SizeEstimate : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directory(sources());
        error_log_set_path(m_folder.wide_file("log.txt"));
        error_log_reset();
    }
    void TearDown() override { set_classic_output_limit(0); }
    fs::path sources() const { return m_folder.file("src"); }
    fs::path output() const { return m_folder.file("book.tif"); }
    uint64_t estimate(const std::string& name) const
    {
        return estimated_source_bytes((sources() / name).wstring());
    }
    int run(const std::vector<std::string>& names, MergeOutcome* outcome = nullptr)
    {
        std::vector<std::wstring> wide;
        for (const auto& name : names)
            wide.push_back(fs::path(name).wstring());
        return merge_run(sources().wstring(), wide, output().wstring(), 0, 0, {}, outcome);
    }

    fixtures::ScratchFolder m_folder;
};

// Sources whose pages take more room in the output than their files on disk: the estimate
// is never below what the page really adds.
TEST_F(SizeEstimate, NeverBelowWhatTheSourceAddsToAnOutput)
{
    const fs::path shared = sources() / "shared.tif";
    fixtures::write_file(shared, shared_strip_tiff(30));
    for (int page = 1; page < 30; ++page) {
        const auto first = fixtures::read_ifd(shared, 0);
        ASSERT_TRUE(first.has_value());
        const uint64_t offset = first->find(TIFFTAG_STRIPOFFSETS)->number();
        ASSERT_TRUE(fixtures::patch_entry(shared, page, TIFFTAG_STRIPOFFSETS, TIFF_LONG, offset));
        ASSERT_TRUE(
            fixtures::patch_entry(shared, page, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 64 * 64));
    }
    fixtures::write_file(sources() / "noise.bmp", fixtures::make_bmp(200, 150, noise(200, 150, 1)));
    fixtures::write_file(sources() / "noise.png", fixtures::make_png(200, 150, noise(200, 150, 2)));
    fixtures::write_file(sources() / "cmyk.jpg", cmyk_noise_jpeg(160, 0));
    for (const char* name : {"shared.tif", "noise.bmp", "noise.png", "cmyk.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run({name}), 1);
        const uint64_t written = fs::file_size(output());
        // Each of these outgrows its file; the estimate follows the output, not the file.
        EXPECT_GT(written, fs::file_size(sources() / name));
        EXPECT_GE(estimate(name), written);
    }
}

TEST_F(SizeEstimate, FilesThatAreNoImageCountAtTheirSize)
{
    fixtures::write_file(sources() / "note.txt", std::vector<uint8_t>(5000, 'x'));
    EXPECT_EQ(estimate("note.txt"), 5000u);
    EXPECT_EQ(estimate("missing.tif"), 0u);
}

// A CMYK JPEG whose header lies beyond the first bytes read is estimated at its file size,
// but its decoded page is larger: the classic output passes its limit (a small one here)
// and starts again as BigTIFF from its first source, without logging anything twice.
TEST_F(SizeEstimate, AClassicOutputThatOutgrowsItsLimitStartsAgainAsBigTiff)
{
    fixtures::write_file(sources() / "a.bmp", fixtures::make_bmp(40, 30, noise(40, 30, 3)));
    fixtures::write_file(sources() / "junk.tif", std::vector<uint8_t>(100, 'j'));
    fixtures::write_file(sources() / "cmyk.jpg", cmyk_noise_jpeg(256, 80000));
    fixtures::write_file(sources() / "b.bmp", fixtures::make_bmp(40, 30, noise(40, 30, 4)));
    const std::vector<std::string> names{"a.bmp", "junk.tif", "cmyk.jpg", "b.bmp"};
    uint64_t total = 0;
    for (const auto& name : names)
        total += estimate(name);
    set_classic_output_limit(total + 1);

    MergeOutcome outcome;
    EXPECT_EQ(run(names, &outcome), 1);

    const std::vector<uint8_t> bytes = fixtures::read_file(output());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[2], 43);
    EXPECT_GT(bytes.size(), total)
        << estimate("cmyk.jpg") << " " << fs::file_size(sources() / "cmyk.jpg");
    EXPECT_EQ(fixtures::tiff_page_count(output()), 3);
    EXPECT_EQ(outcome.failed_sources, 1u);
    const std::vector<std::pair<std::wstring, std::wstring>> expected{
        {(sources() / "junk.tif").wstring(), L"文件类型无法识别"}};
    EXPECT_EQ(fixtures::read_error_log(m_folder.file("log.txt")), expected);
    // No temporary of the first attempt stays behind.
    size_t files = 0;
    for (const auto& item : fs::directory_iterator(m_folder.path()))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u); // the output and the log
}

} // namespace
