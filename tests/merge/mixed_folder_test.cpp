// A merge of a folder holding every kind of source: every page reads back through libtiff
// without a warning or an error, and says what its source said (size, colour, samples,
// alpha, depth, resolution, profile, sampling, metadata).
#include <gtest/gtest.h>
#include <png.h>

#include <optional>

#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "support/engine_fixtures.h"
#include "support/image_fixtures.h"
#include "support/jpeg_encoder.h"
#include "support/jpeg_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using namespace fixtures;

// What one output page must say.
struct Expected
{
    // bits defaults to 8, so only 1-bit, 4-bit and 16-bit pages need to set it.
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0, samples = 0, bits = 8, compression = 0;
    uint16_t extra = 0;         // the ExtraSamples value; 0: no tag
    float dpi = 0;              // 0: no resolution tags
    Bytes icc;                  // empty: no profile
    uint16_t subsampling_h = 0; // YCbCr pages: the stream's sampling
    uint16_t subsampling_v = 0;
    // When set, the page's metadata must match this sample; when empty, metadata isn't checked.
    std::optional<fixtures::MetadataSample> metadata;
};

struct Source
{
    // The numbered prefixes keep the file names sorting in the same order as this list, which the
    // read-back loop walks page by page.
    std::string name;
    Bytes bytes;
    // One entry per output page, in order; the GIF has one per frame.
    std::vector<Expected> pages;
};

Bytes file_bytes(const fs::path& path)
{
    return fixtures::read_file(path);
}

fixtures::PageSpec with_metadata(fixtures::PageSpec page, int seed)
{
    // The callback writes metadata sample `seed` onto the page, and any failure to write shows up
    // as a test failure.
    page.before_tags = [seed](TIFF* tif) {
        EXPECT_TRUE(fixtures::write_metadata(tif, fixtures::metadata_sample(seed)));
    };
    return page;
}

// Every call rewrites the same scratch file page.tif and returns its bytes right away, so each
// source keeps its own copy. Mode "wb" makes libtiff write a big-endian file.
Bytes tiff_of(const fs::path& scratch, const std::vector<fixtures::PageSpec>& pages,
              const char* mode = "w")
{
    const fs::path path = scratch / "page.tif";
    EXPECT_TRUE(fixtures::write_tiff(path, pages, mode));
    return file_bytes(path);
}

Bytes rgb_pixels(uint32_t width, uint32_t height)
{
    // size_t{width} widens before the multiply, so width * height * 3 is computed in size_t rather
    // than 32 bits.
    Bytes pixels(size_t{width} * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + i / 97);
    return pixels;
}

Bytes sampled_jpeg(int h, int v, uint16_t dpi, bool progressive = false)
{
    fixtures::JpegSpec spec;
    spec.width = 40;
    spec.height = 24;
    spec.samples = rgb_pixels(40, 24);
    spec.quality = 75;
    spec.h_sampling = h;
    spec.v_sampling = v;
    // A dpi of 0 leaves the spec's density as it was; the Exif source relies on this and gets its
    // 240 dpi from the Exif segment instead.
    if (dpi != 0)
        spec.dpi(dpi);
    spec.progressive = progressive;
    return fixtures::make_jpeg(spec);
}

// An APP1 "Exif" segment (little-endian) stating `dpi` in inches, put after SOI.
Bytes with_exif_resolution(Bytes stream, uint32_t dpi)
{
    const Bytes tiff = {'I',
                        'I',
                        42,
                        0,
                        8,
                        0,
                        0,
                        0,
                        2,
                        0,
                        0x1A,
                        0x01,
                        5,
                        0,
                        1,
                        0,
                        0,
                        0,
                        38,
                        0,
                        0,
                        0,
                        0x1B,
                        0x01,
                        5,
                        0,
                        1,
                        0,
                        0,
                        0,
                        46,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        static_cast<uint8_t>(dpi),
                        static_cast<uint8_t>(dpi >> 8),
                        0,
                        0,
                        1,
                        0,
                        0,
                        0,
                        static_cast<uint8_t>(dpi),
                        static_cast<uint8_t>(dpi >> 8),
                        0,
                        0,
                        1,
                        0,
                        0,
                        0};
    // Only the low length byte is filled, so tiff.size() + 8 must stay below 256. The 8 counts the
    // two length bytes and the six identifier bytes "Exif\0\0".
    Bytes segment = {0xFF, 0xE1, 0, static_cast<uint8_t>(tiff.size() + 8), 'E', 'x', 'i',
                     'f',  0,    0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    stream.insert(stream.begin() + 2, segment.begin(), segment.end());
    return stream;
}

// The base expectation is 8 bits, with no extra samples, no resolution, no profile and no
// sampling.
Expected page(uint32_t width, uint32_t height, uint16_t photometric, uint16_t samples,
              uint16_t compression)
{
    Expected e;
    e.width = width;
    e.height = height;
    e.photometric = photometric;
    e.samples = samples;
    e.compression = compression;
    return e;
}

// A YCbCr page kept as JPEG always has three samples and must carry its stream's sampling factors.
Expected ycbcr_jpeg(uint32_t width, uint32_t height, uint16_t h, uint16_t v)
{
    Expected e = page(width, height, PHOTOMETRIC_YCBCR, 3, COMPRESSION_JPEG);
    e.subsampling_h = h;
    e.subsampling_v = v;
    return e;
}

std::vector<Source> every_kind_of_source(const fs::path& scratch)
{
    // Each source is built in memory together with the pages the merge must write for it; the
    // scratch folder only serves tiff_of.
    std::vector<Source> sources;
    const Bytes rgb_profile = fixtures::make_icc_profile("RGB ", 400, 5);
    const Bytes gray_profile = fixtures::make_icc_profile("GRAY", 300, 6);

    // ---- TIFF files ----
    {
        fixtures::PageSpec lzw = fixtures::gray_page(COMPRESSION_LZW);
        lzw.x_resolution = lzw.y_resolution = 400;
        fixtures::PageSpec jpeg = with_metadata(fixtures::jpeg_ycbcr_page(true), 1);
        jpeg.icc_profile = rgb_profile;
        jpeg.x_resolution = jpeg.y_resolution = 300;
        fixtures::PageSpec jpeg11 = fixtures::jpeg_ycbcr_page(true);
        jpeg11.ycbcr_horizontal = jpeg11.ycbcr_vertical = 1;
        Expected lzw_page = page(64, 48, PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_LZW);
        lzw_page.dpi = 400;
        // The JPEG page keeps its 2x2 sampling, 300 dpi, profile and metadata 1. The third page
        // sets 1x1 sampling and states no resolution, so it is expected with none.
        Expected jpeg_page = ycbcr_jpeg(64, 48, 2, 2);
        jpeg_page.dpi = 300;
        jpeg_page.icc = rgb_profile;
        jpeg_page.metadata = fixtures::metadata_sample(1);
        sources.push_back({"01 pages.tif",
                           tiff_of(scratch, {lzw, jpeg, jpeg11}),
                           {lzw_page, jpeg_page, ycbcr_jpeg(64, 48, 1, 1)}});
    }
    {
        // The G4 page carries metadata 2 and must stay 1-bit MinIsWhite. The RGBA page must keep
        // its unassociated alpha, and the gray page its 16 bits.
        fixtures::PageSpec g4 = with_metadata(fixtures::bilevel_page(COMPRESSION_CCITTFAX4), 2);
        fixtures::PageSpec rgba = fixtures::rgb_page(COMPRESSION_LZW);
        rgba.samples_per_pixel = 4;
        rgba.extra_samples = {EXTRASAMPLE_UNASSALPHA};
        fixtures::PageSpec deep = fixtures::gray_page(COMPRESSION_LZW);
        deep.bits_per_sample = 16;
        Expected g4_page = page(200, 40, PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4);
        g4_page.bits = 1;
        g4_page.metadata = fixtures::metadata_sample(2);
        Expected rgba_page = page(64, 48, PHOTOMETRIC_RGB, 4, COMPRESSION_LZW);
        rgba_page.extra = EXTRASAMPLE_UNASSALPHA;
        Expected deep_page = page(64, 48, PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_LZW);
        deep_page.bits = 16;
        sources.push_back({"02 big-endian.tif",
                           tiff_of(scratch, {g4, rgba, deep}, "wb"),
                           {g4_page, rgba_page, deep_page}});
    }
    {
        fixtures::JpegSpec spec;
        spec.width = 48;
        spec.height = 32;
        const Bytes stream = fixtures::make_jpeg(spec);
        // An old-style JPEG page wrapping a 48x32 stream must come out as a JPEG-compressed YCbCr
        // page with 2x2 sampling.
        sources.push_back(
            {"03 old-style.tif",
             fixtures::build_raw_tiff({fixtures::old_style_jpeg_page(stream, 48, 32)}),
             {ycbcr_jpeg(48, 32, 2, 2)}});
    }

    // ---- JPEG files ----
    {
        JpegSpec with_profile;
        // Density unit 1 with 300 in both directions is expected as 300 dpi in inches, with the
        // embedded profile carried over.
        with_profile.density_unit = 1;
        with_profile.x_density = with_profile.y_density = 300;
        with_profile.icc = rgb_profile;
        Expected e = ycbcr_jpeg(24, 16, 2, 2);
        e.dpi = 300;
        e.icc = rgb_profile;
        sources.push_back({"04 profile.jpg", make_jpeg(with_profile), {e}});
    }
    {
        Expected e444 = ycbcr_jpeg(40, 24, 1, 1);
        e444.dpi = 200;
        sources.push_back({"05 444.jpg", sampled_jpeg(1, 1, 200), {e444}});
        Expected e422 = ycbcr_jpeg(40, 24, 2, 1);
        e422.dpi = 200;
        sources.push_back({"06 422.jpg", sampled_jpeg(2, 1, 200), {e422}});
        // 4:4:4 and 4:2:2 streams stay JPEG with their sampling. The 1x2 stream is expected as a
        // decoded LZW RGB page instead.
        Expected e440 = page(40, 24, PHOTOMETRIC_RGB, 3, COMPRESSION_LZW);
        e440.dpi = 200;
        sources.push_back({"07 440 decoded.jpg", sampled_jpeg(1, 2, 200), {e440}});
        Expected progressive = ycbcr_jpeg(40, 24, 2, 2);
        progressive.dpi = 150;
        sources.push_back({"08 progressive.jpg", sampled_jpeg(2, 2, 150, true), {progressive}});
        Expected exif = ycbcr_jpeg(40, 24, 2, 2);
        exif.dpi = 240;
        // This stream is encoded with dpi 0, so the 240 dpi in the output can only come from the
        // inserted Exif segment.
        sources.push_back(
            {"09 exif.jpg", with_exif_resolution(sampled_jpeg(2, 2, 0), 240), {exif}});
    }
    {
        JpegSpec cmyk;
        cmyk.colour = JpegCoding::AdobeInvertedCmyk;
        // The inverted-CMYK JPEG is expected as a 3-sample LZW RGB page at 96 dpi. The gray JPEG
        // stays JPEG with one sample and no resolution.
        Expected e = page(24, 16, PHOTOMETRIC_RGB, 3, COMPRESSION_LZW);
        e.dpi = 96;
        sources.push_back({"10 cmyk.jpg", make_jpeg(cmyk), {e}});
        JpegSpec gray;
        gray.colour = JpegCoding::Gray;
        sources.push_back({"11 gray.jpg",
                           make_jpeg(gray),
                           {page(24, 16, PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_JPEG)}});
    }

    // ---- BMP files ----
    {
        fixtures::BmpLayout dpi300;
        // 11811 pixels per metre × 0.0254 = 299.9994 dpi, which is within the 0.01 that
        // expect_page allows of 300.
        dpi300.x_pixels_per_metre = dpi300.y_pixels_per_metre = 11811;
        Expected rgb = page(33, 11, PHOTOMETRIC_RGB, 3, COMPRESSION_LZW);
        rgb.dpi = 300;
        sources.push_back(
            {"12 rgb.bmp",
             fixtures::make_bmp_colour(dpi300, fixtures::pattern_rgba(33, 11, false), 24),
             {rgb}});
        fixtures::BmpLayout v5;
        v5.header_size = 124;
        v5.compression = 3;
        // Each of the four masks picks a different byte of the 32-bit pixel; with the alpha mask
        // set, the page is expected as RGBA with unassociated alpha and the attached profile.
        v5.masks[0] = 0x00FF0000, v5.masks[1] = 0x0000FF00, v5.masks[2] = 0xFF,
        v5.masks[3] = 0xFF000000;
        Expected rgba = page(17, 9, PHOTOMETRIC_RGB, 4, COMPRESSION_LZW);
        rgba.extra = EXTRASAMPLE_UNASSALPHA;
        rgba.dpi = 96;
        rgba.icc = rgb_profile;
        sources.push_back(
            {"13 alpha v5.bmp",
             fixtures::with_bmp_profile(
                 fixtures::make_bmp_colour(v5, fixtures::pattern_rgba(17, 9, true), 32),
                 rgb_profile),
             {rgba}});
        // The palette is set to black at index 0 and white at index 1; this 1-bit BMP is expected
        // as a 1-bit MinIsWhite G4 page.
        const fixtures::IndexedImage bilevel = [] {
            fixtures::IndexedImage image = fixtures::pattern_indexed(37, 9, 2, false);
            image.palette = {{0, 0, 0}, {255, 255, 255}};
            return image;
        }();
        Expected g4 = page(37, 9, PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4);
        g4.bits = 1;
        g4.dpi = 96;
        sources.push_back({"14 bilevel.bmp", fixtures::make_bmp_indexed({}, bilevel, 1), {g4}});
    }

    // ---- PNG files ----
    {
        // The 16-bit RGBA PNG must keep 16 bits per sample and its alpha.
        Expected rgba16 = page(23, 7, PHOTOMETRIC_RGB, 4, COMPRESSION_LZW);
        rgba16.bits = 16;
        rgba16.extra = EXTRASAMPLE_UNASSALPHA;
        rgba16.dpi = 96;
        sources.push_back(
            {"15 rgba16.png",
             fixtures::make_png(fixtures::pattern_png(23, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16)),
             {rgba16}});
        fixtures::PngSpec palette = fixtures::pattern_png(19, 8, PNG_COLOR_TYPE_PALETTE, 8);
        for (int i = 0; i < 256; ++i)
            palette.palette_alpha.push_back(static_cast<uint8_t>(i * 5));
        // 7874 pixels per metre × 0.0254 = 199.9996 dpi, which expect_page accepts as 200.
        palette.x_pixels_per_metre = palette.y_pixels_per_metre = 7874;
        Expected palette_page = page(19, 8, PHOTOMETRIC_RGB, 4, COMPRESSION_LZW);
        palette_page.extra = EXTRASAMPLE_UNASSALPHA;
        palette_page.dpi = 200;
        sources.push_back({"16 palette alpha.png", fixtures::make_png(palette), {palette_page}});
        fixtures::PngSpec gray = fixtures::pattern_png(12, 5, PNG_COLOR_TYPE_GRAY, 8);
        gray.icc = gray_profile;
        Expected gray_page = page(12, 5, PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_LZW);
        gray_page.dpi = 96;
        gray_page.icc = gray_profile;
        sources.push_back({"17 gray profile.png", fixtures::make_png(gray), {gray_page}});
    }

    // ---- GIF file: every frame ----
    {
        fixtures::GifSpec gif;
        const fixtures::IndexedImage image = fixtures::pattern_indexed(15, 6, 4, false);
        gif.width = 15, gif.height = 6;
        gif.global_table = image.palette;
        gif.frames.push_back({0, 0, 15, 6, image.indices, {}, false, 0, -1, 0, {}, false});
        // Both frames have the same pixels, and each must come out as its own 4-bit palette page.
        gif.frames.push_back({0, 0, 15, 6, image.indices, {}, false, 0, -1, 0, {}, false});
        Expected frame = page(15, 6, PHOTOMETRIC_PALETTE, 1, COMPRESSION_LZW);
        frame.bits = 4;
        frame.dpi = 96;
        sources.push_back({"18 frames.gif", fixtures::make_gif(gif), {frame, frame}});
    }
    return sources;
}

uint16_t field16(TIFF* tif, uint32_t tag)
{
    // value starts at 0, so a tag the call doesn't set is compared as 0.
    uint16_t value = 0;
    TIFFGetField(tif, tag, &value);
    return value;
}

// Decodes the whole page: libtiff's RGBA reader for 8-bit and bilevel pages, scanlines
// for deeper ones.
bool page_decodes(TIFF* tif, uint32_t width, uint32_t height, uint16_t bits)
{
    if (bits == 16) {
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                return false;
        return true;
    }
    std::vector<uint32_t> pixels(size_t{width} * height);
    // The page's read width and height size the RGBA buffer, widened to size_t before the
    // multiply.
    return TIFFReadRGBAImage(tif, width, height, pixels.data(), 0) != 0;
}

void expect_page(TIFF* tif, const Expected& e)
{
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, e.width);
    EXPECT_EQ(height, e.height);
    EXPECT_EQ(field16(tif, TIFFTAG_PHOTOMETRIC), e.photometric);
    EXPECT_EQ(field16(tif, TIFFTAG_SAMPLESPERPIXEL), e.samples);
    EXPECT_EQ(field16(tif, TIFFTAG_BITSPERSAMPLE), e.bits);
    EXPECT_EQ(field16(tif, TIFFTAG_COMPRESSION), e.compression);

    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    // The tag counts only when it is present with at least one value, and only its first value is
    // compared; absence reads as 0, the "no tag" value.
    const bool has_extra =
        TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0;
    EXPECT_EQ(has_extra ? extra[0] : 0, e.extra);

    float xres = 0, yres = 0;
    const bool has_resolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
                                TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    // Both resolution tags must be present, or both absent when dpi is 0.
    EXPECT_EQ(has_resolution, e.dpi != 0);
    if (e.dpi != 0) {
        EXPECT_NEAR(xres, e.dpi, 0.01);
        EXPECT_NEAR(yres, e.dpi, 0.01);
        uint16_t unit = 0;
        // The Defaulted call gives a missing ResolutionUnit the TIFF default, inch, so a page
        // without the tag still passes.
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        EXPECT_EQ(unit, RESUNIT_INCH);
    }

    uint32_t icc_length = 0;
    uint8_t* icc = nullptr;
    Bytes profile;
    // An empty profile stands for "no profile", so a page without the tag matches an expectation
    // of none.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_length, &icc) && icc != nullptr)
        profile.assign(icc, icc + icc_length);
    EXPECT_EQ(profile, e.icc);

    // Subsampling is checked only on YCbCr pages, which must carry the tag.
    if (e.photometric == PHOTOMETRIC_YCBCR) {
        uint16_t h = 0, v = 0;
        EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v)) << "no YCbCrSubsampling";
        EXPECT_EQ(h, e.subsampling_h);
        EXPECT_EQ(v, e.subsampling_v);
    }
    if (e.metadata)
        fixtures::expect_same_metadata(*e.metadata, fixtures::read_metadata(tif));
    EXPECT_TRUE(page_decodes(tif, width, height, e.bits));
}

} // namespace

TEST(MergeMixedFolder, EveryPageReadsBackCleanlyAndSaysWhatItsSourceSaid)
{
    fixtures::ScratchFolder folder;
    const fs::path sources_folder = folder.file("sources");
    fs::create_directory(sources_folder);
    // The log is pointed at this folder and cleared, so the empty-log check sees only this merge.
    error_log_set_path(folder.file("log.txt").wstring());
    error_log_reset();

    const std::vector<Source> sources = every_kind_of_source(folder.path());
    std::vector<std::wstring> names;
    for (const Source& source : sources) {
        fixtures::write_file(sources_folder / source.name, source.bytes);
        names.push_back(fs::path(source.name).wstring());
    }
    const fs::path output = folder.file("book.tif");
    // The names go to the merge in list order, and the merge is expected to return 1.
    ASSERT_EQ(merge_run(sources_folder.wstring(), names, output.wstring(), 0, 0, {}), 1);
    EXPECT_TRUE(fixtures::read_error_log(folder.file("log.txt")).empty());

    // The collector is set up before the file is opened, so every warning or error raised while
    // reading is caught and reported after the loop.
    fixtures::LibtiffMessages messages;
    fixtures::TiffHandle merged = fixtures::open_tiff(output, "r");
    ASSERT_TRUE(merged);
    // index runs over the whole book, one directory per expected page, source after source.
    tdir_t index = 0;
    for (const Source& source : sources) {
        for (size_t p = 0; p < source.pages.size(); ++p, ++index) {
            SCOPED_TRACE(source.name + ", page " + std::to_string(p + 1));
            ASSERT_TRUE(TIFFSetDirectory(merged.get(), index));
            expect_page(merged.get(), source.pages[p]);
        }
    }
    // The directory count must equal the number of expected pages, so the book has no extra pages.
    EXPECT_EQ(TIFFNumberOfDirectories(merged.get()), index);
    for (const std::string& warning : messages.warnings())
        ADD_FAILURE() << "libtiff warning: " << warning;
    for (const std::string& error : messages.errors())
        ADD_FAILURE() << "libtiff error: " << error;
}
