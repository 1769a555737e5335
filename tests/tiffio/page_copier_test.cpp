/*
 * Tests copy_every_page between files of the same or another byte order or BigTIFF form. Each
 * output page must hold exactly the input's tags from an allow-list plus the data layout tags,
 * with equal entry values. Raw strips or tiles must be byte-identical, decoded data equal, the ICC
 * profile and metadata the same, and the page number absent. Further cases patch single directory
 * entries: damaged pages give 0, a huge claimed strip size must not size the copy buffer, codec
 * tags foreign to the patched compression are dropped, and copy_tag reports an unsupported data
 * type.
 */
#include "tiffio/page_copier.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "support/tiff_fixtures.h"

using namespace fixtures;

namespace {

// Tags the copier passes on; everything else stays behind.
const std::set<uint16_t> copied_tags = {
    254,   322,   323,   256,   257,   258,   277,   259, 347,   262,   317,   263,   266,
    274,   280,   281,   282,   283,   292,   293,   296, 284,   278,   286,   287,   339,
    338,   318,   319,   321,   332,   336,   529,   530, 531,   532,   340,   341,   320,
    315,   270,   271,   272,   305,   306,   316,   285, 269,   326,   327,   328,   337,
    32997, 32998, 34675, 34908, 34909, 34910, 37439, 700, 33723, 34377, 34665, 34853,
};

// The EXIF and GPS pointers: their values are offsets of the file they stand in.
bool is_directory_pointer(uint16_t tag)
{
    return tag == TIFFTAG_EXIFIFD || tag == TIFFTAG_GPSIFD;
}
// Reads a counted binary tag such as the ICC profile. A missing tag or null data gives an empty
// vector, so two pages that both lack the tag compare equal.
std::vector<uint8_t> counted_bytes(TIFF* tif, uint32_t tag)
{
    uint32_t count = 0;
    const uint8_t* data = nullptr;
    if (!TIFFGetField(tif, tag, &count, &data) || data == nullptr)
        return {};
    return std::vector<uint8_t>(data, data + count);
}

void expect_same_page(TIFF* in, TIFF* out, const Ifd& in_ifd, const Ifd& out_ifd)
{
    // The directory holds exactly the copied tags the input had, with equal values.
    std::set<uint16_t> expected;
    // The expected set keeps each input tag that is either allow-listed or a data layout tag. Any
    // other input tag must be missing from the output, and no tag absent from the input may
    // appear.
    for (uint16_t tag : in_ifd.tags())
        if (copied_tags.count(tag) || is_data_layout_tag(tag))
            expected.insert(tag);
    const std::vector<uint16_t> out_tags = out_ifd.tags();
    EXPECT_EQ(std::set<uint16_t>(out_tags.begin(), out_tags.end()), expected);
    for (const IfdEntry& entry : out_ifd.entries) {
        const IfdEntry* source = in_ifd.find(entry.tag);
        // Layout tags and the EXIF and GPS pointers are left out of the value comparison, since
        // the output places data and sub-directories at its own offsets.
        if (source == nullptr || is_data_layout_tag(entry.tag) || is_directory_pointer(entry.tag))
            continue;
        EXPECT_EQ(entry.type, source->type) << "tag " << entry.tag;
        EXPECT_EQ(entry.value, source->value) << "tag " << entry.tag;
    }

    // Through libtiff: same data bytes, same decoding, no page number.
    const auto in_raw = read_raw_chunks(in);
    const auto out_raw = read_raw_chunks(out);
    ASSERT_TRUE(in_raw && out_raw);
    EXPECT_EQ(out_raw->tiled, in_raw->tiled);
    EXPECT_TRUE(out_raw->chunks == in_raw->chunks) << "raw strips or tiles differ";
    const auto decoded = read_decoded_chunks(out);
    EXPECT_FALSE(decoded.empty());
    EXPECT_TRUE(decoded == read_decoded_chunks(in)) << "decoded data differ";
    EXPECT_EQ(counted_bytes(out, TIFFTAG_ICCPROFILE), counted_bytes(in, TIFFTAG_ICCPROFILE));
    expect_same_metadata(read_metadata(in), read_metadata(out));
    uint16_t page = 0;
    uint16_t pages = 0;
    // TIFFGetField returns 0 for an absent tag, so this requires that no page number be written,
    // even for pages that set one.
    EXPECT_EQ(TIFFGetField(out, TIFFTAG_PAGENUMBER, &page, &pages), 0);
}

// Each case lists the pages to write, the mode for the input file and the mode passed to the copy.
struct CopyCase
{
    const char* name;
    std::vector<PageSpec> pages;
    const char* input_mode;
    const char* output_mode;
    // A strip whose raw bytes outgrow its decoded size (the work buffer must grow).
    bool raw_outgrows_decoded = false;
};

void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}

PageSpec with_common_tags(PageSpec page)
{
    // The page number is set here so that expect_same_page can show it is not carried over.
    page.page_number = std::make_pair(uint16_t{3}, uint16_t{10});
    page.icc_profile = sample_icc_profile();
    page.texts = {{TIFFTAG_IMAGEDESCRIPTION, "scan of page three"},
                  {TIFFTAG_DOCUMENTNAME, "ledger"}};
    page.x_resolution = 300;
    page.y_resolution = 150;
    return page;
}

// Sets many tags on one uncompressed RGB page, so the allow-list filter and each entry's type and
// value are checked together in one directory.
PageSpec every_listed_tag()
{
    PageSpec page = rgb_page(COMPRESSION_NONE);
    page.texts = {{TIFFTAG_ARTIST, "artist"},
                  {TIFFTAG_IMAGEDESCRIPTION, "description"},
                  {TIFFTAG_MAKE, "make"},
                  {TIFFTAG_MODEL, "model"},
                  {TIFFTAG_SOFTWARE, "software"},
                  {TIFFTAG_DATETIME, "2024:01:02 03:04:05"},
                  {TIFFTAG_HOSTCOMPUTER, "host"},
                  {TIFFTAG_PAGENAME, "page"},
                  {TIFFTAG_DOCUMENTNAME, "document"},
                  {TIFFTAG_TARGETPRINTER, "printer"},
                  {TIFFTAG_COPYRIGHT, "not copied"}};
    page.subfile_type = FILETYPE_PAGE;
    page.icc_profile = sample_icc_profile(600);
    page.page_number = std::make_pair(uint16_t{0}, uint16_t{1});
    page.extra_tags = [](TIFF* tif) {
        static float white[2] = {0.3127f, 0.329f};
        static float primaries[6] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};
        static float coefficients[3] = {0.299f, 0.587f, 0.114f};
        static float black_white[6] = {0, 255, 128, 255, 128, 255};
        TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
        TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
        TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
        TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, black_white);
        // Two-value tags such as halftone hints and dot range take their values as separate
        // arguments.
        TIFFSetField(tif, TIFFTAG_HALFTONEHINTS, 10, 240);
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK);
        TIFFSetField(tif, TIFFTAG_DOTRANGE, 5, 250);
        // Float-valued tags receive double literals, matching the double that the variadic
        // TIFFSetField takes for them.
        TIFFSetField(tif, TIFFTAG_SMINSAMPLEVALUE, 1.5);
        TIFFSetField(tif, TIFFTAG_SMAXSAMPLEVALUE, 250.25);
        TIFFSetField(tif, TIFFTAG_STONITS, 80.0);
        TIFFSetField(tif, TIFFTAG_XPOSITION, 1.25);
        TIFFSetField(tif, TIFFTAG_YPOSITION, 2.5);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_MINSAMPLEVALUE, 2);
        TIFFSetField(tif, TIFFTAG_MAXSAMPLEVALUE, 254);
        TIFFSetField(tif, TIFFTAG_THRESHHOLDING, THRESHHOLD_HALFTONE);
    };
    return page;
}

// A page with XMP, IPTC and Photoshop blobs and EXIF and GPS directories.
PageSpec with_metadata(PageSpec page, int seed)
{
    // The seed makes each page's metadata differ, so metadata copied onto the wrong page fails the
    // comparison. A failed write_metadata is reported, but the page is still written.
    page.before_tags = [seed](TIFF* tif) {
        EXPECT_TRUE(write_metadata(tif, metadata_sample(seed)));
    };
    return page;
}

PageSpec fax_page(uint16_t compression)
{
    PageSpec page = with_common_tags(bilevel_page(compression));
    // Only Group 3 gets options here: 2D coding plus fill bits.
    if (compression == COMPRESSION_CCITTFAX3)
        page.group3_options = GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS;
    // Fax tags that a fax page keeps and the copy must pass on with equal values.
    page.extra_tags = [](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_BADFAXLINES, 2u);
        TIFFSetField(tif, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_REGENERATED);
        TIFFSetField(tif, TIFFTAG_CONSECUTIVEBADFAXLINES, 1u);
        TIFFSetField(tif, TIFFTAG_FAXRECVPARAMS, 0x1234u);
        TIFFSetField(tif, TIFFTAG_FAXRECVTIME, 42u);
        TIFFSetField(tif, TIFFTAG_FAXSUBADDRESS, "0815");
    };
    return page;
}

PageSpec rgba_deflate()
{
    PageSpec page = rgb_page(COMPRESSION_ADOBE_DEFLATE);
    page.samples_per_pixel = 4;
    // The fourth sample is declared associated alpha.
    page.extra_samples = {EXTRASAMPLE_ASSOCALPHA};
    return page;
}

PageSpec big_endian_16bit()
{
    PageSpec page = with_common_tags(gray_page(COMPRESSION_LZW));
    page.bits_per_sample = 16;
    return page;
}

PageSpec planar_lzw()
{
    PageSpec page = rgb_page(COMPRESSION_LZW);
    page.planar = PLANARCONFIG_SEPARATE;
    return page;
}

PageSpec gray_jpeg_without_tables()
{
    PageSpec page = gray_page(COMPRESSION_JPEG);
    page.jpeg_tables = false;
    return page;
}

PageSpec packbits_incompressible()
{
    PageSpec page = palette_page();
    // Short 8-row strips on the palette page, together with raw_outgrows_decoded, make the test
    // require a stored strip larger than TIFFStripSize.
    page.rows_per_strip = 8;
    return page;
}

class PageCopyTest : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(PageCopyTest, CopiesDataByteForByteWithTheListedTags)
{
    const CopyCase& c = GetParam();
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    const auto output = dir.file("out.tif");
    ASSERT_TRUE(write_tiff(input, c.pages, c.input_mode));

    {
        LibtiffMessages messages;
        // One 1 is expected for each written page.
        EXPECT_EQ(copy_every_page(input, output, c.output_mode),
                  std::vector<int>(c.pages.size(), 1));
        EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();
    }

    // A second collector checks that reading both files back raises no warnings or errors either.
    LibtiffMessages reading;
    TiffHandle in = open_tiff(input, "r");
    TiffHandle out = open_tiff(output, "r");
    ASSERT_TRUE(in && out);
    // An '8' in the output mode asks for BigTIFF, so the output must be BigTIFF exactly when the
    // mode contains one.
    const bool big_tiff = std::strchr(c.output_mode, '8') != nullptr;
    EXPECT_EQ(TIFFIsBigTIFF(out.get()) != 0, big_tiff);
    for (int page = 0; page < static_cast<int>(c.pages.size()); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_TRUE(TIFFSetDirectory(in.get(), static_cast<tdir_t>(page)));
        ASSERT_TRUE(TIFFSetDirectory(out.get(), static_cast<tdir_t>(page)));
        const auto in_ifd = read_ifd(input, page);
        const auto out_ifd = read_ifd(output, page);
        ASSERT_TRUE(in_ifd && out_ifd);
        expect_same_page(in.get(), out.get(), *in_ifd, *out_ifd);
        // The larger of the first two strips must exceed the decoded strip size. This shows the
        // copy handled raw data bigger than the strip it decodes to.
        if (c.raw_outgrows_decoded) {
            const uint64_t largest =
                std::max(TIFFGetStrileByteCount(in.get(), 0), TIFFGetStrileByteCount(in.get(), 1));
            EXPECT_GT(largest, static_cast<uint64_t>(TIFFStripSize(in.get())));
        }
    }
    // count_ifds walks the directory chain itself, so an extra or missing directory cannot hide
    // behind libtiff.
    EXPECT_EQ(count_ifds(output), static_cast<int>(c.pages.size()));
    EXPECT_TRUE(reading.warnings().empty()) << reading.warnings().front();
    EXPECT_TRUE(reading.errors().empty()) << reading.errors().front();
}

// IntoBigTiff writes a big-endian classic file and copies it with "w8b", changing the form while
// keeping the byte order.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageCopyTest,
    ::testing::Values(
        CopyCase{"Uncompressed", {with_common_tags(gray_page(COMPRESSION_NONE))}, "w", "w"},
        CopyCase{"LzwPredictor2", {with_common_tags(rgb_page(COMPRESSION_LZW))}, "w", "w"},
        CopyCase{"DeflateWithAlpha", {rgba_deflate()}, "wl", "wl"},
        CopyCase{"PackBitsPalette", {packbits_incompressible()}, "w", "w", true},
        CopyCase{"CcittG3", {fax_page(COMPRESSION_CCITTFAX3)}, "w", "w"},
        CopyCase{"CcittG4", {fax_page(COMPRESSION_CCITTFAX4)}, "w", "w"},
        CopyCase{"TiledLzw",
                 {tiled_page(with_common_tags(rgb_page(COMPRESSION_LZW)), 32, 32)},
                 "w",
                 "w"},
        CopyCase{"JpegWithTables", {with_common_tags(jpeg_ycbcr_page(true))}, "w", "w"},
        CopyCase{"JpegWithoutTables", {gray_jpeg_without_tables()}, "w", "w"},
        CopyCase{"BigEndian16Bit", {big_endian_16bit()}, "wb", "wb"},
        CopyCase{"PlanarSeparate", {planar_lzw()}, "w", "w"},
        CopyCase{"EveryListedTag", {every_listed_tag()}, "w", "w"},
        CopyCase{"SeveralPagesIntoOneFile",
                 {rgb_page(COMPRESSION_LZW), gray_jpeg_without_tables(),
                  tiled_page(jpeg_ycbcr_page(true), 32, 32), fax_page(COMPRESSION_CCITTFAX4)},
                 "w",
                 "w"},
        CopyCase{"IntoBigTiff",
                 {with_common_tags(rgb_page(COMPRESSION_LZW)), jpeg_ycbcr_page(true),
                  tiled_page(gray_page(COMPRESSION_ADOBE_DEFLATE), 16, 16)},
                 "wb",
                 "w8b"},
        CopyCase{
            "BigTiffInput", {jpeg_ycbcr_page(true), fax_page(COMPRESSION_CCITTFAX3)}, "w8", "w"},
        CopyCase{"MetadataOnEveryPage",
                 {with_metadata(with_common_tags(rgb_page(COMPRESSION_LZW)), 1),
                  with_metadata(jpeg_ycbcr_page(true), 2), gray_page(COMPRESSION_NONE),
                  with_metadata(tiled_page(gray_page(COMPRESSION_ADOBE_DEFLATE), 16, 16), 3)},
                 "w",
                 "w"},
        CopyCase{
            "MetadataIntoTheOtherByteOrder",
            {with_metadata(rgb_page(COMPRESSION_LZW), 4), with_metadata(jpeg_ycbcr_page(true), 5)},
            "wl",
            "wb"},
        CopyCase{"MetadataIntoBigTiff", {with_metadata(jpeg_ycbcr_page(true), 6)}, "w", "w8"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// Damage that a hostile or truncated file brings: the copy stops with 0 at once.
struct DamageCase
{
    const char* name;
    PageSpec page;
    uint16_t tag;
    uint64_t value; // ~0 stands for "the file's size plus 100"
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedPageTest : public ::testing::TestWithParam<DamageCase>
{
};

constexpr uint64_t past_end = ~uint64_t{0};

// One strip for the whole page, so the strip offset and byte count entries each hold the single
// value that the patch replaces.
PageSpec single_strip_lzw()
{
    PageSpec page = gray_page(COMPRESSION_LZW);
    page.rows_per_strip = page.height;
    return page;
}

TEST_P(DamagedPageTest, FailsCleanly)
{
    const DamageCase& c = GetParam();
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    ASSERT_TRUE(write_tiff(input, {c.page}));
    // The past-the-end marker becomes the file size plus 100, computed after the file is written.
    const uint64_t value = c.value == past_end ? std::filesystem::file_size(input) + 100 : c.value;
    ASSERT_TRUE(patch_entry(input, 0, c.tag, TIFF_LONG, value));

    // The collector keeps libtiff's complaints about the damage out of the output. They are not
    // checked, only the 0 result is.
    LibtiffMessages quiet;
    EXPECT_EQ(copy_every_page(input, dir.file("out.tif"), "w"), std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DamagedPageTest,
    ::testing::Values(
        DamageCase{"StripBytesPastEnd", single_strip_lzw(), TIFFTAG_STRIPBYTECOUNTS, past_end},
        DamageCase{"AbsurdStripBytes", single_strip_lzw(), TIFFTAG_STRIPBYTECOUNTS, 0xFFFFFFFFu},
        DamageCase{"StripOffsetPastEnd", single_strip_lzw(), TIFFTAG_STRIPOFFSETS, past_end},
        DamageCase{"TileBytesPastEnd", tiled_page(gray_page(COMPRESSION_LZW), 64, 48),
                   TIFFTAG_TILEBYTECOUNTS, past_end},
        DamageCase{"AbsurdTileBytes", tiled_page(gray_page(COMPRESSION_LZW), 64, 48),
                   TIFFTAG_TILEBYTECOUNTS, 0xFFFFFFF0u}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(PageCopier, ClaimedStripSizeFarBeyondTheFileDoesNotSizeTheBuffer)
{
    // 2^20 x 2^21 pixels in one strip: a decoded strip of 2 TiB, more than the sanitizer's
    // allocator grants, while the raw strip is a few hundred bytes.
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    ASSERT_TRUE(write_tiff(input, {single_strip_lzw()}));
    ASSERT_TRUE(patch_entry(input, 0, TIFFTAG_IMAGEWIDTH, TIFF_LONG, uint64_t{1} << 20));
    ASSERT_TRUE(patch_entry(input, 0, TIFFTAG_IMAGELENGTH, TIFF_LONG, uint64_t{1} << 21));
    ASSERT_TRUE(patch_entry(input, 0, TIFFTAG_ROWSPERSTRIP, TIFF_LONG, uint64_t{1} << 21));

    LibtiffMessages quiet;
    const auto output = dir.file("out.tif");
    // The copy must still succeed with 1, which it could not do if it allocated the 2 TiB decoded
    // size.
    ASSERT_EQ(copy_every_page(input, output, "w"), std::vector<int>{1});
    TiffHandle in = open_tiff(input, "r");
    TiffHandle out = open_tiff(output, "r");
    ASSERT_TRUE(in && out);
    // This confirms that libtiff really computes a strip above 2^40 bytes, so the successful copy
    // did not size its buffer from it.
    ASSERT_GT(static_cast<uint64_t>(TIFFStripSize(in.get())), uint64_t{1} << 40);
    const auto in_raw = read_raw_chunks(in.get());
    const auto out_raw = read_raw_chunks(out.get());
    ASSERT_TRUE(in_raw && out_raw);
    // The stored strip, a few hundred bytes, comes across unchanged.
    EXPECT_TRUE(out_raw->chunks == in_raw->chunks);
}

// A codec tag left over from another compression (a file whose compression was changed in
// place) is not carried over, and the page's data still are.
struct ForeignTagCase
{
    const char* name;
    PageSpec page;
    uint16_t new_compression;
    uint16_t foreign_tag;
};

void PrintTo(const ForeignTagCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForeignCodecTagTest : public ::testing::TestWithParam<ForeignTagCase>
{
};

TEST_P(ForeignCodecTagTest, IsLeftOutAndTheDataStillCopied)
{
    const ForeignTagCase& c = GetParam();
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    const auto output = dir.file("out.tif");
    ASSERT_TRUE(write_tiff(input, {c.page}));
    // Only the compression entry is patched, so the old codec's tag stays in the input directory.
    ASSERT_TRUE(patch_entry(input, 0, TIFFTAG_COMPRESSION, TIFF_SHORT, c.new_compression));

    LibtiffMessages quiet;
    EXPECT_EQ(copy_every_page(input, output, "w"), std::vector<int>{1});
    const auto out_ifd = read_ifd(output);
    ASSERT_TRUE(out_ifd);
    // The foreign tag must be gone, while the compression entry carries the patched value.
    EXPECT_EQ(out_ifd->find(c.foreign_tag), nullptr);
    EXPECT_EQ(out_ifd->find(TIFFTAG_COMPRESSION)->number(), c.new_compression);
    TiffHandle in = open_tiff(input, "r");
    TiffHandle out = open_tiff(output, "r");
    ASSERT_TRUE(in && out);
    const auto in_raw = read_raw_chunks(in.get());
    const auto out_raw = read_raw_chunks(out.get());
    ASSERT_TRUE(in_raw && out_raw);
    // The raw data still come across byte for byte, even though they were encoded with the old
    // compression.
    EXPECT_TRUE(out_raw->chunks == in_raw->chunks);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ForeignCodecTagTest,
    ::testing::Values(ForeignTagCase{"PredictorOnPackBits", gray_page(COMPRESSION_LZW),
                                     COMPRESSION_PACKBITS, TIFFTAG_PREDICTOR},
                      ForeignTagCase{"Group3OptionsOnLzw", fax_page(COMPRESSION_CCITTFAX3),
                                     COMPRESSION_LZW, TIFFTAG_GROUP3OPTIONS}),
    [](const ::testing::TestParamInfo<ForeignTagCase>& info) {
        return std::string(info.param.name);
    });

TEST(PageCopier, UnsupportedDataTypeIsReportedAndSkipped)
{
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    PageSpec page = gray_page(COMPRESSION_NONE);
    page.texts = {{TIFFTAG_IMAGEDESCRIPTION, "text"}};
    ASSERT_TRUE(write_tiff(input, {page}));
    TiffHandle in = open_tiff_wide(input, "r");
    TiffHandle out = open_tiff_wide(dir.file("out.tif"), "w");
    ASSERT_TRUE(in && out);

    LibtiffMessages messages;
    // copy_tag is called with count 1 and type TIFF_BYTE for a text tag. That type is refused with
    // exactly one error quoting the type and tag numbers, and nothing is set on the output.
    copy_tag(in.get(), out.get(), TIFFTAG_IMAGEDESCRIPTION, 1, TIFF_BYTE);
    ASSERT_EQ(messages.errors().size(), 1u);
    EXPECT_EQ(messages.errors()[0], "<unknown>: Data type 1 is not supported, tag 270 skipped.");
    const char* text = nullptr;
    EXPECT_EQ(TIFFGetField(out.get(), TIFFTAG_IMAGEDESCRIPTION, &text), 0);
}

} // namespace
