/*
 * Checks the BMP decoder against fixtures that build BMP files from known pixels. Each test builds
 * a file with make_bmp_indexed or make_bmp_colour from a BmpLayout, sometimes patches header bytes
 * at their standard offsets, and then imports it through import_and_read or calls decode_bmp,
 * write_bmp_page or image_claims_allowed directly. Expected pixels come from the same source
 * image, expanded or quantised the way a viewer shows it. The decode status is global, so each
 * check resets it before the decode it means to inspect.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <string>

#include "images/bmp_decoder.h"
#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/image_import.h"
#include "images/image_page_writer.h"
#include "support/image_fixtures.h"

using namespace fixtures;

namespace {

// Header size picks the header variant (12 core, 40 info, 52 to 124 the longer ones); compression
// takes the standard BMP codes, 0 plain, 1 RLE8, 2 RLE4, 3 bit fields; every other field keeps
// BmpLayout's default.
BmpLayout layout(uint32_t header_size, uint32_t compression = 0, bool top_down = false)
{
    BmpLayout l;
    l.header_size = header_size;
    l.compression = compression;
    l.top_down = top_down;
    return l;
}

// Imports a BMP and checks the single page against what a viewer shows.
void expect_page(const Bytes& bmp, const RgbaImage& expected, uint16_t samples,
                 int expected_status = 0)
{
    // Reset first so the status read afterwards reflects only this import; 0 is expected unless
    // the caller passes another value.
    decode_status_reset();
    int result = 0;
    const auto pages = import_and_read(bmp, result);
    EXPECT_NE(result, 0);
    EXPECT_EQ(decode_status_get(), expected_status);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].samples, samples);
    ASSERT_TRUE(pages[0].pixels_read);
    // Alpha is compared only for four-sample pages.
    expect_same_pixels(expected, pages[0].pixels, samples == 4);
}

} // namespace

TEST(BmpDecoder, IndexedImagesOfEveryHeaderDepthAndCompression)
{
    struct Case
    {
        uint32_t header_size;
        int bits;
        uint32_t compression;
        bool top_down;
        int colours;
    };
    // Covers each header size with its depths, palettes shorter than the depth allows (200, 9, 77,
    // 11, 40 or 3 colours), top-down rows, and run-length data: compression 1 with 8 bits, 2 with
    // 4 bits.
    const Case cases[] = {
        {12, 1, 0, false, 2},   {12, 4, 0, false, 16}, {12, 8, 0, false, 256},
        {16, 8, 0, false, 200}, {40, 1, 0, false, 2},  {40, 2, 0, false, 4},
        {40, 4, 0, true, 16},   {40, 8, 0, true, 256}, {64, 4, 0, false, 9},
        {108, 8, 0, false, 77}, {124, 1, 0, true, 2},  {40, 8, 1, false, 256},
        {40, 8, 1, true, 256},  {40, 4, 2, false, 16}, {40, 4, 2, true, 11},
        {64, 8, 1, false, 40},  {56, 4, 2, false, 16}, {52, 8, 0, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("header " + std::to_string(c.header_size) + " bits " + std::to_string(c.bits) +
                     " compression " + std::to_string(c.compression) +
                     (c.top_down ? " top-down" : ""));
        // A width of 29 forces row padding at most depths: 29 bytes at 8 bits are stored as 32.
        const IndexedImage image = pattern_indexed(29, 13, c.colours, false);
        expect_page(
            make_bmp_indexed(layout(c.header_size, c.compression, c.top_down), image, c.bits),
            expand_indexed(image), 1);
    }
}

TEST(BmpDecoder, ColourImagesWithMasksAndAlpha)
{
    struct Case
    {
        const char* name;
        BmpLayout layout;
        int bits;
        bool alpha;
        uint16_t samples;
        int quantise16; // 0 none, 1 5-5-5, 2 5-6-5
    };
    auto masked = [](uint32_t header_size, uint32_t compression, uint32_t r, uint32_t g, uint32_t b,
                     uint32_t a) {
        BmpLayout l = layout(header_size, compression);
        l.masks[0] = r, l.masks[1] = g, l.masks[2] = b, l.masks[3] = a;
        return l;
    };
    // Compression 3 reads masks after a 40-byte header or from inside a 52 or 56-byte one;
    // compression 6 adds an alpha mask. A plain 32-bit file gives four samples only when its
    // fourth bytes carry alpha, three when they are zero.
    const Case cases[] = {
        {"core 24", layout(12), 24, false, 3, 0},
        {"os2 24", layout(64), 24, false, 3, 0},
        {"info 24 top-down", layout(40, 0, true), 24, false, 3, 0},
        {"v5 24", layout(124), 24, false, 3, 0},
        {"16 default 555", layout(40), 16, false, 3, 1},
        {"16 masks 565 after header", masked(40, 3, 0xF800, 0x07E0, 0x1F, 0), 16, false, 3, 2},
        {"16 masks 565 in v2 header", masked(52, 3, 0xF800, 0x07E0, 0x1F, 0), 16, false, 3, 2},
        {"32 fourth byte zero", layout(40), 32, false, 3, 0},
        {"32 fourth byte alpha", layout(40), 32, true, 4, 0},
        {"32 v4 bit fields with alpha", masked(108, 3, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 32,
         true, 4, 0},
        {"32 alpha bit fields after header", masked(40, 6, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), 32,
         true, 4, 0},
        {"32 v3 bit fields no alpha", masked(56, 3, 0xFF000000, 0xFF0000, 0xFF00, 0), 32, false, 3,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage image = pattern_rgba(23, 9, c.alpha);
        // 16-bit pixels keep five or six bits per channel, so the expected image is the source cut
        // down the same way: 5-5-5 by default, 5-6-5 for a green mask of 0x07E0.
        const RgbaImage expected =
            c.quantise16 ? quantised_like_bmp16(image, c.quantise16 == 2) : image;
        expect_page(make_bmp_colour(c.layout, image, c.bits), expected, c.samples);
    }
}

TEST(BmpDecoder, PixelsPerMetreBecomeWholeDotsPerInch)
{
    struct Case
    {
        int32_t x_ppm, y_ppm;
        float x_dpi, y_dpi;
    };
    // Dots per inch are pixels per metre times 0.0254, rounded: 11811 gives 299.99, so 300; 2835
    // gives 72.01, so 72; 5906 gives 150.01, so 150. Zero or negative values fall back to 96, and
    // 3780 also rounds to 96, so the last case isolates the negative x.
    const Case cases[] = {
        {11811, 11811, 300, 300}, {2835, 5906, 72, 150}, {0, 0, 96, 96}, {-5, 3780, 96, 96}};
    for (const Case& c : cases) {
        BmpLayout l;
        l.x_pixels_per_metre = c.x_ppm;
        l.y_pixels_per_metre = c.y_ppm;
        int result = 0;
        const auto pages =
            import_and_read(make_bmp_colour(l, pattern_rgba(4, 4, false), 24), result);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_FLOAT_EQ(pages[0].xres, c.x_dpi) << c.x_ppm;
        EXPECT_FLOAT_EQ(pages[0].yres, c.y_dpi) << c.y_ppm;
    }
}

TEST(BmpDecoder, RunLengthDeltaLeavesSkippedPixelsAtIndexZero)
{
    const IndexedImage palette_only = pattern_indexed(4, 3, 4, false);
    // Every index starts at 0 so pixels the runs never reach, skipped by the delta or left after
    // end of bitmap, are expected at index 0; only the palette comes from the pattern.
    IndexedImage expected{4, 3, std::vector<uint8_t>(12, 0), palette_only.palette};
    // Bottom row: 2 x index 1, then delta (1, 1) to x 3 of the middle row, one index 2,
    // end of line, top row: absolute run 3 1 2, end of bitmap.
    const Bytes rle = {2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 0, 3, 3, 1, 2, 0, 0, 1};
    // Top row first: the top row ends with an untouched x 3, the middle row has only x 3 set by
    // the run after the delta, and the bottom row holds the run of two 1s.
    expected.indices = {3, 1, 2, 0, /* middle */ 0, 0, 0, 2, /* bottom */ 1, 1, 0, 0};
    Bytes bmp = make_bmp_indexed(layout(40, 1), expected, 8);
    // Replace the builder's pixel data by the hand-written runs.
    const uint32_t offset = bmp[10] | (bmp[11] << 8);
    bmp.resize(offset);
    bmp.insert(bmp.end(), rle.begin(), rle.end());
    expect_page(bmp, expand_indexed(expected), 1);
}

TEST(BmpDecoder, TruncatedPixelDataKeepsWhatWasDecodedAndReportsDamage)
{
    const IndexedImage image = pattern_indexed(16, 10, 256, false);
    for (uint32_t compression : {0u, 1u}) {
        SCOPED_TRACE(compression);
        Bytes bmp = make_bmp_indexed(layout(40, compression), image, 8);
        const uint32_t offset = bmp[10] | (bmp[11] << 8);
        // The first rows in the file (the bottom of the picture) survive.
        bmp.resize(compression == 0 ? offset + 16 * 4 : bmp.size() - 30);
        decode_status_reset();
        DecodedImage decoded;
        // A cut file still decodes to true with the rows that were read, and the status is
        // expected to be 5.
        ASSERT_TRUE(decode_bmp(bmp.data(), bmp.size(), decoded));
        EXPECT_EQ(decode_status_get(), 5);
        // Row 9 of the pattern is the first row a bottom-up file stores, so it survives either
        // cut; the decoder must hand it back as row 0.
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(decoded.row(0)[x], image.indices[9 * 16 + x]);
    }
}

TEST(BmpDecoder, EmbeddedPngIsDecoded)
{
    const Bytes png = make_png(pattern_png(7, 5, PNG_COLOR_TYPE_RGB, 8));
    Bytes bmp = make_bmp_colour(layout(40), pattern_rgba(7, 5, false), 24);
    const uint32_t offset = bmp[10] | (bmp[11] << 8);
    bmp.resize(offset);
    bmp.insert(bmp.end(), png.begin(), png.end());
    // The 40-byte info header starts at byte 14, with bit count at its offset 14 and compression
    // at 16; compression 5 marks an embedded PNG, whose bit count is 0. The expected pixels come
    // from decoding the PNG itself.
    bmp[14 + 16] = 5; // compression: PNG
    bmp[14 + 14] = 0; // bit count 0
    expect_page(bmp, png_reference(png), 3);
}

TEST(BmpDecoder, RefusesBrokenHeadersAndOversizedImages)
{
    // Patches below use the standard offsets: 10 pixel offset, 14 header size, 18 width, 22
    // height, 26 planes, 28 bit count, 30 compression.
    const Bytes good = make_bmp_indexed(layout(40), pattern_indexed(8, 8, 256, false), 8);
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        size_t i = at;
        for (uint8_t v : bytes)
            b[i++] = v;
        return b;
    };
    struct Case
    {
        const char* name;
        Bytes data;
    };
    // Worked values: width bytes 0x70 0x11 0x01 0x00 read little-endian as 70000; height
    // 0x80000000 is the most negative 32-bit value; the size case claims 65535 x 65535 at 32 bits,
    // about 17 GB; offset 0xFFFF lies past the file; the last case keeps the headers, 1024 palette
    // bytes and only 3 of an 8-byte row.
    const Case cases[] = {
        {"nine bytes", Bytes(good.begin(), good.begin() + 9)},
        {"header cut short", Bytes(good.begin(), good.begin() + 30)},
        {"unknown header size", patched(14, {13, 0, 0, 0})},
        {"zero width", patched(18, {0, 0, 0, 0})},
        {"zero height", patched(22, {0, 0, 0, 0})},
        {"width past 65535", patched(18, {0x70, 0x11, 0x01, 0x00})},
        {"most negative height", patched(22, {0, 0, 0, 0x80})},
        {"decoded size past the limit",
         patched(18, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 32, 0})},
        {"bit count 3", patched(28, {3, 0})},
        {"RLE4 on 8 bits", patched(30, {2, 0, 0, 0})},
        {"Huffman 1D (OS/2)", patched(14, {64, 0, 0, 0})},
        {"pixels past the end", patched(10, {0xFF, 0xFF, 0, 0})},
        {"no pixel row at all", Bytes(good.begin(), good.begin() + 14 + 40 + 1024 + 3)},
    };
    for (const Case& c : cases) {
        DecodedImage image;
        Bytes data = c.data;
        // Header size 64 marks the OS/2 header, where compression 3 means one-dimensional Huffman;
        // that byte is set here on a copy because the cases are const.
        if (std::string(c.name) == "Huffman 1D (OS/2)")
            data[30] = 3;
        EXPECT_FALSE(decode_bmp(data.data(), data.size(), image)) << c.name;
        // A refused file must leave the output without pixels.
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
}

// The headers alone tell whether a file can become a page: a file whose claims the decoder
// would refuse is not read whole first (a sparse file of a few KB on disk may state 2.7 GB).
TEST(BmpDecoder, ClaimsCheckedBeforeTheFileIsRead)
{
    // The first 54 bytes are the 14-byte file header and the 40-byte info header, all that
    // image_claims_allowed is given apart from the file size.
    const Bytes good = make_bmp_colour(layout(40), pattern_rgba(8, 8, false), 24);
    auto claiming = [&](uint32_t width, uint32_t height, uint16_t bit_count) {
        Bytes b(good.begin(), good.begin() + 54);
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = static_cast<uint8_t>(width >> (8 * i));
            b[22 + i] = static_cast<uint8_t>(height >> (8 * i));
        }
        b[28] = static_cast<uint8_t>(bit_count);
        return b;
    };
    // 30000 x 30000 x 3 + 54 = 2,700,000,054 bytes, exactly what the 24-bit claim needs, so only
    // the decoded size can refuse it.
    const uint64_t huge_file = uint64_t{30000} * 30000 * 3 + 54;
    // The 1-bit claim needs a twenty-fourth of the colour claim's bytes and passes; pixels said to
    // follow a 54-byte file are refused; a 20-byte head too short for the header and a PNG of 1 GB
    // are both allowed.
    const struct
    {
        const char* name;
        Bytes head;
        uint64_t file_size;
        bool allowed;
    } cases[] = {
        {"an ordinary file", good, good.size(), true},
        {"30000 x 30000 colour, file as large", claiming(30000, 30000, 24), huge_file, false},
        {"30000 x 30000 at 1 bit fits the limit", claiming(30000, 30000, 1), huge_file, true},
        {"pixels after the end of the file", good, 54, false},
        {"a header longer than the head", Bytes(good.begin(), good.begin() + 20), good.size(),
         true},
        {"a PNG file", make_png(pattern_png(4, 4, PNG_COLOR_TYPE_GRAY, 8)), 1u << 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_claims_allowed(c.head.data(), c.head.size(), c.file_size), c.allowed);
    }
}

// Uncompressed files go into the page row by row; the page is the one a decode of the whole
// image gives, byte for byte, cut files and alpha included.
TEST(BmpDecoder, RowByRowPagesAreTheWholeDecodesPages)
{
    // Writes one page into a fresh TIFF file, either row by row through write_bmp_page or by
    // decoding the whole image for write_image_page, and returns the file's bytes, empty when no
    // page was written; the directory is written only for a page.
    const auto page_file = [](const Bytes& bmp, bool streamed, int& status) {
        const TempPath path("bmp_rows");
        TIFF* output = TIFFOpen(path.path.c_str(), "w");
        decode_status_reset();
        int written = 0;
        if (streamed) {
            written = write_bmp_page(output, bmp.data(), bmp.size());
        } else {
            DecodedImage image;
            written =
                decode_bmp(bmp.data(), bmp.size(), image) ? write_image_page(output, image) : 0;
        }
        status = decode_status_get();
        if (written)
            TIFFWriteDirectory(output);
        TIFFClose(output);
        std::ifstream in(path.path, std::ios::binary);
        return written ? Bytes(std::istreambuf_iterator<char>(in), {}) : Bytes{};
    };
    // The 56-byte header holds all four masks and compression 3 makes them count, giving 32-bit
    // pixels whose alpha comes from a mask.
    BmpLayout alpha_masks = layout(56);
    alpha_masks.compression = 3;
    alpha_masks.masks[0] = 0x00FF0000, alpha_masks.masks[1] = 0x0000FF00;
    alpha_masks.masks[2] = 0x000000FF, alpha_masks.masks[3] = 0xFF000000;
    // Rows are 13 x 3 = 39 bytes padded to 40, so cutting 100 bytes removes two and a half rows.
    Bytes cut = make_bmp_colour(layout(40), pattern_rgba(13, 9, false), 24);
    cut.resize(cut.size() - 100);
    RgbaImage clear = pattern_rgba(6, 5, true);
    // Zeroes every fourth byte from index 3 on, the alpha of each pixel.
    for (size_t i = 3; i < clear.rgba.size(); i += 4)
        clear.rgba[i] = 0;
    const struct
    {
        const char* name;
        Bytes bmp;
    } cases[] = {
        {"8 bits", make_bmp_indexed(layout(40), pattern_indexed(11, 7, 256, false), 8)},
        {"2 bits widened", make_bmp_indexed(layout(40), pattern_indexed(11, 7, 4, false), 2)},
        {"24 bits top-down", make_bmp_colour(layout(40, 0, true), pattern_rgba(13, 9, false), 24)},
        {"32 bits with alpha", make_bmp_colour(alpha_masks, pattern_rgba(10, 6, true), 32)},
        {"32 bits, alpha zero everywhere", make_bmp_colour(layout(40), clear, 32)},
        {"16 bits", make_bmp_colour(layout(40), pattern_rgba(9, 4, false), 16)},
        {"cut inside the pixels", cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int whole_status = 0, rows_status = 0;
        const Bytes whole = page_file(c.bmp, false, whole_status);
        const Bytes rows = page_file(c.bmp, true, rows_status);
        ASSERT_FALSE(whole.empty());
        // Equal TIFF bytes and equal statuses show the row-by-row path builds the same page and
        // reports damage the same way.
        EXPECT_EQ(rows, whole);
        EXPECT_EQ(rows_status, whole_status);
    }
}
