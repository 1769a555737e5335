/*
 * Tests the import path that turns BMP, PNG, GIF and JPEG bytes into TIFF pages. import_and_read
 * decodes a buffer and reads the page back as a PageInfo. import_image_data and import_image_file
 * append pages to an open TIFF handle, which the tests then reopen and inspect. A table of cases
 * checks how each source's palette, depth and alpha decide the page's photometric, compression,
 * predictor, resolution and ColorMap, and a raw directory walk checks that no tag outside an
 * expected set is written. Smaller tests cover the sticky decode status, whole-file reading, size
 * limits, 16-bit precision and ICC profiles.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/image_import.h"
#include "images/whole_file.h"
#include "support/image_fixtures.h"
#include "support/tiff_fixtures.h"

using namespace fixtures;

namespace {

// libtiff's default strip: 8192 bytes worth of rows, at least one.
uint32_t default_rows_per_strip(uint32_t width, int samples, int bits)
{
    // Bytes per row, rounded up: width 33 with 3 samples of 8 bits gives (792 + 7) / 8 = 99 bytes,
    // so 8192 / 99 = 82 rows; 1-bit width 37 gives 5 bytes and 1638 rows.
    const uint64_t scanline = (uint64_t{width} * samples * bits + 7) / 8;
    // The max keeps at least one row when a single scanline is wider than 8192 bytes.
    return std::max<uint32_t>(1, static_cast<uint32_t>(8192 / scanline));
}

// Both axes get the same pixels-per-metre value, so the expected x and y resolutions are equal.
BmpLayout layout_with_dpi(int32_t ppm)
{
    BmpLayout layout;
    layout.x_pixels_per_metre = ppm;
    layout.y_pixels_per_metre = ppm;
    return layout;
}

// One import case: the source bytes, the pixels a viewer would show, and every page field the
// import must choose for them.
struct PageRuleCase
{
    const char* name;
    Bytes source;
    RgbaImage expected; // as a viewer shows the source
    // TIFF codes as the case names use them: photometric 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3
    // palette; compression 4 Group 4, 5 LZW; predictor 2 horizontal, 0 none.
    uint16_t samples, bits, photometric, compression, predictor;
    float dpi;
    size_t colormap_entries; // 0: no ColorMap
};

// The same 37 x 9 two-index pattern each time, with only the palette replaced, so the cases differ
// in colours alone.
IndexedImage two_colour(PaletteEntry first, PaletteEntry second)
{
    IndexedImage image = pattern_indexed(37, 9, 2, false);
    image.palette = {first, second};
    return image;
}

// Each case is built from the fixtures' encoders, and the expected pixels come from the same
// indexed or RGBA image the encoder was given.
std::vector<PageRuleCase> page_rule_cases()
{
    std::vector<PageRuleCase> cases;
    const IndexedImage black_white = two_colour({0, 0, 0}, {255, 255, 255});
    // Black then white at 1 bit becomes a bilevel page with photometric 0, Group 4 and no
    // ColorMap.
    cases.push_back({"one_bit_black_white_is_white_is_zero_group4",
                     make_bmp_indexed({}, black_white, 1), expand_indexed(black_white), 1, 1, 0, 4,
                     0, 96, 0});
    const IndexedImage white_black = two_colour({255, 255, 255}, {0, 0, 0});
    // The reversed order, white then black, cannot be written as WhiteIsZero, so it stays a
    // 2-entry palette under LZW.
    cases.push_back({"one_bit_white_black_keeps_palette", make_bmp_indexed({}, white_black, 1),
                     expand_indexed(white_black), 1, 1, 3, 5, 0, 96, 2});
    // A darker first entry that is not black keeps its colours (WhiteIsZero would lose them).
    const IndexedImage navy_yellow = two_colour({0, 0, 128}, {255, 255, 0});
    cases.push_back({"one_bit_coloured_pair_keeps_palette", make_bmp_indexed({}, navy_yellow, 1),
                     expand_indexed(navy_yellow), 1, 1, 3, 5, 0, 96, 2});
    // A 16-colour palette at 4 bits keeps a ColorMap of 16 entries with no predictor.
    const IndexedImage colour16 = pattern_indexed(21, 7, 16, false);
    cases.push_back({"four_bit_colour_palette", make_bmp_indexed({}, colour16, 4),
                     expand_indexed(colour16), 1, 4, 3, 5, 0, 96, 16});
    // A palette that is an even gray ramp is written as plain BlackIsZero samples with no
    // ColorMap.
    const IndexedImage gray16 = pattern_indexed(21, 7, 16, true);
    cases.push_back({"four_bit_gray_ramp_is_black_is_zero", make_bmp_indexed({}, gray16, 4),
                     expand_indexed(gray16), 1, 4, 1, 5, 0, 96, 0});
    // Entries (d, d, d) for d = 0..15 are nearly black: as BlackIsZero 4-bit samples they
    // would turn into the full gray range, so they stay a palette.
    IndexedImage dark16 = gray16;
    // Overwrite every entry with (d, d, d), which is still gray but not a full ramp.
    for (size_t d = 0; d < 16; ++d)
        dark16.palette[d] = {static_cast<uint8_t>(d), static_cast<uint8_t>(d),
                             static_cast<uint8_t>(d)};
    cases.push_back({"four_bit_dark_entries_keep_palette", make_bmp_indexed({}, dark16, 4),
                     expand_indexed(dark16), 1, 4, 3, 5, 0, 96, 16});
    // From 8 bits up the pages carry predictor 2, while the 4-bit cases above have none.
    const IndexedImage gray256 = pattern_indexed(40, 12, 256, true);
    cases.push_back({"eight_bit_gray_ramp_is_black_is_zero", make_bmp_indexed({}, gray256, 8),
                     expand_indexed(gray256), 1, 8, 1, 5, 2, 96, 0});
    const IndexedImage colour256 = pattern_indexed(40, 12, 256, false);
    cases.push_back({"eight_bit_colour_palette", make_bmp_indexed({}, colour256, 8),
                     expand_indexed(colour256), 1, 8, 3, 5, 2, 96, 256});
    const RgbaImage rgb = pattern_rgba(33, 11, false);
    // 11811 pixels per metre times 0.0254 is 299.9994, which rounds to 300 dpi.
    cases.push_back({"rgb_300_dpi", make_bmp_colour(layout_with_dpi(11811), rgb, 24), rgb, 3, 8, 2,
                     5, 2, 300, 0});
    const RgbaImage rgba = pattern_rgba(33, 11, true);
    // A 124-byte BMP header with bitfields compression, whose fourth mask gives the file an alpha
    // channel.
    BmpLayout v5;
    v5.header_size = 124;
    v5.compression = 3;
    v5.masks[0] = 0x00FF0000, v5.masks[1] = 0x0000FF00, v5.masks[2] = 0xFF,
    v5.masks[3] = 0xFF000000;
    cases.push_back({"rgb_with_alpha_has_four_samples", make_bmp_colour(v5, rgba, 32), rgba, 4, 8,
                     2, 5, 2, 96, 0});

    // Gray with alpha from a PNG gives 2 samples under BlackIsZero, with the expected pixels taken
    // from the PNG reference decoder.
    PngSpec gray_alpha = pattern_png(19, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8);
    const Bytes gray_alpha_png = make_png(gray_alpha);
    cases.push_back({"gray_with_alpha_has_two_samples", gray_alpha_png,
                     png_reference(gray_alpha_png), 2, 8, 1, 5, 2, 96, 0});
    PngSpec palette_alpha = pattern_png(19, 8, PNG_COLOR_TYPE_PALETTE, 8);
    // i * 5 wraps in uint8_t once i passes 51 (i = 52 gives 4), so the alpha values range over
    // many levels.
    for (int i = 0; i < 256; ++i)
        palette_alpha.palette_alpha.push_back(static_cast<uint8_t>(i * 5));
    const Bytes palette_alpha_png = make_png(palette_alpha);
    // A palette with transparency cannot stay a ColorMap, so it becomes 4-sample RGB with alpha
    // and no ColorMap.
    cases.push_back({"palette_with_alpha_becomes_colour_with_alpha", palette_alpha_png,
                     png_reference(palette_alpha_png), 4, 8, 2, 5, 2, 96, 0});

    // GIF carries no resolution, so the page falls back to 96 dpi.
    GifSpec gif;
    const IndexedImage gif_image = pattern_indexed(15, 6, 4, false);
    gif.width = 15, gif.height = 6;
    gif.global_table = gif_image.palette;
    gif.frames.push_back({0, 0, 15, 6, gif_image.indices, {}, false, 0, -1, 0, {}, false});
    // The 4-entry global table is written at 4 bits with a 16-entry ColorMap.
    cases.push_back(
        {"gif_gets_96_dpi", make_gif(gif), expand_indexed(gif_image), 1, 4, 3, 5, 0, 96, 16});
    return cases;
}

} // namespace

// Runs every case in page_rule_cases through import_and_read and checks every page field and every
// pixel.
TEST(ImageImport, EachPageRuleAndItsPixels)
{
    for (const PageRuleCase& c : page_rule_cases()) {
        SCOPED_TRACE(c.name);
        int result = 0;
        const std::vector<PageInfo> pages = import_and_read(c.source, result);
        // A non-zero result means the import succeeded.
        EXPECT_NE(result, 0);
        ASSERT_EQ(pages.size(), 1u);
        const PageInfo& page = pages[0];
        EXPECT_EQ(page.width, c.expected.width);
        EXPECT_EQ(page.height, c.expected.height);
        EXPECT_EQ(page.samples, c.samples);
        EXPECT_EQ(page.bits, c.bits);
        EXPECT_EQ(page.photometric, c.photometric);
        EXPECT_EQ(page.compression, c.compression);
        EXPECT_EQ(page.predictor, c.predictor) << "0 means no Predictor tag";
        EXPECT_EQ(page.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(page.orientation, ORIENTATION_TOPLEFT);
        // The importer must leave rows per strip at libtiff's default for this width and sample
        // layout.
        EXPECT_EQ(page.rows_per_strip, default_rows_per_strip(page.width, c.samples, c.bits));
        EXPECT_EQ(page.resolution_unit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(page.xres, c.dpi);
        EXPECT_FLOAT_EQ(page.yres, c.dpi);
        // A second or fourth sample is alpha, and the page says so.
        const bool alpha = c.samples == 2 || c.samples == 4;
        EXPECT_EQ(page.has_extra_samples, alpha);
        if (alpha) {
            // Alpha is declared unassociated, so colour values are stored as they are and not
            // premultiplied.
            EXPECT_EQ(page.extra_sample, EXTRASAMPLE_UNASSALPHA);
        }
        EXPECT_EQ(page.has_colormap, c.colormap_entries != 0);
        if (page.has_colormap) {
            ASSERT_EQ(page.colormap_red.size(), c.colormap_entries);
            // Each entry must be an 8-bit value times 257, the scaling that maps 255 to 65535.
            for (size_t i = 0; i < c.colormap_entries; ++i)
                ASSERT_TRUE(page.colormap_red[i] % 257 == 0 && page.colormap_green[i] % 257 == 0 &&
                            page.colormap_blue[i] % 257 == 0);
        }
        ASSERT_TRUE(page.pixels_read);
        // The last argument tells the comparison whether the alpha channel is part of the check.
        expect_same_pixels(c.expected, page.pixels, c.samples == 2 || c.samples == 4);
    }
}

// Checks the exact ColorMap values: palette value 200 must appear as 200 * 257 = 51400.
TEST(ImageImport, ColorMapEntriesAreThePaletteTimes257)
{
    const IndexedImage image = pattern_indexed(8, 4, 16, false);
    int result = 0;
    const auto pages = import_and_read(make_bmp_indexed({}, image, 4), result);
    ASSERT_EQ(pages.size(), 1u);
    for (size_t i = 0; i < image.palette.size(); ++i) {
        EXPECT_EQ(pages[0].colormap_red[i], image.palette[i][0] * 257);
        EXPECT_EQ(pages[0].colormap_green[i], image.palette[i][1] * 257);
        EXPECT_EQ(pages[0].colormap_blue[i], image.palette[i][2] * 257);
    }
}

// Each buffer starts like a JPEG, BMP, GIF, PNG or TIFF file, or like nothing known, but is too
// short to decode.
TEST(ImageImport, BuffersThatDecodeToNothingGiveZeroAndNoPage)
{
    const std::vector<Bytes> inputs = {
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I'}, // 9-byte JPEG start
        {'B', 'M', 0, 0, 0, 0, 0, 0, 0},
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1},
        {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0},
        {'I', 'I', 42, 0, 8, 0, 0, 0, 0}, // TIFF data have no decoder here
        {'x', 'y', 'z'},
    };
    for (const Bytes& input : inputs) {
        // Starting at -1 shows that the import really writes 0 rather than leaving the value
        // untouched.
        int result = -1;
        const auto pages = import_and_read(input, result);
        EXPECT_EQ(result, 0);
        // A failed import may add no page, or a page with zero width.
        EXPECT_TRUE(pages.empty() || pages[0].width == 0);
    }
}

// Checks that a PNG palette with transparency keeps the colour under zero alpha instead of
// flattening it onto a background.
TEST(ImageImport, PaletteTransparencyIsKeptAsAlpha)
{
    // Entry 2 alone is fully transparent red: behind it is nothing, not white.
    PngSpec spec = pattern_png(16, 5, PNG_COLOR_TYPE_PALETTE, 4);
    spec.palette[2] = {255, 0, 0};
    // Entry 2 gets alpha 0, and the entries listed around it get 255.
    spec.palette_alpha = {255, 255, 0, 255};
    const Bytes png = make_png(spec);
    const RgbaImage expected = png_reference(png);
    int result = 0;
    const auto pages = import_and_read(png, result);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].samples, 4);
    EXPECT_EQ(pages[0].extra_sample, EXTRASAMPLE_UNASSALPHA);
    bool clear_red = false;
    // Looks for at least one pixel with red kept at full strength and alpha 0.
    for (size_t i = 0; i < pages[0].pixels.rgba.size(); i += 4) {
        const uint8_t* p = pages[0].pixels.rgba.data() + i;
        clear_red = clear_red || (p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 0);
    }
    EXPECT_TRUE(clear_red);
    expect_same_pixels(expected, pages[0].pixels, true);
}

// The status keeps the first non-zero value it is given; setting 0 clears it just as reset does.
TEST(DecodeStatus, FirstNonZeroValueStaysUntilReset)
{
    struct Step
    {
        int set;
        int expected;
    };
    // Setting 5 after 2 leaves 2, setting 0 gives 0, and after that 5 sticks against a later 2.
    const Step steps[] = {{2, 2}, {5, 2}, {0, 0}, {5, 5}, {2, 5}};
    decode_status_reset();
    EXPECT_EQ(decode_status_get(), 0);
    for (const Step& step : steps) {
        decode_status_set(step.set);
        EXPECT_EQ(decode_status_get(), step.expected);
    }
    decode_status_reset();
    EXPECT_EQ(decode_status_get(), 0);
}

// read_whole_file returns the byte count and fills the vector; a missing file, an empty file or a
// directory gives 0.
TEST(ReadWholeFile, ReadsAllBytesAndRefusesMissingOrEmptyFiles)
{
    TempPath file("whole");
    Bytes content(70000);
    // i * 31 truncated to a byte gives a pattern that does not repeat every 256 bytes, so a
    // misplaced chunk would show.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 31);
    write_file(file.path, content);
    std::vector<uint8_t> data;
    // Widens each path byte on its own, which holds for the ASCII temporary paths the fixture
    // uses.
    const std::wstring wide(file.path.begin(), file.path.end());
    EXPECT_EQ(read_whole_file(wide, data), content.size());
    EXPECT_EQ(data, content);

    write_file(file.path, {});
    EXPECT_EQ(read_whole_file(wide, data), 0u);
    // An empty file must also clear data that is left over from the earlier read.
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(read_whole_file(wide + L".missing", data), 0u);
    EXPECT_EQ(read_whole_file(L"/tmp", data), 0u);
}

// One good BMP and one missing path are imported into the same file, which must end with exactly
// one directory.
TEST(ImportImageFile, AddsTheFileAndFailsForAMissingOne)
{
    TempPath source("source");
    const RgbaImage rgb = pattern_rgba(9, 4, false);
    write_file(source.path, make_bmp_colour({}, rgb, 24));
    TempPath output("output");
    TIFF* out = TIFFOpen(output.path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_NE(import_image_file(out, std::wstring(source.path.begin(), source.path.end())), 0);
    EXPECT_EQ(import_image_file(out, L"/nonexistent/plicora.bmp"), 0);
    TIFFClose(out);
    TIFF* in = TIFFOpen(output.path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(in), 1);
    TIFFClose(in);
}

// The byte limit compares width times height times bits / 8: with a limit of 1000, 10 x 100 x 8
// bits is 1000 bytes and passes, while 10 x 101 is 1010 and fails.
TEST(DecodeLimits, SizesPastTheLimitsAreRefused)
{
    // A side equal to kMaxImageSide is allowed, so the limit is inclusive; zero height is refused.
    EXPECT_TRUE(image_size_allowed(kMaxImageSide, 1, 24));
    EXPECT_FALSE(image_size_allowed(kMaxImageSide + 1, 1, 24));
    EXPECT_FALSE(image_size_allowed(1, 0, 8));
    EXPECT_FALSE(image_size_allowed(kMaxImageSide, kMaxImageSide, 24)); // 12 GiB
    // The saved limit is restored afterwards, so later tests run with the default.
    const uint64_t saved = decode_byte_limit();
    set_decode_byte_limit(1000);
    EXPECT_TRUE(image_size_allowed(10, 100, 8));
    EXPECT_FALSE(image_size_allowed(10, 101, 8));
    set_decode_byte_limit(saved);
}

namespace {

// Tag numbers of every directory of a classic TIFF file, in file order.
std::vector<std::vector<uint16_t>> directory_tags(const Bytes& file)
{
    // Reads only classic TIFF: the byte-order mark, first directory offset at byte 4, 12-byte
    // entries, and a next-directory offset after them.
    std::vector<std::vector<uint16_t>> directories;
    if (file.size() < 8)
        return directories;
    // "II" means little-endian; anything else is read as big-endian.
    const bool little = file[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? file[at] | (file[at + 1] << 8) : (file[at] << 8) | file[at + 1];
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    uint32_t offset = u32(4);
    // The walk stops at a zero offset, at an offset past the end, or after 100 directories, so a
    // looping chain cannot run forever.
    while (offset != 0 && offset + 2 <= file.size() && directories.size() < 100) {
        const uint32_t count = u16(offset);
        std::vector<uint16_t> tags;
        // Entries that would run past the end of the file are dropped rather than read.
        for (uint32_t i = 0; i < count && offset + 2 + 12 * (i + 1) <= file.size(); ++i)
            tags.push_back(static_cast<uint16_t>(u16(offset + 2 + 12 * i)));
        directories.push_back(tags);
        // A next-directory offset that would lie past the end is treated as 0, which ends the
        // walk.
        offset = offset + 2 + 12 * count + 4 <= file.size() ? u32(offset + 2 + 12 * count) : 0;
    }
    return directories;
}

} // namespace

// Writes each source with import_image_data and compares the raw tag list against the common set
// plus each case's extras.
TEST(ImageImport, PagesCarryNoOtherTags)
{
    // Besides the strip layout libtiff itself records (273 offsets, 279 byte counts).
    const std::vector<uint16_t> common = {256, 257, 258, 259, 262, 273, 274,
                                          277, 278, 279, 282, 283, 284, 296};
    struct Case
    {
        const char* name;
        Bytes source;
        std::vector<uint16_t> extra;
    };
    // The same 124-byte bitfields header with alpha as the earlier RGBA case.
    BmpLayout v5;
    v5.header_size = 124;
    v5.compression = 3;
    v5.masks[0] = 0xFF0000, v5.masks[1] = 0xFF00, v5.masks[2] = 0xFF, v5.masks[3] = 0xFF000000;
    // Extras by TIFF tag: 320 ColorMap for palettes, 317 Predictor for 8-bit data, 338
    // ExtraSamples for alpha; the Group 4 page needs none of them.
    const Case cases[] = {
        {"group 4", make_bmp_indexed({}, two_colour({0, 0, 0}, {255, 255, 255}), 1), {}},
        {"4-bit palette", make_bmp_indexed({}, pattern_indexed(6, 3, 16, false), 4), {320}},
        {"8-bit palette", make_bmp_indexed({}, pattern_indexed(6, 3, 256, false), 8), {317, 320}},
        {"rgb with alpha", make_bmp_colour(v5, pattern_rgba(6, 3, true), 32), {317, 338}},
    };
    for (const Case& c : cases) {
        TempPath file("tags");
        TIFF* out = TIFFOpen(file.path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        EXPECT_NE(import_image_data(out, c.source.data(), c.source.size()), 0) << c.name;
        TIFFClose(out);
        std::ifstream in(file.path, std::ios::binary);
        // The double parentheses make this a variable with the whole file as its contents, not a
        // function declaration.
        const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto directories = directory_tags(written);
        ASSERT_EQ(directories.size(), 1u) << c.name;
        std::vector<uint16_t> expected = common;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        // libtiff writes the entries of a directory in ascending tag order, so the expected list
        // is sorted to match.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(directories[0], expected) << c.name;
    }
}

namespace {

// Every page of the file, read back under a handler that records libtiff's complaints.
struct DeepPage
{
    // Fields not found in the file stay 0 or empty.
    uint16_t samples = 0, bits = 0, photometric = 0, compression = 0, predictor = 0;
    std::vector<uint16_t> extra;
    // Filled only for 16-bit pages.
    std::vector<uint16_t> values; // every sample, top row first
    std::vector<uint8_t> icc;
};

// Imports the source into a temporary TIFF, reopens it, and reads the tags, the ICC profile and,
// for 16-bit pages, every sample.
DeepPage import_one_page(const Bytes& source, std::vector<std::string>& complaints)
{
    TempPath file("deep");
    TIFF* out = TIFFOpen(file.path.c_str(), "w");
    EXPECT_NE(out, nullptr);
    // Returning early avoids passing a null handle to libtiff; the EXPECT above has already
    // recorded the failure.
    if (out == nullptr)
        return {};
    EXPECT_NE(import_image_data(out, source.data(), source.size()), 0);
    TIFFClose(out);
    // Set up only after the output is closed, so the complaints gathered are those from reading
    // back.
    LibtiffMessages messages;
    DeepPage page;
    TIFF* in = TIFFOpen(file.path.c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (in == nullptr)
        return page;
    uint32_t width = 0, height = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(in, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(in, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(in, TIFFTAG_PREDICTOR, &page.predictor);
    uint16_t count = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &extra) && extra != nullptr)
        page.extra.assign(extra, extra + count);
    uint32_t icc_length = 0;
    void* icc = nullptr;
    if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &icc_length, &icc) && icc != nullptr)
        page.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + icc_length);
    if (page.bits == 16) {
        // TIFFScanlineSize is in bytes, so halving it gives the number of 16-bit samples per row.
        std::vector<uint16_t> line(static_cast<size_t>(TIFFScanlineSize(in)) / 2);
        for (uint32_t y = 0; y < height; ++y) {
            EXPECT_GE(TIFFReadScanline(in, line.data(), y, 0), 0);
            page.values.insert(page.values.end(), line.begin(), line.end());
        }
    }
    TIFFClose(in);
    // Warnings first, then errors.
    complaints = messages.warnings();
    complaints.insert(complaints.end(), messages.errors().begin(), messages.errors().end());
    return page;
}

// The PNG's own 16-bit samples, from its big-endian rows.
std::vector<uint16_t> png_samples(const PngSpec& spec)
{
    std::vector<uint16_t> values;
    for (const Bytes& row : spec.rows)
        for (size_t i = 0; i + 1 < row.size(); i += 2)
            values.push_back(static_cast<uint16_t>(row[i] << 8 | row[i + 1]));
    return values;
}

} // namespace

// Each 16-bit PNG colour type must come through bit for bit as LZW with horizontal predictor, with
// alpha declared as unassociated.
TEST(ImageImport, SixteenBitPngKeepsEveryBitWithAlphaNamed)
{
    const struct
    {
        int colour_type;
        uint16_t samples, photometric;
        bool alpha;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, PHOTOMETRIC_MINISBLACK, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 2, PHOTOMETRIC_MINISBLACK, true},
        {PNG_COLOR_TYPE_RGB, 3, PHOTOMETRIC_RGB, false},
        {PNG_COLOR_TYPE_RGB_ALPHA, 4, PHOTOMETRIC_RGB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour_type);
        PngSpec spec = pattern_png(23, 7, c.colour_type, 16);
        // The values that lost their low byte before.
        spec.rows[0][0] = 0x05, spec.rows[0][1] = 0x05; // 1285
        spec.rows[0][2] = 0x06, spec.rows[0][3] = 0xB3; // 1715
        spec.rows[0][4] = 0x45, spec.rows[0][5] = 0x7A; // 17786
        std::vector<std::string> complaints;
        const DeepPage page = import_one_page(make_png(spec), complaints);
        EXPECT_TRUE(complaints.empty()) << complaints.front();
        EXPECT_EQ(page.samples, c.samples);
        EXPECT_EQ(page.bits, 16);
        EXPECT_EQ(page.photometric, c.photometric);
        EXPECT_EQ(page.compression, COMPRESSION_LZW);
        EXPECT_EQ(page.predictor, PREDICTOR_HORIZONTAL);
        EXPECT_EQ(page.extra, c.alpha ? std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA}
                                      : std::vector<uint16_t>{});
        // Every sample is compared with the PNG's own, so the 16-bit precision must be kept in
        // full.
        EXPECT_EQ(page.values, png_samples(spec));
    }
}

// A 16-bit gray tRNS level becomes a second 16-bit sample: 0 where the gray equals 0x1234 and
// 0xFFFF everywhere else.
TEST(ImageImport, SixteenBitGrayWithTransparentLevelGetsSixteenBitAlpha)
{
    PngSpec spec = pattern_png(9, 4, PNG_COLOR_TYPE_GRAY, 16);
    // Makes sure at least one pixel holds the transparent level.
    spec.rows[1][2] = 0x12, spec.rows[1][3] = 0x34;
    spec.transparent_gray = 0x1234;
    std::vector<std::string> complaints;
    const DeepPage page = import_one_page(make_png(spec), complaints);
    EXPECT_TRUE(complaints.empty());
    ASSERT_EQ(page.samples, 2);
    const std::vector<uint16_t> gray = png_samples(spec);
    ASSERT_EQ(page.values.size(), gray.size() * 2);
    // Samples are interleaved as gray then alpha, so pixel i sits at 2i and 2i + 1.
    for (size_t i = 0; i < gray.size(); ++i) {
        EXPECT_EQ(page.values[2 * i], gray[i]);
        EXPECT_EQ(page.values[2 * i + 1], gray[i] == 0x1234 ? 0 : 0xFFFF) << i;
    }
}

// A profile from a PNG or a BMP v5 must reach the ICC profile tag byte for byte, and a BMP with no
// profile must give none.
TEST(ImageImport, PngAndBmpProfilesBecomeTheIccProfileTag)
{
    const Bytes rgb_profile = make_icc_profile("RGB ", 300, 3);
    const Bytes gray_profile = make_icc_profile("GRAY", 200, 9);
    PngSpec rgb_png = pattern_png(8, 3, PNG_COLOR_TYPE_RGB, 8);
    rgb_png.icc = rgb_profile;
    PngSpec gray16_png = pattern_png(8, 3, PNG_COLOR_TYPE_GRAY, 16);
    gray16_png.icc = gray_profile;
    BmpLayout v5;
    v5.header_size = 124;
    const struct
    {
        const char* name;
        Bytes source;
        Bytes icc;
    } cases[] = {
        {"png rgb", make_png(rgb_png), rgb_profile},
        {"png 16-bit gray", make_png(gray16_png), gray_profile},
        {"bmp v5",
         with_bmp_profile(make_bmp_colour(v5, pattern_rgba(5, 4, false), 24), rgb_profile),
         rgb_profile},
        {"bmp v5 without profile", make_bmp_colour(v5, pattern_rgba(5, 4, false), 24), {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> complaints;
        const DeepPage page = import_one_page(c.source, complaints);
        EXPECT_TRUE(complaints.empty()) << c.name;
        EXPECT_EQ(page.icc, c.icc) << c.name;
    }
}
