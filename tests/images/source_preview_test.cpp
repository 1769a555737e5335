/*
 * Checks source_preview and fit_within. For each file kind, the preview reports its kind, page
 * count and byte size, and holds the first page shrunk into an RGBA picture no wider or taller
 * than the given side. A page stored in one very tall strip is still shrunk with its rows in
 * order. Empty, unreadable, truncated or missing files give no pixels. fit_within keeps the aspect
 * ratio and never enlarges. The helpers write test images, TIFF through libtiff and the other
 * kinds through fixture encoders, and compare preview pixels within a tolerance.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "images/source_preview.h"
#include "support/engine_fixtures.h"
#include "support/jpeg_encoder.h"
#include "support/scratch_files.h"

using fixtures::Rgb;

namespace {

// Left half red, right half blue.
std::vector<Rgb> halves(uint32_t width, uint32_t height)
{
    // The count is widened to size_t before multiplying, so width times height is not computed in
    // 32 bits.
    std::vector<Rgb> pixels(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                x < width / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    return pixels;
}

// Pages of 8-bit RGB; page `i` filled by `fill(i, x, y)`.
void write_rgb_tiff(const std::string& path, uint32_t width, uint32_t height, int pages,
                    uint32_t rows_per_strip, Rgb (*fill)(int, uint32_t, uint32_t, uint32_t))
{
    // ASSERT_* inside a void helper only returns from the helper, so a failure here leaves the
    // calling test running without the file.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // With 60 rows and 7 rows per strip, each page has eight full strips and a last one of 4
        // rows, so the reader must handle a short final strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const Rgb c = fill(page, x, y, width);
                row[x * 3] = c.r;
                row[x * 3 + 1] = c.g;
                row[x * 3 + 2] = c.b;
            }
            // A return of 1 means the scanline was accepted. Rows go in order y = 0, 1, … because
            // the file uses contiguous strips.
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
        }
        // Closes the current page's directory so that the next loop pass starts a new page.
        ASSERT_TRUE(TIFFWriteDirectory(tiff));
    }
    TIFFClose(tiff);
}

// Matches the fill signature of write_rgb_tiff. The y argument is unused because each page's
// colour depends only on the page and the column.
Rgb halves_pixel(int page, uint32_t x, uint32_t, uint32_t width)
{
    // Later pages are green: the picture must be the first page's.
    if (page > 0)
        return {0, 255, 0};
    return x < width / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
}

// Reads one RGBA pixel at (x, y) from the row-major picture. Each colour channel may differ by up
// to 24 to allow for scaling and lossy JPEG, while alpha must be exactly 255.
void expect_near(const SmallRgba& picture, uint32_t x, uint32_t y, Rgb expected)
{
    // The bounds checks come first so that an undersized picture fails the test instead of being
    // read out of range.
    ASSERT_LT(x, picture.width);
    ASSERT_LT(y, picture.height);
    const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
    EXPECT_NEAR(p[0], expected.r, 24) << x << "," << y;
    EXPECT_NEAR(p[1], expected.g, 24) << x << "," << y;
    EXPECT_NEAR(p[2], expected.b, 24) << x << "," << y;
    EXPECT_EQ(p[3], 255);
}

} // namespace

TEST(SourcePreview, EachKindGivesItsFirstPageShrunkWithItsPagesAndSize)
{
    fixtures::ScratchFolder folder;
    const uint32_t width = 120;
    const uint32_t height = 60;
    // Three TIFF pages are written, but only the first is red and blue. Any green in the preview
    // would show that a later page was used.
    write_rgb_tiff(folder.text_file("a.tif"), width, height, 3, 7, halves_pixel);
    const std::vector<Rgb> pixels = halves(width, height);
    ASSERT_TRUE(
        fixtures::write_file(folder.file("b.png"), fixtures::make_png(width, height, pixels)));
    ASSERT_TRUE(
        fixtures::write_file(folder.file("c.bmp"), fixtures::make_bmp(width, height, pixels)));
    ASSERT_TRUE(
        fixtures::write_file(folder.file("d.gif"), fixtures::make_gif(width, height, pixels)));
    fixtures::JpegSpec jpeg;
    jpeg.width = width;
    jpeg.height = height;
    // The JPEG is coded as plain RGB without a JFIF header. Its samples are the same pixels as the
    // other kinds, interleaved r, g, b.
    jpeg.colour = fixtures::JpegCoding::Rgb;
    jpeg.jfif = false;
    for (const Rgb& c : pixels)
        jpeg.samples.insert(jpeg.samples.end(), {c.r, c.g, c.b});
    ASSERT_TRUE(fixtures::write_file(folder.file("e.jpg"), fixtures::make_jpeg(jpeg)));

    const struct
    {
        const char* name;
        SourceKind kind;
        int pages;
    } cases[] = {{"a.tif", SourceKind::Tiff, 3},
                 {"b.png", SourceKind::Png, 1},
                 {"c.bmp", SourceKind::Bmp, 1},
                 {"d.gif", SourceKind::Gif, 1},
                 {"e.jpg", SourceKind::Jpeg, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 32 shrinks 120x60 to 32x16, because the wider side takes the limit and the
        // height keeps the 2:1 ratio.
        const SourcePreview preview = source_preview(folder.wide_file(c.name), 32);
        EXPECT_EQ(preview.kind, c.kind);
        EXPECT_EQ(preview.pages, c.pages);
        // The reported size must equal the file's byte count on disk, whatever the kind.
        EXPECT_EQ(preview.size, fixtures::read_file(folder.file(c.name)).size());
        ASSERT_EQ(preview.picture.width, 32u);
        ASSERT_EQ(preview.picture.height, 16u);
        ASSERT_EQ(preview.picture.pixels.size(), 32u * 16 * 4);
        // Column 2 lies well inside the red left half and column 29 inside the blue right half,
        // both on middle row 8, away from the blurred border at column 16.
        expect_near(preview.picture, 2, 8, {255, 0, 0});
        expect_near(preview.picture, 29, 8, {0, 0, 255});
    }
}

TEST(SourcePreview, PageLargerThanOneBandIsShrunkTopRowFirst)
{
    fixtures::ScratchFolder folder;
    // One strip of 2300 rows of 6000 bytes: more than one band's worth.
    write_rgb_tiff(folder.text_file("tall.tif"), 2000, 2300, 1, 2300,
                   [](int, uint32_t, uint32_t y, uint32_t) {
                       return y < 1150 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                   });
    // For 2000x2300 the height is the longer side, so it becomes 46 and the width becomes 2000 ×
    // 46 / 2300 = 40.
    const SourcePreview preview = source_preview(folder.wide_file("tall.tif"), 46);
    EXPECT_EQ(preview.pages, 1);
    ASSERT_EQ(preview.picture.width, 40u);
    ASSERT_EQ(preview.picture.height, 46u);
    // Row 2 comes from the black top rows (below 1150) and row 43 from the white bottom rows, so
    // swapped or reordered bands would fail.
    expect_near(preview.picture, 20, 2, {0, 0, 0});
    expect_near(preview.picture, 20, 43, {255, 255, 255});
}

TEST(SourcePreview, DamagedOrUnknownFilesGiveNoPicture)
{
    fixtures::ScratchFolder folder;
    // Cutting the PNG to half its length keeps a valid signature, so the kind is still Png but the
    // image data are incomplete.
    std::vector<uint8_t> png = fixtures::make_png(40, 40, halves(40, 40));
    png.resize(png.size() / 2);
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        SourceKind kind;
    } cases[] = {
        {"empty.tif", {}, SourceKind::Unknown},
        {"text.tif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, SourceKind::Unknown},
        // A header whose first directory lies past the end of the file.
        {"header.tif", {'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f}, SourceKind::Tiff},
        {"half.png", png, SourceKind::Png},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::write_file(folder.file(c.name), c.bytes));
        const SourcePreview preview = source_preview(folder.wide_file(c.name), 32);
        EXPECT_EQ(preview.kind, c.kind);
        // For every case, including those whose kind is recognised, the picture has no pixels at
        // all.
        EXPECT_TRUE(preview.picture.pixels.empty());
    }
    // A path that does not exist gives Unknown, the same as a file of unrecognised bytes.
    EXPECT_EQ(source_preview(folder.wide_file("missing.tif"), 32).kind, SourceKind::Unknown);
}

TEST(SourcePreview, FitKeepsTheAspectAndNeverEnlarges)
{
    const struct
    {
        uint32_t width, height, side, fit_width, fit_height;
    } cases[] = {{10, 5, 64, 10, 5},    {200, 100, 64, 64, 32}, {100, 200, 64, 32, 64},
                 {65535, 1, 64, 64, 1}, {1, 65535, 64, 1, 64},  {0, 0, 64, 1, 1}};
    for (const auto& c : cases) {
        // Both outputs start at zero, so a case where fit_within does not set them shows up as 0.
        uint32_t w = 0;
        uint32_t h = 0;
        fit_within(c.width, c.height, c.side, w, h);
        EXPECT_EQ(w, c.fit_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.fit_height) << c.width << "x" << c.height;
    }
}
