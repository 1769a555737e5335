// plicora-cli merge and split on a folder of mixed images: every page keeps its source's
// data through the merge and through the split.
#include <gtest/gtest.h>

#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Fixture for a full merge and split of one mixed folder. SetUp writes six sources that give seven
// pages in all. It keeps the bytes of the JPEG file and the pixels of the BMP, PNG and GIF images.
// Each test then compares the CLI's output against those values, and against the TIFF sources
// themselves.
class EndToEnd : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so every test needs the CLI path.
        ASSERT_FALSE(fixtures::cli_path().empty()) << "PLICORA_CLI is not set";
        fs::create_directory(sources());
        // a.tif holds two pages with different compressions (CCITT G4 bilevel and LZW RGB), so the
        // merge must carry over both kinds of raw strip data.
        ASSERT_TRUE(fixtures::write_tiff(
            sources() / "a.tif",
            {fixtures::bilevel_page(COMPRESSION_CCITTFAX4), fixtures::rgb_page(COMPRESSION_LZW)}));
        ASSERT_TRUE(fixtures::write_tiff(sources() / "b.tif", {fixtures::jpeg_ycbcr_page(true)}));
        fixtures::JpegSpec spec;
        spec.width = 40;
        spec.height = 24;
        spec.dpi(300);
        // The encoded bytes are kept so the merged chunk and the split .jpg can be compared with
        // them byte for byte.
        m_jpeg = fixtures::make_jpeg(spec);
        fixtures::write_file(sources() / "c.jpg", m_jpeg);
        // These pixel vectors are what the BMP, PNG and GIF pages must decode to after a merge or
        // a split.
        m_bmp = fixtures::pattern_pixels(7, 5, 3);
        fixtures::write_file(sources() / "d.bmp", fixtures::make_bmp(7, 5, m_bmp));
        m_png = fixtures::pattern_pixels(6, 4, 4);
        fixtures::write_file(sources() / "e.png", fixtures::make_png(6, 4, m_png));
        m_gif = fixtures::pattern_pixels(5, 5, 5);
        fixtures::write_file(sources() / "f.gif", fixtures::make_gif(5, 5, m_gif));
    }

    fs::path sources() const { return m_folder.file("src"); }
    fs::path merged() const { return m_folder.file("book.tif"); }

    // The --jpg, --bmp, --png and --gif flags bring the non-TIFF files into the merge. The
    // expected count is 2 pages from a.tif, 1 from b.tif and 1 from each of the four images, which
    // makes 7.
    void merge()
    {
        const fixtures::CommandResult result = fixtures::run_cli(
            {"merge", sources().string(), "-o", merged().string(), "--jpg", "--bmp", "--png",
             "--gif", "--quiet", "--log", m_folder.file("log.txt").string()});
        // An ASSERT in this void helper returns only from merge(), not from the test; the test's
        // later checks still run and fail on their own.
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_EQ(fixtures::tiff_page_count(merged()), 7);
    }

    // Splits the merged file into `folder` with `jpeg_mode`.
    void split(const fs::path& folder, const char* jpeg_mode)
    {
        const fixtures::CommandResult result = fixtures::run_cli(
            {"split", merged().string(), "-o", folder.string(), "--jpeg", jpeg_mode, "--quiet"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    // Returns nullopt when the file cannot be opened or has no directory `page` (TIFFSetDirectory
    // gives 0). A missing page then fails the comparison instead of reading an unset directory.
    static std::optional<std::vector<fixtures::Rgb>> pixels(const fs::path& path, int page = 0)
    {
        fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
        if (!tiff || !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)))
            return std::nullopt;
        return fixtures::tiff_page_pixels(tiff.get());
    }

    // Compares JPEG pages by their DCT coefficients rather than their bytes. A page whose
    // coefficients are carried over unchanged matches, even if its tables or markers are written
    // differently.
    static std::optional<fixtures::JpegComponentRows> coefficients(const fs::path& path,
                                                                   int page = 0)
    {
        fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
        if (!tiff || !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)))
            return std::nullopt;
        return fixtures::tiff_page_jpeg_coefficients(tiff.get());
    }

    // The pages that do not depend on the JPEG mode of the split.
    void expect_common_pages(const fs::path& folder)
    {
        EXPECT_EQ(fixtures::raw_chunks(folder / "000001.tif", 0),
                  fixtures::raw_chunks(sources() / "a.tif", 0));
        EXPECT_EQ(fixtures::raw_chunks(folder / "000002.tif", 0),
                  fixtures::raw_chunks(sources() / "a.tif", 1));
        EXPECT_EQ(pixels(folder / "000005.tif"), m_bmp);
        EXPECT_EQ(pixels(folder / "000006.tif"), m_png);
        EXPECT_EQ(pixels(folder / "000007.tif"), m_gif);
    }

    fixtures::ScratchFolder m_folder;
    std::vector<uint8_t> m_jpeg;
    std::vector<fixtures::Rgb> m_bmp;
    std::vector<fixtures::Rgb> m_png;
    std::vector<fixtures::Rgb> m_gif;
};

TEST_F(EndToEnd, MergedPagesCarryTheirSourcesData)
{
    merge();
    // Page indices here are zero-based: 0 and 1 come from a.tif, 2 from b.tif, 3 from c.jpg, and 4
    // to 6 from the BMP, PNG and GIF.
    EXPECT_EQ(fixtures::raw_chunks(merged(), 0), fixtures::raw_chunks(sources() / "a.tif", 0));
    EXPECT_EQ(fixtures::raw_chunks(merged(), 1), fixtures::raw_chunks(sources() / "a.tif", 1));
    const auto b_coefficients = coefficients(sources() / "b.tif");
    ASSERT_TRUE(b_coefficients.has_value());
    EXPECT_EQ(coefficients(merged(), 2), b_coefficients);
    // c.jpg must be stored whole, as the single chunk of its page.
    EXPECT_EQ(fixtures::raw_chunks(merged(), 3), std::vector<std::vector<uint8_t>>{m_jpeg});
    EXPECT_EQ(pixels(merged(), 4), m_bmp);
    EXPECT_EQ(pixels(merged(), 5), m_png);
    EXPECT_EQ(pixels(merged(), 6), m_gif);
    // The log path was given, yet a run without failures must not create it.
    EXPECT_FALSE(fs::exists(m_folder.file("log.txt")));
}

TEST_F(EndToEnd, SplitAsJpegGivesTheJpegSourcesBack)
{
    merge();
    const fs::path pages = m_folder.file("pages");
    // In jpg mode the two JPEG pages come out as .jpg files: c.jpg byte for byte, and b.tif's page
    // with the same coefficients. No .tif is written for either page.
    split(pages, "jpg");
    expect_common_pages(pages);
    EXPECT_EQ(fixtures::read_jpeg_coefficients(fixtures::read_file(pages / "000003.jpg")),
              coefficients(sources() / "b.tif"));
    EXPECT_EQ(fixtures::read_file(pages / "000004.jpg"), m_jpeg);
    EXPECT_FALSE(fs::exists(pages / "000003.tif"));
    EXPECT_FALSE(fs::exists(pages / "000004.tif"));
}

TEST_F(EndToEnd, SplitKeepingOrRewrappingJpegPages)
{
    merge();
    // Each mode splits into its own folder, so files from the first pass cannot satisfy the checks
    // of the second. SCOPED_TRACE labels each failure with its mode.
    for (const char* mode : {"merge", "keep"}) {
        SCOPED_TRACE(mode);
        const fs::path pages = m_folder.file(mode);
        split(pages, mode);
        expect_common_pages(pages);
        EXPECT_EQ(coefficients(pages / "000003.tif"), coefficients(sources() / "b.tif"));
        EXPECT_EQ(fixtures::raw_chunks(pages / "000004.tif", 0),
                  std::vector<std::vector<uint8_t>>{m_jpeg});
        EXPECT_FALSE(fs::exists(pages / "000004.jpg"));
    }
}

} // namespace
