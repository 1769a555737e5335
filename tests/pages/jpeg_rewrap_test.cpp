// JPEG streams as single-strip TIFF pages: tags, strip bytes, ICC profiles, CMYK import.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <tiffio.h>

#include "pages/jpeg_probe.h"
#include "pages/jpeg_rewrap.h"
#include "support/jpeg_encoder.h"
#include "support/jpeg_fixtures.h"
#include "support/scratch_files.h"
#include "support/tiff_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using Bytes = std::vector<uint8_t>;

// Tag values and the first strip of one TIFF directory, as read_page collects them; a field keeps
// its zero or empty default when libtiff reports its tag absent.
struct PageTags
{
    uint32_t width = 0, height = 0, rows_per_strip = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0;
    // True only when both X and Y resolution were found; when X is missing the && skips the Y
    // lookup, so yres stays 0.
    bool has_resolution = false;
    float xres = 0, yres = 0;
    uint16_t resolution_unit = 0;
    // Six ReferenceBlackWhite values when the tag exists, otherwise empty; the tests use empty to
    // mean "no tag written".
    std::vector<float> reference;
    Bytes icc;
    // Strip count and the raw, still-compressed bytes of strip 0, so a test can compare them byte
    // for byte with the JPEG stream it wrote.
    uint32_t strips = 0;
    Bytes strip;
};

// Reads the current directory of an open handle into a PageTags; write_page, read_back and several
// tests use it to inspect what jpeg_to_tiff_page or jpeg_file_to_tiff_page wrote.
PageTags read_page(TIFF* tiff)
{
    PageTags page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &page.rows_per_strip);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &page.planar);
    page.has_resolution = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xres) &&
                          TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yres);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &page.resolution_unit);
    // libtiff hands back a pointer to its own six floats; they are copied here because that memory
    // is gone once the handle is closed.
    float* reference = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, &reference) && reference)
        page.reference.assign(reference, reference + 6);
    uint32_t icc_length = 0;
    void* icc = nullptr;
    // The ICC tag yields a length and a pointer into libtiff's memory; the bytes are copied for
    // the same reason.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &icc_length, &icc) && icc)
        page.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + icc_length);
    page.strips = TIFFNumberOfStrips(tiff);
    if (page.strips >= 1) {
        // The raw size and raw read skip libtiff's JPEG codec, so the bytes are exactly what was
        // stored, not re-decoded pixels.
        const tmsize_t size = TIFFRawStripSize(tiff, 0);
        page.strip.resize(static_cast<size_t>(size));
        // A short read clears the strip, so a comparison with the expected stream fails instead of
        // matching a partial prefix.
        if (TIFFReadRawStrip(tiff, 0, page.strip.data(), size) != size)
            page.strip.clear();
    }
    return page;
}

// Outcome of one write_page call: the writer's return value (nonzero means a page was written),
// the directory count of the reopened file (0 if it could not be reopened) and the page's tags.
struct WrittenPage
{
    int result = 0;
    int directories = 0;
    PageTags page;
};

// Writes `stream` through jpeg_to_tiff_page into a new file and reads the page back.
WrittenPage write_page(const Bytes& stream, float xres = 0, float yres = 0,
                       const Bytes& fallback_icc = {})
{
    // The output file lives in a scratch folder local to this call, so each call writes its own
    // file.
    ScratchFolder folder;
    const std::string path = folder.text_file("page.tif");
    WrittenPage written;
    TIFF* output = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(output, nullptr);
    // An open failure is already recorded by EXPECT_NE; returning result 0 and 0 directories makes
    // the caller's checks fail too.
    if (!output)
        return written;
    // Empty vectors go in as null pointers rather than data() of an empty vector, so the writer's
    // own null and zero-length handling is what gets exercised.
    written.result =
        jpeg_to_tiff_page(output, stream.empty() ? nullptr : stream.data(), stream.size(), xres,
                          yres, fallback_icc.empty() ? nullptr : fallback_icc.data(),
                          static_cast<uint32_t>(fallback_icc.size()));
    // Closing writes the directory out; the file is only reopened for reading after that.
    TIFFClose(output);
    TIFF* input = TIFFOpen(path.c_str(), "r");
    if (input) {
        written.directories = TIFFNumberOfDirectories(input);
        written.page = read_page(input);
        TIFFClose(input);
    }
    return written;
}

// True when find_jpeg_marker locates an APP2 (0xE2) marker, the segment type that carries ICC
// profile chunks; SIZE_MAX means not found.
bool has_app2_before_scan(const Bytes& stream)
{
    return find_jpeg_marker(stream, 0xE2) != SIZE_MAX;
}

// Builds a JpegSpec with the given coding and JFIF density unit and values; every other field
// keeps JpegSpec's defaults. The default unit 0 with density 1x1 states no resolution.
JpegSpec fixture_of(JpegCoding colour, int unit = 0, uint16_t x = 1, uint16_t y = 1)
{
    JpegSpec fixture;
    fixture.colour = colour;
    fixture.density_unit = unit;
    fixture.x_density = x;
    fixture.y_density = y;
    return fixture;
}

// One row of the strip test: the fixture to encode, the resolution passed to jpeg_to_tiff_page,
// and the photometric, sample count and resolution the page must show.
struct PageCase
{
    const char* name;
    JpegSpec fixture;
    float caller_xres, caller_yres;
    uint16_t photometric, samples;
    bool has_resolution;
    float xres, yres;
};

TEST(JpegToTiffPage, KeepsTheStreamAsItsOnlyStrip)
{
    // A stream without a JFIF header states no density, so its page must take the caller's 96x96.
    JpegSpec no_jfif = fixture_of(JpegCoding::YCbCr);
    no_jfif.jfif = false;
    // A 9000-byte comment segment sits ahead of the frame header; the header parse has to step
    // over it and still find the 600 dpi density.
    JpegSpec comment = fixture_of(JpegCoding::YCbCr, 1, 600, 600);
    comment.comment_length = 9000;
    // 3x70 pixels is not a multiple of the 8x8 block size, which checks that width and height come
    // from the frame header, not from a block count.
    JpegSpec tall = fixture_of(JpegCoding::Gray);
    tall.width = 3;
    tall.height = 70;

    // 118 dots per cm becomes 118 x 2.54 = 299.72 dpi. Unit 0 only gives an aspect ratio, so the
    // caller's 150x200 applies, and with no caller value there is none. A stated density of 19
    // drops the resolution entirely, even though the caller offered 300.
    const PageCase cases[] = {
        {"colour, 300 dpi", fixture_of(JpegCoding::YCbCr, 1, 300, 300), 0, 0, PHOTOMETRIC_YCBCR, 3,
         true, 300, 300},
        {"gray, 118 dots per cm", fixture_of(JpegCoding::Gray, 2, 118, 118), 0, 0,
         PHOTOMETRIC_MINISBLACK, 1, true, 299.72f, 299.72f},
        {"unit 0 keeps the caller's", fixture_of(JpegCoding::YCbCr, 0, 300, 300), 150, 200,
         PHOTOMETRIC_YCBCR, 3, true, 150, 200},
        {"unit 0 without caller's", fixture_of(JpegCoding::YCbCr, 0, 300, 300), 0, 0,
         PHOTOMETRIC_YCBCR, 3, false, 0, 0},
        {"stated density below 20", fixture_of(JpegCoding::Gray, 1, 19, 300), 300, 300,
         PHOTOMETRIC_MINISBLACK, 1, false, 0, 0},
        {"no JFIF header", no_jfif, 96, 96, PHOTOMETRIC_YCBCR, 3, true, 96, 96},
        {"long comment before the frame", comment, 0, 0, PHOTOMETRIC_YCBCR, 3, true, 600, 600},
        {"gray, odd size", tall, 0, 0, PHOTOMETRIC_MINISBLACK, 1, false, 0, 0},
        {"coded as RGB", fixture_of(JpegCoding::Rgb), 0, 0, PHOTOMETRIC_RGB, 3, false, 0, 0},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = make_jpeg(c.fixture);
        const WrittenPage written = write_page(stream, c.caller_xres, c.caller_yres);
        const PageTags& page = written.page;
        EXPECT_NE(written.result, 0);
        EXPECT_EQ(written.directories, 1);
        EXPECT_EQ(page.width, c.fixture.width);
        EXPECT_EQ(page.height, c.fixture.height);
        // One strip holding every row: rows per strip equals the image height.
        EXPECT_EQ(page.rows_per_strip, c.fixture.height);
        EXPECT_EQ(page.bits, 8);
        EXPECT_EQ(page.samples, c.samples);
        EXPECT_EQ(page.photometric, c.photometric);
        EXPECT_EQ(page.compression, COMPRESSION_JPEG);
        EXPECT_EQ(page.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(page.strips, 1u);
        // Without an ICC profile to extract, the strip must be the input stream unchanged, with no
        // re-encoding.
        EXPECT_EQ(page.strip, stream);
        EXPECT_TRUE(page.icc.empty());
        // When a resolution exists it is always written in inches; the centimetre case arrives
        // already converted.
        EXPECT_EQ(page.has_resolution, c.has_resolution);
        if (c.has_resolution) {
            EXPECT_NEAR(page.xres, c.xres, 0.01);
            EXPECT_NEAR(page.yres, c.yres, 0.01);
            EXPECT_EQ(page.resolution_unit, RESUNIT_INCH);
        }
        // YCbCr pages carry the ReferenceBlackWhite 0 255 128 255 128 255 (full-range luma, chroma
        // centred on 128); gray and RGB pages carry none.
        if (c.photometric == PHOTOMETRIC_YCBCR)
            EXPECT_EQ(page.reference, (std::vector<float>{0, 255, 128, 255, 128, 255}));
        else
            EXPECT_TRUE(page.reference.empty());
    }
}

// Read back through libtiff's own JPEG decoding, the page shows what the stream shows: the
// photometric interpretation describes the stream's coding.
TEST(JpegToTiffPage, DecodesToTheStreamsPixels)
{
    // Each coding is decoded twice, once by decode_jpeg_rgb from the raw stream and once by
    // libtiff from the TIFF page; a wrong photometric or sampling tag would show up as colour
    // errors far above the tolerance of 2.
    for (const auto colour : {JpegCoding::YCbCr, JpegCoding::Gray, JpegCoding::Rgb}) {
        SCOPED_TRACE(static_cast<int>(colour));
        const Bytes stream = make_jpeg(fixture_of(colour));
        const Bytes expected = decode_jpeg_rgb(stream);
        ScratchFolder folder;
        const std::string path = folder.text_file("page.tif");
        TIFF* output = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        ASSERT_NE(jpeg_to_tiff_page(output, stream.data(), stream.size(), 0, 0), 0);
        TIFFClose(output);

        TIFF* input = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(input, nullptr);
        uint32_t width = 0, height = 0;
        TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(input, TIFFTAG_IMAGELENGTH, &height);
        // width * height is formed in size_t, so a large page does not overflow 32 bits before the
        // allocation.
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        ASSERT_TRUE(
            TIFFReadRGBAImageOriented(input, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0));
        TIFFClose(input);
        // decode_jpeg_rgb gives 3 bytes per pixel, while libtiff gives one packed ABGR word per
        // pixel, hence the factor 3.
        ASSERT_EQ(expected.size(), pixels.size() * 3);
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int got[3] = {static_cast<int>(TIFFGetR(pixels[i])),
                                static_cast<int>(TIFFGetG(pixels[i])),
                                static_cast<int>(TIFFGetB(pixels[i]))};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[c] - expected[i * 3 + c]));
        }
        EXPECT_LE(worst, 2);
    }
}

// Everything one read_back pass learns about the first page, including libtiff's own warnings and
// errors.
struct ReadBack
{
    int directories = 0;
    PageTags page;
    // YCbCrSubsampling as (horizontal, vertical), e.g. 2,2 for 4:2:0; subsampling_set tells
    // whether libtiff returned the tag at all.
    uint16_t subsampling[2] = {0, 0};
    bool subsampling_set = false;
    Bytes rgb; // through libtiff's own decoding, top row first
    std::vector<std::string> complaints;
};

// Reads the first page back under a handler that records every libtiff message.
ReadBack read_back(const std::string& path)
{
    ReadBack back;
    // The message recorder is created before TIFFOpen and read after TIFFClose, so complaints
    // raised while opening, decoding or closing are all collected.
    fixtures::LibtiffMessages messages;
    TIFF* input = TIFFOpen(path.c_str(), "r");
    if (input != nullptr) {
        back.directories = TIFFNumberOfDirectories(input);
        back.page = read_page(input);
        uint16_t* pair = nullptr;
        back.subsampling_set = TIFFGetField(input, TIFFTAG_YCBCRSUBSAMPLING, &back.subsampling[0],
                                            &back.subsampling[1]) != 0;
        (void)pair;
        // With a zero width or height the decode is skipped and rgb stays empty, which
        // largest_difference then reports as 256 against any non-empty expectation.
        std::vector<uint32_t> pixels(size_t{back.page.width} * back.page.height);
        if (!pixels.empty() && TIFFReadRGBAImageOriented(input, back.page.width, back.page.height,
                                                         pixels.data(), ORIENTATION_TOPLEFT, 0)) {
            for (const uint32_t pixel : pixels) {
                back.rgb.push_back(static_cast<uint8_t>(TIFFGetR(pixel)));
                back.rgb.push_back(static_cast<uint8_t>(TIFFGetG(pixel)));
                back.rgb.push_back(static_cast<uint8_t>(TIFFGetB(pixel)));
            }
        }
        TIFFClose(input);
    }
    // Warnings come first, then errors, in the order the recorder returns them.
    back.complaints = messages.warnings();
    back.complaints.insert(back.complaints.end(), messages.errors().begin(),
                           messages.errors().end());
    return back;
}

// Largest per-byte absolute difference. A size mismatch returns 256, one more than any byte
// difference can be, so any tolerance check fails; the uint8_t operands promote to int, so a - b
// can go negative before std::abs.
int largest_difference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Frame marker (C0, C1, C2, ...) of a stream's first frame header.
int frame_code(const Bytes& stream)
{
    // Checks the listed start-of-frame codes in this order and returns the first that
    // find_jpeg_marker locates; 0 when none is found.
    for (const uint8_t code : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA})
        if (find_jpeg_marker(stream, static_cast<uint8_t>(code)) != SIZE_MAX)
            return code;
    return 0;
}

// For each luma sampling (h, v), both entry points must store the stream unchanged and state that
// sampling in the tag, e.g. 4:1:1 gives 4,1. A complaint-free read back shows that libtiff accepts
// the tag as a match for the stream.
TEST(JpegToTiffPage, StatesTheStreamsSamplingAndReadsBackWithoutComplaint)
{
    const struct
    {
        const char* name;
        int h, v;
    } cases[] = {
        {"4:4:4", 1, 1}, {"4:2:2", 2, 1}, {"4:2:0", 2, 2}, {"4:1:1", 4, 1}, {"4:2:0 wide", 4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = sampled_stream(c.h, c.v);
        ASSERT_FALSE(stream.empty());
        ScratchFolder folder;
        const std::string path = folder.text_file("page.tif");
        // Both passes use the same path; opening with "w" truncates it, so the second pass never
        // sees the first pass's page.
        for (const bool from_file : {false, true}) {
            TIFF* output = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(output, nullptr);
            EXPECT_NE(from_file ? jpeg_file_to_tiff_page(output, stream.data(), stream.size())
                                : jpeg_to_tiff_page(output, stream.data(), stream.size(), 0, 0),
                      0);
            TIFFClose(output);
            const ReadBack back = read_back(path);
            EXPECT_TRUE(back.complaints.empty()) << back.complaints.front();
            EXPECT_EQ(back.page.compression, COMPRESSION_JPEG);
            EXPECT_EQ(back.page.strip, stream);
            ASSERT_TRUE(back.subsampling_set);
            EXPECT_EQ(back.subsampling[0], c.h);
            EXPECT_EQ(back.subsampling[1], c.v);
            EXPECT_LE(largest_difference(back.rgb, decode_jpeg_rgb(stream)), 2);
        }
    }
}

// Samplings that the TIFF YCbCrSubsampling tag cannot express (vertical above horizontal, chroma
// not 1x1, a luma factor of 3, a gray component not 1x1): jpeg_to_tiff_page refuses them, while
// jpeg_file_to_tiff_page decodes them to pixels.
TEST(JpegToTiffPage, SamplingTiffCannotStateIsDecodedForFilesAndRefusedForPages)
{
    const struct
    {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"4:4:0, vertical above horizontal", sampled_stream(1, 2)},
        {"chroma not sampled 1x1", sampled_stream(2, 1, 2, 1)},
        {"luma factor 3", sampled_stream(3, 1)},
        // libtiff refuses a gray page whose only component is not sampled 1x1.
        {"gray sampled 2x2",
         [] {
             JpegSpec gray;
             gray.width = 40;
             gray.height = 24;
             gray.colour = JpegCoding::Gray;
             // One byte per pixel: the first third of a colour picture's bytes.
             gray.samples = sampling_pixels(40, 8);
             gray.quality = 75;
             gray.h_sampling = gray.v_sampling = 2;
             gray.dpi(150);
             return make_jpeg(gray);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.stream.empty());
        ScratchFolder folder;
        const std::string path = folder.text_file("page.tif");

        // A TIFF page's stream: nothing is written, the caller copies the page instead.
        TIFF* output = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        // A refusal returns 0 and leaves the file with no directory at all.
        EXPECT_EQ(jpeg_to_tiff_page(output, c.stream.data(), c.stream.size(), 0, 0), 0);
        TIFFClose(output);
        EXPECT_EQ(read_back(path).directories, 0);

        // A JPEG file: decoded into a lossless RGB page with the file's resolution.
        output = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        // The decoded page is LZW-compressed, so its pixels must match decode_jpeg_rgb exactly,
        // with no tolerance.
        EXPECT_NE(jpeg_file_to_tiff_page(output, c.stream.data(), c.stream.size()), 0);
        TIFFClose(output);
        const ReadBack back = read_back(path);
        EXPECT_TRUE(back.complaints.empty()) << back.complaints.front();
        EXPECT_EQ(back.directories, 1);
        EXPECT_EQ(back.page.compression, COMPRESSION_LZW);
        // The gray case is picked out by its name prefix: it must become one MINISBLACK sample,
        // and every other case three RGB samples.
        const bool gray = std::string(c.name).rfind("gray", 0) == 0;
        EXPECT_EQ(back.page.photometric, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        EXPECT_EQ(back.page.samples, gray ? 1 : 3);
        // Every stream in this table states 150 dpi, which survives decoding.
        EXPECT_FLOAT_EQ(back.page.xres, 150);
        EXPECT_EQ(back.rgb, decode_jpeg_rgb(c.stream));
    }
}

// Progressive (0xC2) streams cannot be stored as they are: both entry points rewrite them as a
// sequential frame (0xC0 or 0xC1) from the same coefficients and keep the sampling, and any
// embedded profile leaves the strip.
TEST(JpegToTiffPage, ProgressiveStreamBecomesSequentialFromTheSameCoefficients)
{
    JpegSpec fixture = fixture_of(JpegCoding::YCbCr, 1, 72, 72);
    fixture.progressive = true;
    fixture.icc = make_icc_bytes(900);
    const struct
    {
        const char* name;
        Bytes stream;
        uint16_t h, v;
    } cases[] = {
        {"progressive 4:2:0 with a profile", make_jpeg(fixture), 2, 2},
        {"progressive 4:4:4", sampled_stream(1, 1, 1, 1, true), 1, 1},
        {"progressive 4:2:2", sampled_stream(2, 1, 1, 1, true), 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Precondition: the fixture really is progressive, otherwise the conversion would not be
        // tested.
        ASSERT_EQ(frame_code(c.stream), 0xC2);
        for (const bool from_file : {false, true}) {
            ScratchFolder folder;
            const std::string path = folder.text_file("page.tif");
            TIFF* output = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(output, nullptr);
            EXPECT_NE(from_file ? jpeg_file_to_tiff_page(output, c.stream.data(), c.stream.size())
                                : jpeg_to_tiff_page(output, c.stream.data(), c.stream.size(), 0, 0),
                      0);
            TIFFClose(output);
            const ReadBack back = read_back(path);
            EXPECT_TRUE(back.complaints.empty()) << back.complaints.front();
            EXPECT_EQ(back.page.compression, COMPRESSION_JPEG);
            const int code = frame_code(back.page.strip);
            EXPECT_TRUE(code == 0xC0 || code == 0xC1) << code;
            // The same coefficients decode to exactly the same pixels.
            EXPECT_EQ(decode_jpeg_rgb(back.page.strip), decode_jpeg_rgb(c.stream));
            EXPECT_LE(largest_difference(back.rgb, decode_jpeg_rgb(c.stream)), 2);
            EXPECT_EQ(back.subsampling[0], c.h);
            EXPECT_EQ(back.subsampling[1], c.v);
            // The profile from the first case must not stay behind in the rewritten strip.
            EXPECT_FALSE(has_app2_before_scan(back.page.strip));
        }
    }
    // After the rewrite the first case's 900-byte profile must be in the ICC tag, and its 72 dpi
    // JFIF density on the page.
    const WrittenPage written = write_page(make_jpeg(fixture));
    EXPECT_EQ(written.page.icc, fixture.icc);
    EXPECT_NEAR(written.page.xres, 72, 0.01);
}

TEST(JpegFileToTiffPage, TakesTheResolutionFromExifWhenJfifStatesNone)
{
    const Bytes unit0 = make_jpeg(fixture_of(JpegCoding::YCbCr, 0, 1, 1));
    const Bytes dpi300 = make_jpeg(fixture_of(JpegCoding::YCbCr, 1, 300, 300));
    Bytes damaged = exif_segment(240, 240, 2);
    // Index 14 skips the segment marker and length (4), the six-byte Exif identifier and the TIFF
    // header's byte order and magic (4), landing on the first-directory offset.
    damaged[4 + 6 + 4] = 0xF0; // first directory far past the segment
    // EXIF unit 2 is inches, 3 is centimetres (100 per cm gives 254 dpi), an absent unit counts as
    // inches, and unit 1 means no absolute unit, so no resolution. A JFIF density, where one is
    // stated, wins over EXIF.
    const struct
    {
        const char* name;
        Bytes stream;
        bool has_resolution;
        float xres, yres;
    } cases[] = {
        {"inch", with_segment_after_soi(unit0, exif_segment(240, 180, 2)), true, 240, 180},
        {"unit absent means inch", with_segment_after_soi(unit0, exif_segment(400, 400, 0)), true,
         400, 400},
        {"centimetre", with_segment_after_soi(unit0, exif_segment(100, 100, 3)), true, 254, 254},
        {"big-endian", with_segment_after_soi(unit0, exif_segment(600, 600, 2, true)), true, 600,
         600},
        {"no unit at all", with_segment_after_soi(unit0, exif_segment(600, 600, 1)), false, 0, 0},
        {"damaged EXIF", with_segment_after_soi(unit0, damaged), false, 0, 0},
        {"JFIF density first", with_segment_after_soi(dpi300, exif_segment(240, 240, 2)), true, 300,
         300},
        {"decoded, 4:4:0",
         with_segment_after_soi(sampled_stream(1, 2, 1, 1, false, 0), exif_segment(240, 240, 2)),
         true, 240, 240},
        {"decoded, JFIF density first",
         with_segment_after_soi(sampled_stream(1, 2), exif_segment(240, 240, 2)), true, 150, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.text_file("page.tif");
        TIFF* output = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        EXPECT_NE(jpeg_file_to_tiff_page(output, c.stream.data(), c.stream.size()), 0);
        TIFFClose(output);
        const ReadBack back = read_back(path);
        // The decoded page always has a resolution: 96 dpi when the stream gives none.
        if (back.page.compression == COMPRESSION_JPEG) {
            EXPECT_EQ(back.page.has_resolution, c.has_resolution);
        }
        if (c.has_resolution) {
            EXPECT_NEAR(back.page.xres, c.xres, 0.01);
            EXPECT_NEAR(back.page.yres, c.yres, 0.01);
            EXPECT_EQ(back.page.resolution_unit, RESUNIT_INCH);
        }
    }
    // A TIFF page's own resolution comes before its stream's EXIF data.
    const WrittenPage written =
        write_page(with_segment_after_soi(unit0, exif_segment(240, 240, 2)), 150, 150);
    EXPECT_NEAR(written.page.xres, 150, 0.01);
}

// A 5000-byte profile split over one or three APP2 segments must be reassembled into the tag. The
// 100-byte fallback profile passed to write_page must lose to the stream's own.
TEST(JpegToTiffPage, MovesTheStreamsIccProfileIntoTheTag)
{
    const Bytes profile = make_icc_bytes(5000);
    const struct
    {
        JpegCoding colour;
        int segments;
    } cases[] = {{JpegCoding::YCbCr, 3}, {JpegCoding::YCbCr, 1}, {JpegCoding::Gray, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments);
        JpegSpec plain = fixture_of(c.colour, 1, 200, 200);
        JpegSpec with_profile = plain;
        with_profile.icc = profile;
        with_profile.icc_segments = c.segments;
        const Bytes stream = make_jpeg(with_profile);
        ASSERT_TRUE(has_app2_before_scan(stream));

        const WrittenPage written = write_page(stream, 0, 0, make_icc_bytes(100, 7));
        EXPECT_NE(written.result, 0);
        EXPECT_EQ(written.page.icc, profile);
        // The stream less its APP2 segments is exactly the stream made without them.
        EXPECT_EQ(written.page.strip, make_jpeg(plain));
        EXPECT_FALSE(has_app2_before_scan(written.page.strip));
        // With the profile moved into the tag, no ReferenceBlackWhite is written, the YCbCr cases
        // included.
        EXPECT_TRUE(written.page.reference.empty());
    }
}

TEST(JpegToTiffPage, KeepsTheSourcePagesProfileWhenTheStreamHasNone)
{
    const Bytes stream = make_jpeg(fixture_of(JpegCoding::YCbCr, 1, 300, 300));
    const Bytes page_profile = make_icc_bytes(700, 3);
    // The stream has no APP2 profile, so the caller's profile goes into the tag and the strip
    // stays untouched.
    const WrittenPage written = write_page(stream, 0, 0, page_profile);
    EXPECT_NE(written.result, 0);
    EXPECT_EQ(written.page.icc, page_profile);
    EXPECT_EQ(written.page.strip, stream);
}

// Each payload set breaks the rule that the sequence numbers 1..count each appear exactly once
// with one shared count and carry profile bytes. Such a profile must be dropped whole and its
// segments left in the stream.
TEST(JpegToTiffPage, IgnoresAnIncompleteOrInconsistentProfile)
{
    const Bytes part = make_icc_bytes(300);
    // 13 bytes cannot even hold the ICC chunk header: a 12-byte identifier plus the sequence and
    // count bytes.
    const Bytes tiny(13, 'I');
    const struct
    {
        const char* name;
        std::vector<Bytes> payloads;
    } cases[] = {
        {"segment 2 of 2 missing", {icc_segment_payload(1, 2, part)}},
        {"sequence repeated", {icc_segment_payload(1, 2, part), icc_segment_payload(1, 2, part)}},
        {"counts differ", {icc_segment_payload(1, 2, part), icc_segment_payload(2, 3, part)}},
        {"sequence 0", {icc_segment_payload(0, 1, part)}},
        {"sequence past count", {icc_segment_payload(2, 1, part)}},
        {"no profile bytes", {icc_segment_payload(1, 1, {})}},
        {"payload too short", {tiny}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JpegSpec fixture = fixture_of(JpegCoding::YCbCr);
        fixture.app2_payloads = c.payloads;
        const Bytes stream = make_jpeg(fixture);
        const WrittenPage written = write_page(stream);
        EXPECT_NE(written.result, 0);
        EXPECT_TRUE(written.page.icc.empty());
        // Nothing moved into the tag, so nothing leaves the stream.
        EXPECT_EQ(written.page.strip, stream);
    }
}

// Inputs that are not JPEG streams (empty, 9 bytes, cut just before the SOF0 marker, a PNG header)
// must return 0 without leaving a partial directory on the handle.
TEST(JpegToTiffPage, RefusesWhatIsNotAJpegStreamAndWritesNothing)
{
    const Bytes good = make_jpeg(fixture_of(JpegCoding::Gray));
    const Bytes nine(good.begin(), good.begin() + 9);
    const Bytes before_frame(good.begin(),
                             good.begin() + static_cast<long>(find_jpeg_marker(good, 0xC0)));
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const struct
    {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"empty", {}}, {"9 bytes", nine}, {"cut before the frame", before_frame}, {"PNG", png}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.text_file("out.tif");
        TIFF* output = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(jpeg_to_tiff_page(output, c.stream.empty() ? nullptr : c.stream.data(),
                                    c.stream.size(), 300, 300),
                  0);
        // The handle is left clean: the next page is the file's first and only one.
        EXPECT_NE(jpeg_to_tiff_page(output, good.data(), good.size(), 0, 0), 0);
        TIFFClose(output);
        TIFF* input = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(input), 1);
        EXPECT_EQ(read_page(input).strip, good);
        TIFFClose(input);
    }
}

// CMYK streams, plain or with inverted values, cannot be a JPEG TIFF page as they are: they are
// decoded into 8-bit, 3-sample RGB with some other compression, and the CMYK profile is not
// carried into the tag.
TEST(JpegToTiffPage, DecodesCmykIntoA24BitPage)
{
    for (const auto colour : {JpegCoding::Cmyk, JpegCoding::AdobeInvertedCmyk}) {
        SCOPED_TRACE(static_cast<int>(colour));
        JpegSpec fixture = fixture_of(colour);
        fixture.icc = make_icc_bytes(400);
        const Bytes stream = make_jpeg(fixture);
        ScratchFolder folder;
        const std::string path = folder.text_file("cmyk.tif");
        TIFF* output = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        EXPECT_NE(jpeg_to_tiff_page(output, stream.data(), stream.size(), 0, 0), 0);
        TIFFClose(output);

        TIFF* input = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(input), 1);
        const PageTags page = read_page(input);
        EXPECT_EQ(page.width, fixture.width);
        EXPECT_EQ(page.height, fixture.height);
        EXPECT_EQ(page.photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(page.samples, 3);
        EXPECT_EQ(page.bits, 8);
        EXPECT_NE(page.compression, COMPRESSION_JPEG);
        EXPECT_TRUE(page.icc.empty());
        // No ink at all: the page is white whichever way the stream stores its values.
        std::vector<uint32_t> pixels(static_cast<size_t>(page.width) * page.height);
        ASSERT_TRUE(TIFFReadRGBAImage(input, page.width, page.height, pixels.data(), 0));
        for (const uint32_t pixel : pixels) {
            ASSERT_GE(TIFFGetR(pixel), 250u);
            ASSERT_GE(TIFFGetG(pixel), 250u);
            ASSERT_GE(TIFFGetB(pixel), 250u);
        }
        TIFFClose(input);
    }
}

// The pointer overload reports kind, size and JFIF density. xres and yres start at 7, so a value
// left unwritten cannot pass for 240 or 120.
TEST(ProbeJpegStream, ReportsKindSizeAndDensity)
{
    const struct
    {
        JpegCoding colour;
        int kind;
    } cases[] = {{JpegCoding::Gray, JpegGray},
                 {JpegCoding::YCbCr, JpegColour},
                 {JpegCoding::Rgb, JpegColour},
                 {JpegCoding::Cmyk, JpegCmyk},
                 {JpegCoding::AdobeInvertedCmyk, JpegCmyk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.colour));
        JpegSpec fixture = fixture_of(c.colour, 1, 240, 120);
        fixture.width = 33;
        fixture.height = 5000;
        const Bytes stream = make_jpeg(fixture);
        int kind = -1;
        uint32_t width = 0, height = 0;
        float xres = 7, yres = 7;
        Bytes icc;
        EXPECT_EQ(probe_jpeg_stream(stream.data(), stream.size(), &kind, &width, &height, &xres,
                                    &yres, icc),
                  1);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(width, 33u);
        EXPECT_EQ(height, 5000u);
        // The density is checked only for the gray and YCbCr fixtures.
        if (c.colour != JpegCoding::Rgb && c.colour != JpegCoding::Cmyk &&
            c.colour != JpegCoding::AdobeInvertedCmyk) {
            EXPECT_EQ(xres, 240);
            EXPECT_EQ(yres, 120);
        }
    }
}

// The JpegStreamInfo overload returns 0 for streams it cannot use, but fills in the header size
// whenever it got that far: a stream cut inside the scan still succeeds with its width of 24.
TEST(ProbeJpegStream, FailsCleanlyOnDamagedStreams)
{
    const Bytes good = make_jpeg(fixture_of(JpegCoding::YCbCr, 1, 300, 300));
    Bytes no_scan(good.begin(), good.begin() + static_cast<long>(find_jpeg_marker(good, 0xDA)));
    Bytes bad_frame = good;
    // Marker (2) plus length (2) puts the frame header's precision byte at offset 4.
    bad_frame[find_jpeg_marker(good, 0xC0) + 4] = 0xFF; // precision 255
    JpegSpec progressive = fixture_of(JpegCoding::Gray);
    progressive.progressive = true;
    // A progressive stream patched to 60000x60000 would need every coefficient held at once.
    Bytes huge = make_jpeg(progressive);
    patch_jpeg_size(huge, 60000, 60000);
    const struct
    {
        const char* name;
        Bytes stream;
        int result;
        uint32_t width;
    } cases[] = {{"null", {}, 0, 0},
                 {"9 bytes", Bytes(good.begin(), good.begin() + 9), 0, 0},
                 {"ends before the scan", no_scan, 0, 0},
                 {"bad precision", bad_frame, 0, 0},
                 {"cut inside the scan", Bytes(good.begin(), good.end() - 40), 1, 24},
                 // Every coefficient would have to be held: refused, the header still told.
                 {"progressive beyond the decoder's memory", huge, 0, 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JpegStreamInfo info;
        const int result =
            probe_jpeg_stream(c.stream.empty() ? nullptr : c.stream.data(), c.stream.size(), info);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(info.width, c.width);
    }
}

// Kind and size come from the header, so a stream the decoder cannot start is still
// described rightly (a gray one does not turn into a 3-sample colour page).
TEST(JpegToTiffPage, TakesTheKindFromTheHeaderWhenTheDecoderCannotStart)
{
    // A stream the probe refuses (60000x50000 progressive) is still stored unchanged, and its gray
    // kind, size and 300 dpi density are taken from the header.
    JpegSpec progressive = fixture_of(JpegCoding::Gray, 1, 300, 300);
    progressive.progressive = true;
    Bytes stream = make_jpeg(progressive);
    patch_jpeg_size(stream, 60000, 50000);
    JpegStreamInfo info;
    ASSERT_EQ(probe_jpeg_stream(stream.data(), stream.size(), info), 0);

    const WrittenPage written = write_page(stream);
    EXPECT_NE(written.result, 0);
    EXPECT_EQ(written.page.width, 60000u);
    EXPECT_EQ(written.page.height, 50000u);
    EXPECT_EQ(written.page.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(written.page.samples, 1);
    EXPECT_NEAR(written.page.xres, 300, 0.01);
    EXPECT_EQ(written.page.strip, stream);
}

} // namespace
