/*
 * Checks the page analysis. t2p_open_input turns a file's directories into an ordered page list,
 * and t2p_read_tiff_image classifies the current page: sample layout, photometric, resolution,
 * alpha, ICC profile and the JPEG header rebuilt for old-style JPEG pages. Each test writes a
 * small TIFF into a ScratchFolder, through libtiff or as raw TiffBytes. It then opens the file,
 * sets current_page when needed, reads the page, checks the context fields and the logged
 * messages, and ends with t2p_close_input. A MessageLog collects messages only while it is alive,
 * so it is built before the read it observes.
 */
#include "pages/page_analysis.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "support/jpeg_page_fixtures.h"

using namespace fixtures;

namespace {

// Collects what the analysis reports under its module name; libtiff's own messages are
// left out.
struct MessageLog
{
    // A function-local static, because the handler is a bare function pointer with no user data.
    // Every MessageLog instance shares this one collection.
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> collected;
        return collected;
    }
    static void handler(thandle_t, const char* module, const char* format, va_list arguments)
    {
        // Only messages from the "Vellumo" module are kept. Formatted text longer than 1023
        // characters is cut off by vsnprintf.
        if (module == nullptr || std::string(module) != "Vellumo")
            return;
        char text[1024];
        std::vsnprintf(text, sizeof text, format, arguments);
        lines().push_back(text);
    }
    // Clears what earlier tests collected, then routes both errors and warnings to the handler and
    // keeps the previous handlers so they can be put back.
    MessageLog()
    {
        lines().clear();
        m_error = TIFFSetErrorHandlerExt(handler);
        m_warning = TIFFSetWarningHandlerExt(handler);
    }
    ~MessageLog()
    {
        // Restoring the saved handlers stops later tests from writing into this collection.
        TIFFSetErrorHandlerExt(m_error);
        TIFFSetWarningHandlerExt(m_warning);
    }
    bool contains(const std::string& text) const
    {
        // A line matches only as a whole, not as a substring, so the expected text must be the
        // full formatted message.
        for (const std::string& line : lines())
            if (line == text)
                return true;
        return false;
    }
    TIFFErrorHandlerExt m_error;
    TIFFErrorHandlerExt m_warning;
};

struct DirectorySpec
{
    int page_number = -1; // -1: no PageNumber tag
    int page_total = 0;
    int64_t subfile = -1; // -1: no NewSubfileType tag
};

// Writes one 8 by 8, 8-bit gray directory of zero pixels per spec, adding PageNumber and
// NewSubfileType only where the spec asks for them. It reports false only when the file cannot be
// opened; failures of single calls are not checked.
bool write_directories(const std::filesystem::path& path,
                       const std::vector<DirectorySpec>& directories)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    uint8_t row[8] = {};
    for (const DirectorySpec& spec : directories) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        if (spec.page_number >= 0)
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, spec.page_number, spec.page_total);
        if (spec.subfile >= 0)
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(spec.subfile));
        // Scanlines are written one row at a time, so all 8 rows of the image length must be
        // written before the directory is closed.
        for (uint32_t y = 0; y < 8; ++y)
            TIFFWriteScanline(tiff, row, y, 0);
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return true;
}

struct PageListCase
{
    const char* name;
    std::vector<DirectorySpec> directories;
    // The expected order is given as directory indexes, so the test checks both which directories
    // count as pages and how they are sorted.
    std::vector<uint16_t> page_directories; // directory index of each page, in page order
};

class PageList : public ::testing::TestWithParam<PageListCase>
{
};

// Each case lists directories as {page number, total, subfile type}. Directory 1 of the first case
// is a reduced-resolution image, so the pages are directories 0 and 2. A subfile type of
// FILETYPE_MASK also drops its directory. When the numbers lack a total, number 1 (directory 1)
// comes before number 2. In the untagged case, the number 3 of directory 1 puts it after untagged
// directory 2. Repeated numbers are not grouped: the pages keep chain order 0, 1, 2, 3.
const PageListCase page_list_cases[] = {
    {"reduced_resolution_is_not_a_page", {{}, {-1, 0, FILETYPE_REDUCEDIMAGE}, {}}, {0, 2}},
    {"numbers_without_total_sort_by_number", {{2, 0}, {1, 0}}, {1, 0}},
    {"equal_totals_keep_file_order", {{0, 5}, {1, 5}, {2, 5}}, {0, 1, 2}},
    {"page_bit_or_zero_make_a_page",
     {{-1, 0, FILETYPE_PAGE}, {-1, 0, 0}, {-1, 0, FILETYPE_MASK}},
     {0, 1}},
    {"untagged_pages_count_their_place", {{}, {3, 0}, {}}, {0, 2, 1}},
    {"repeated_numbers_keep_chain_order", {{1, 0}, {2, 0}, {1, 0}, {2, 0}}, {0, 1, 2, 3}},
};

TEST_P(PageList, PagesComeInTheirOrder)
{
    ScratchFolder folder;
    const auto path = folder.file("pages.tif");
    ASSERT_TRUE(write_directories(path, GetParam().directories));
    // Starting at -1 shows that t2p_open_input wrote the count.
    int pages = -1;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(context, nullptr);
    std::vector<uint16_t> order;
    // tiff_pages is already in page order after opening, with no page having been read yet.
    for (const t2p_page& page : context->tiff_pages)
        order.push_back(page.directory);
    EXPECT_EQ(order, GetParam().page_directories);
    // The count returned is the number of pages, which may be fewer than the directories.
    EXPECT_EQ(pages, static_cast<int>(GetParam().page_directories.size()));
    t2p_close_input(input, context);
}

INSTANTIATE_TEST_SUITE_P(Files, PageList, ::testing::ValuesIn(page_list_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PageSpec
{
    uint16_t bits = 8;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // Only a non-negative xres adds the resolution tags. yres and unit take effect only then.
    float xres = -1; // < 0: no resolution tags
    float yres = -1;
    uint16_t unit = RESUNIT_INCH;
    uint16_t planar = PLANARCONFIG_CONTIG;
    bool extra_sample = false;
    bool icc = false;
};

// Writes a single 16 by 4 page in one strip, filled with 0x55. As with write_directories, it
// returns false only when the file cannot be opened.
bool write_page(const std::filesystem::path& path, const PageSpec& spec)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, spec.planar);
    if (spec.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (spec.xres >= 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, spec.xres);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, spec.yres);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, spec.unit);
    }
    if (spec.extra_sample) {
        uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (spec.icc) {
        // A nine-byte profile. IccProfileAndAlphaOfTheCurrentPage checks its length and its last
        // byte, 9.
        const uint8_t profile[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(sizeof profile), profile);
    }
    // Whole bytes per sample times samples times 64 pixels, plus 64 spare bytes. For example,
    // 4-bit RGB gives 16*4*3*1+64 = 256, which covers every plane size that TIFFVStripSize asks
    // for.
    std::vector<uint8_t> data(16 * 4 * spec.samples * ((spec.bits + 7) / 8) + 64, 0x55);
    // With separate planes, each sample gets its own strip, found through TIFFComputeStrip for row
    // 0 and that plane. Contiguous data needs one strip.
    const uint16_t planes = spec.planar == PLANARCONFIG_SEPARATE ? spec.samples : 1;
    for (uint16_t plane = 0; plane < planes; ++plane)
        TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, 0, plane), data.data(),
                              TIFFVStripSize(tiff, 4));
    TIFFClose(tiff);
    return true;
}

struct ClassifyCase
{
    const char* name;
    PageSpec spec;
    // The expected error, photometric and resolution. The resolution is compared only when error
    // is 0.
    int error;
    uint16_t photometric;
    float xres;
    float yres;
    const char* message; // with %s for the file name, or null
};

class Classification : public ::testing::TestWithParam<ClassifyCase>
{
};

// Each spec is given as {bits, samples, photometric, xres, yres, unit}. 300 per centimetre times
// 2.54 gives 762 per inch. A y resolution of 19.5 alone zeroes both values. Without a unit, the
// values are kept unscaled. RGB with 4 samples is accepted with only a warning, while two samples
// are refused. Photometric 7 is not handled, so its number appears in the message.
const ClassifyCase classify_cases[] = {
    {"per_centimetre_becomes_per_inch",
     {8, 1, 1, 300, 300, RESUNIT_CENTIMETER},
     0,
     1,
     762,
     762,
     nullptr},
    {"low_resolution_is_dropped", {8, 1, 1, 10, 10, RESUNIT_INCH}, 0, 1, 0, 0, nullptr},
    {"one_low_value_drops_both", {8, 1, 1, 300, 19.5f, RESUNIT_INCH}, 0, 1, 0, 0, nullptr},
    {"inch_resolution_kept", {8, 1, 1, 200, 300, RESUNIT_INCH}, 0, 1, 200, 300, nullptr},
    {"no_unit_is_not_scaled", {8, 1, 1, 150, 150, RESUNIT_NONE}, 0, 1, 150, 150, nullptr},
    // Refused before the photometric step: the value held from before stays.
    {"sixteen_bits_refused", {16, 1, 1}, 1, 0, 0, 0, "No support for %s with 16 bits per sample"},
    {"five_samples_refused", {8, 5, 1}, 1, 0, 0, 0, "No support for %s with 5 samples per pixel"},
    {"rgb_four_samples_is_inverse_cmyk",
     {8, 4, PHOTOMETRIC_RGB},
     0,
     PHOTOMETRIC_RGB,
     0,
     0,
     "RGB image %s has 4 samples per pixel, assuming inverse CMYK"},
    {"rgb_two_samples_refused",
     {8, 2, PHOTOMETRIC_RGB},
     1,
     PHOTOMETRIC_RGB,
     0,
     0,
     "No support for RGB image %s with 2 samples per pixel"},
    {"logluv_refused",
     {8, 1, PHOTOMETRIC_LOGLUV},
     1,
     PHOTOMETRIC_LOGLUV,
     0,
     0,
     "No support for %s with photometric interpretation LogL/LogLuv"},
    {"unknown_photometric_refused",
     {8, 1, 7},
     1,
     7,
     0,
     0,
     "No support for %s with photometric interpretation 7"},
    {"cmyk_with_three_samples_refused",
     {8, 3, PHOTOMETRIC_SEPARATED},
     1,
     PHOTOMETRIC_SEPARATED,
     0,
     0,
     "No support for %s because it has 3 samples per pixel"},
    {"separate_planes_of_four_bits_refused",
     {4, 3, PHOTOMETRIC_RGB, -1, -1, RESUNIT_INCH, PLANARCONFIG_SEPARATE},
     1,
     PHOTOMETRIC_RGB,
     0,
     0,
     "No support for %s with separated planar configuration and 4 bits per sample"},
};

TEST_P(Classification, ReportsThePage)
{
    const ClassifyCase& param = GetParam();
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    ASSERT_TRUE(write_page(path, param.spec));
    int pages = 0;
    t2p_context* context = nullptr;
    // The page must be the only one, since current_page is set to 0 below.
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(pages, 1);
    // Built after opening, so the log holds only what the page read reports.
    MessageLog log;
    context->current_page = 0;
    t2p_read_tiff_image(context, input);
    EXPECT_EQ(context->error, param.error);
    EXPECT_EQ(context->photometric, param.photometric);
    if (!param.error) {
        EXPECT_FLOAT_EQ(context->xres, param.xres);
        EXPECT_FLOAT_EQ(context->yres, param.yres);
    }
    if (param.message != nullptr) {
        char text[1024];
        // The expected message is built with the narrow path, the same file name the analysis
        // reports.
        std::snprintf(text, sizeof text, param.message, path.c_str());
        EXPECT_TRUE(log.contains(text)) << text;
    }
    t2p_close_input(input, context);
}

INSTANTIATE_TEST_SUITE_P(Pages, Classification, ::testing::ValuesIn(classify_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageAnalysis, OneSampleYCbCrReportsGray)
{
    // libtiff reads one-sample YCbCr only as tiles.
    TiffBytes layout;
    // Exactly one 16 by 16 tile of 8-bit samples: 256 bytes.
    layout.blobs.push_back(Bytes(256, 0x40));
    // Each entry is {tag, TIFF type, values}, where type 3 is SHORT and type 4 is LONG. The tags
    // are width and length 16, 8 bits, compression 1, photometric 6 (YCbCr), 1 sample, 16 by 16
    // tiles, the blob's offset and a byte count of 256.
    layout.entries = {{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8}},
                      {259, 3, {1}},  {262, 3, {6}},  {277, 3, {1}},
                      {322, 3, {16}}, {323, 3, {16}}, {324, 4, {TiffBytes::blob_offset(0)}},
                      {325, 4, {256}}};
    ScratchFolder folder;
    const auto path = folder.file("ycbcr.tif");
    ASSERT_TRUE(write_file(path, layout.build()));
    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    t2p_read_tiff_image(context, input);
    EXPECT_EQ(context->error, 0);
    EXPECT_EQ(context->photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(context->color_space, T2P_CS_GRAY);
    // A 16 by 16 image in 16 by 16 tiles is one tile.
    EXPECT_EQ(context->tiff_tiles[0].tile_count, 1u);
    t2p_close_input(input, context);
}

TEST(PageAnalysis, IccProfileAndAlphaOfTheCurrentPage)
{
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    PageSpec spec{8, 4, PHOTOMETRIC_RGB};
    spec.extra_sample = true;
    spec.icc = true;
    ASSERT_TRUE(write_page(path, spec));
    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    t2p_read_tiff_image(context, input);
    EXPECT_EQ(context->error, 0);
    // color_space and sample_handling are bit sets, so only the bits under test are masked out and
    // compared.
    EXPECT_EQ(context->color_space & T2P_CS_RGB, T2P_CS_RGB);
    EXPECT_EQ(context->sample_handling & T2P_SAMPLE_RGBAA_TO_RGB, T2P_SAMPLE_RGBAA_TO_RGB);
    ASSERT_EQ(context->icc_length, 9u);
    ASSERT_NE(context->icc_data, nullptr);
    EXPECT_EQ(context->icc_data[8], 9);
    t2p_close_input(input, context);
}

TEST(PageAnalysis, OpenFailsCleanly)
{
    ScratchFolder folder;
    const auto not_tiff = folder.file("text.tif");
    ASSERT_TRUE(write_file(not_tiff, Bytes{'h', 'e', 'l', 'l', 'o'}));
    for (const auto& path : {folder.file("missing.tif"), not_tiff}) {
        int pages = 7;
        // The outputs are preset to 7 and to a non-null pointer, so the test can see that a failed
        // open resets them to 0 and null. The test never dereferences the pointer.
        t2p_context* context = reinterpret_cast<t2p_context*>(1);
        EXPECT_EQ(t2p_open_input(path.wstring(), &pages, &context), nullptr);
        EXPECT_EQ(pages, 0);
        EXPECT_EQ(context, nullptr);
    }
}

TEST(PageAnalysis, PageOutOfRangeIsAnError)
{
    ScratchFolder folder;
    const auto path = folder.file("pages.tif");
    ASSERT_TRUE(write_directories(path, {{}, {}}));
    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    // Two directories give pages 0 and 1, so 2 is one past the end.
    context->current_page = 2;
    t2p_read_tiff_image(context, input);
    EXPECT_EQ(context->error, 1);
    t2p_close_input(input, context);
}

// Returns the offset of the first 0xFF followed by code, or header.size() when there is none. A
// missing marker therefore fails the bounds assertions of its callers.
size_t find_marker(const Bytes& header, uint8_t code)
{
    for (size_t i = 0; i + 1 < header.size(); ++i)
        if (header[i] == 0xFF && header[i + 1] == code)
            return i;
    return header.size();
}

TEST(OldStyleJpegHeader, BaselineHeaderFromTheTables)
{
    const JpegSpec spec{.width = 64,
                        .height = 48,
                        .quality = 80,
                        .h_sampling = 2,
                        .v_sampling = 2,
                        .restart_rows = 1};
    const Bytes jpeg = make_jpeg(with_test_pixels(spec));
    ScratchFolder folder;
    const auto path = folder.file("old.tif");
    ASSERT_TRUE(write_file(path, ojpeg_tables_layout(jpeg, spec).build()));
    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    t2p_read_tiff_image(context, input);
    const Bytes& header = context->ojpeg_header;
    ASSERT_GT(header.size(), 20u);
    EXPECT_EQ(context->pass_through, T2P_TRANSCODE_RAW);
    EXPECT_EQ(header[0], 0xFF);
    EXPECT_EQ(header[1], 0xD8);
    // SOF0: 8 bits, 48 x 64, three components, the first sampled 2x2.
    const Bytes frame = {0xFF, 0xC0, 0, 17, 8, 0, 48, 0, 64, 3, 0, 0x22, 0, 1, 0x11, 1, 2, 0x11, 2};
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), header.begin() + 2));
    // Restart interval: 4 MCUs across, one MCU row per 16-row strip.
    const size_t dri = find_marker(header, 0xDD);
    // A DRI segment is FF DD, a length of 4, then the interval in bytes 4 and 5. With 2x2 sampling
    // an MCU is 16 pixels wide, so 64 / 16 gives an interval of 4.
    ASSERT_LT(dri + 5, header.size());
    EXPECT_EQ(header[dri + 4], 0);
    EXPECT_EQ(header[dri + 5], 4);
    // Scan header closes the header: Y on tables 0, chroma on tables 1.
    const Bytes scan = {0xFF, 0xDA, 0, 12, 3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0};
    ASSERT_GE(header.size(), scan.size());
    EXPECT_TRUE(
        std::equal(scan.begin(), scan.end(), header.end() - static_cast<long>(scan.size())));
    t2p_close_input(input, context);
}

TEST(OldStyleJpegHeader, LosslessProcessGetsSof3AndNoAcTables)
{
    const JpegSpec spec{.width = 32,
                        .height = 16,
                        .colour = JpegCoding::Gray,
                        .quality = 80,
                        .h_sampling = 1,
                        .v_sampling = 1,
                        .restart_rows = 1};
    const Bytes jpeg = make_jpeg(with_test_pixels(spec));
    TiffBytes layout = ojpeg_tables_layout(jpeg, spec);
    // Tag 512 is JPEGProc, and 14 selects the lossless process. Tags 517 and 518 add its predictor
    // 1 and point transform 0.
    layout.find(512)->values = {14};
    layout.entries.push_back({517, 3, {1}});
    layout.entries.push_back({518, 3, {0}});
    ScratchFolder folder;
    const auto path = folder.file("lossless.tif");
    ASSERT_TRUE(write_file(path, layout.build()));
    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    t2p_read_tiff_image(context, input);
    const Bytes& header = context->ojpeg_header;
    ASSERT_GT(header.size(), 10u);
    // Byte 3 is the marker code of the first segment after the two-byte SOI, and it must be SOF3.
    EXPECT_EQ(header[3], 0xC3);
    // One DHT, of class DC.
    std::vector<uint8_t> table_classes;
    // Walks the segments after SOI. Each step skips the two marker bytes plus the two-byte
    // big-endian length, which counts itself. Byte 4 of each DHT holds its class and table id, and
    // the walk stops when fewer than five bytes remain.
    for (size_t at = 2; at + 4 < header.size(); at += 2 + (header[at + 2] << 8 | header[at + 3]))
        if (header[at + 1] == 0xC4)
            table_classes.push_back(header[at + 4]);
    // A single DC table with id 0, and no AC table.
    EXPECT_EQ(table_classes, std::vector<uint8_t>{0x00});
    // Component 0 on table 0, then predictor 1, end 0, point transform 0.
    const Bytes scan_end = {0, 0x00, 1, 0, 0};
    EXPECT_TRUE(std::equal(scan_end.begin(), scan_end.end(), header.end() - 5));
    t2p_close_input(input, context);
}

TEST(OldStyleJpegHeader, MissingProcessGivesNoHeader)
{
    const JpegSpec spec{.width = 32,
                        .height = 16,
                        .colour = JpegCoding::Gray,
                        .quality = 80,
                        .h_sampling = 1,
                        .v_sampling = 1,
                        .restart_rows = 1};
    const Bytes jpeg = make_jpeg(with_test_pixels(spec));
    TiffBytes layout = ojpeg_tables_layout(jpeg, spec);
    // Removes the JPEGProc entry so the page has no process at all.
    layout.entries.erase(std::remove_if(layout.entries.begin(), layout.entries.end(),
                                        [](const TiffEntry& entry) { return entry.tag == 512; }),
                         layout.entries.end());
    ScratchFolder folder;
    const auto path = folder.file("noproc.tif");
    ASSERT_TRUE(write_file(path, layout.build()));
    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    MessageLog log;
    t2p_read_tiff_image(context, input);
    EXPECT_TRUE(context->ojpeg_header.empty());
    EXPECT_EQ(context->error, 1);
    char text[1024];
    std::snprintf(text, sizeof text, "Missing JPEGProc field in OJPEG image %s", path.c_str());
    EXPECT_TRUE(log.contains(text));
    t2p_close_input(input, context);
}

} // namespace

namespace {

// Fuzz finding: a tag whose data type is no TIFF type (libtiff keeps it as an anonymous
// field) was classified through an enum load of an invalid value.
TEST(OldStyleJpegHeader, TagOfUnknownDataTypeCountsAsMissing)
{
    const JpegSpec spec{.width = 32,
                        .height = 16,
                        .colour = JpegCoding::Gray,
                        .quality = 80,
                        .h_sampling = 1,
                        .v_sampling = 1,
                        .restart_rows = 1};
    // Builds the same lossless layout as above, but with tag 518 given a data type that does not
    // exist.
    TiffBytes layout = ojpeg_tables_layout(make_jpeg(with_test_pixels(spec)), spec);
    layout.find(512)->values = {14};
    layout.entries.push_back({517, 3, {1}});
    // Type 6915 is no TIFF data type. The test expects the point transform to be reported missing
    // and the header to stay empty.
    layout.entries.push_back({518, 6915, {0}});
    ScratchFolder folder;
    const auto path = folder.file("odd_type.tif");
    ASSERT_TRUE(write_file(path, layout.build()));
    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(path.wstring(), &pages, &context);
    ASSERT_NE(input, nullptr);
    MessageLog log;
    t2p_read_tiff_image(context, input);
    EXPECT_TRUE(context->ojpeg_header.empty());
    char text[1024];
    std::snprintf(text, sizeof text, "Missing JPEGPointTransform field in OJPEG image %s",
                  path.c_str());
    EXPECT_TRUE(log.contains(text));
    t2p_close_input(input, context);
}

} // namespace
