/*
 * Tests copy_every_page when the output byte order differs from the input's, or sometimes matches
 * it. Pages whose stored samples depend on byte order must be swapped yet keep equal samples,
 * codec tags and tag values. Pages whose stored bytes do not depend on the order must go across
 * with raw strips unchanged. Damaged pages on the swap path must give 0. Inputs are written with
 * write_tiff in "wb" or "wl" mode, and outputs are checked through libtiff and by reading
 * directory entries with read_ifd.
 */
#include "tiffio/page_copier.h"

#include <cstring>

#include <gtest/gtest.h>

#include "support/tiff_fixtures.h"

using namespace fixtures;

namespace {

// TIFFGetFieldDefaulted supplies libtiff's default when a tag is absent, so a tag that one side
// omits but implies still compares equal. If the call fails, 0 is returned.
uint16_t field16(TIFF* tif, uint32_t tag)
{
    uint16_t value = 0;
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

// What a scan archive holds: a profile and a description beside the samples.
PageSpec with_tags(PageSpec page)
{
    page.icc_profile = sample_icc_profile();
    page.texts = {{TIFFTAG_IMAGEDESCRIPTION, "deep scan"}};
    page.x_resolution = 600;
    page.y_resolution = 600;
    return page;
}

// Sets the sample depth, then adds the profile, description and 600 resolution from with_tags.
PageSpec deep(PageSpec page, uint16_t bits)
{
    page.bits_per_sample = bits;
    return with_tags(page);
}

PageSpec uint16_uncompressed()
{
    PageSpec page = deep(gray_page(COMPRESSION_NONE), 16);
    page.height = 50; // a short last strip
    return page;
}

PageSpec float32_deflate(uint16_t predictor)
{
    PageSpec page = deep(gray_page(COMPRESSION_ADOBE_DEFLATE), 32);
    page.predictor = predictor;
    // The sample-format tag marks the 32-bit samples as IEEE floats, which the floating-point
    // predictor in RawCopyTest requires.
    page.extra_tags = [](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    };
    return page;
}

PageSpec planar_uint16_deflate()
{
    PageSpec page = deep(rgb_page(COMPRESSION_ADOBE_DEFLATE), 16);
    // Separate planes store one set of strips per colour channel, and each set must be swapped on
    // its own.
    page.planar = PLANARCONFIG_SEPARATE;
    page.height = 40;
    return page;
}

// Names a pair of write modes for the input and output files. PrintTo makes gtest print only the
// name.
struct Direction
{
    const char* name;
    const char* input_mode;
    const char* output_mode;
};

void PrintTo(const Direction& d, std::ostream* os)
{
    *os << d.name;
}

// Pairs a page with the name that gtest shows for it.
struct SwapCase
{
    const char* name;
    PageSpec page;
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every SwapCase is crossed with both directions, giving 6 × 2 = 12 tests.
class ByteOrderChangeTest : public ::testing::TestWithParam<std::tuple<SwapCase, Direction>>
{
};

TEST_P(ByteOrderChangeTest, KeepsSamplesTagsAndCompression)
{
    const auto& [c, direction] = GetParam();
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    const auto output = dir.file("out.tif");
    // Two pages: the second shows that the output's codec starts afresh for each page.
    PageSpec second = c.page;
    // The second page gets seed 7 so its samples differ from the first and cannot be mistaken for
    // a repeat.
    second.pattern_seed = 7;
    ASSERT_TRUE(write_tiff(input, {c.page, second}, direction.input_mode));

    {
        LibtiffMessages messages;
        // The result holds one entry per input page, and each page must report 1.
        EXPECT_EQ(copy_every_page(input, output, direction.output_mode), (std::vector<int>{1, 1}));
        // The streamed front() only runs when the expectation fails, which is when the list is not
        // empty. Only messages from the copy are collected, because the collector ends with the
        // block.
        EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();
    }

    TiffHandle in = open_tiff(input, "r");
    TiffHandle out = open_tiff(output, "r");
    ASSERT_TRUE(in && out);
    // Each direction flips the order, so exactly one of the two files must be big-endian.
    EXPECT_NE(TIFFIsBigEndian(out.get()) != 0, TIFFIsBigEndian(in.get()) != 0);
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_TRUE(TIFFSetDirectory(in.get(), static_cast<tdir_t>(page)));
        ASSERT_TRUE(TIFFSetDirectory(out.get(), static_cast<tdir_t>(page)));
        // These codec and layout fields must match, so the swap path must keep the input's
        // compression and predictor.
        for (uint32_t tag : {TIFFTAG_COMPRESSION, TIFFTAG_PREDICTOR, TIFFTAG_BITSPERSAMPLE,
                             TIFFTAG_SAMPLEFORMAT, TIFFTAG_PLANARCONFIG})
            EXPECT_EQ(field16(out.get(), tag), field16(in.get(), tag)) << "tag " << tag;
        EXPECT_EQ(TIFFIsTiled(out.get()), TIFFIsTiled(in.get()));
        // Decoded chunks come back in native order from both handles, so equal vectors mean the
        // sample values survived the swap.
        const auto decoded = read_decoded_chunks(out.get());
        EXPECT_FALSE(decoded.empty());
        EXPECT_TRUE(decoded == read_decoded_chunks(in.get())) << "samples differ";

        // The same tags with the same values, read byte by byte in each file's order.
        const auto in_ifd = read_ifd(input, page);
        const auto out_ifd = read_ifd(output, page);
        ASSERT_TRUE(in_ifd && out_ifd);
        EXPECT_EQ(out_ifd->tags(), in_ifd->tags());
        for (const IfdEntry& entry : out_ifd->entries) {
            const IfdEntry* source = in_ifd->find(entry.tag);
            // Tags that is_data_layout_tag marks are left out of the value comparison. Their
            // presence was already checked through the tag list above.
            if (source == nullptr || is_data_layout_tag(entry.tag))
                continue;
            EXPECT_EQ(entry.type, source->type) << "tag " << entry.tag;
            EXPECT_EQ(entry.value, source->value) << "tag " << entry.tag;
        }
    }
}

// The name generator joins case and direction, for example Float32Deflate_BigIntoLittle.
INSTANTIATE_TEST_SUITE_P(
    Pages, ByteOrderChangeTest,
    ::testing::Combine(
        ::testing::Values(SwapCase{"Uint16Uncompressed", uint16_uncompressed()},
                          SwapCase{"Uint16LzwPredictor2", deep(rgb_page(COMPRESSION_LZW), 16)},
                          SwapCase{"Uint32PackBits", deep(gray_page(COMPRESSION_PACKBITS), 32)},
                          SwapCase{"Float32Deflate", float32_deflate(0)},
                          SwapCase{"PlanarUint16Deflate", planar_uint16_deflate()},
                          SwapCase{"TiledUint16Lzw",
                                   tiled_page(deep(gray_page(COMPRESSION_LZW), 16), 32, 32)}),
        ::testing::Values(Direction{"BigIntoLittle", "wb", "wl"},
                          Direction{"LittleIntoBig", "wl", "wb"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(PageCopierByteOrder, UncompressedSamplesAreStoredSwapped)
{
    // Shows the copy did not go raw: each 16-bit sample's bytes trade places.
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    const auto output = dir.file("out.tif");
    // The 16-bit uncompressed page is written big-endian and copied with "wl", which forces a
    // change of order.
    ASSERT_TRUE(write_tiff(input, {uint16_uncompressed()}, "wb"));
    ASSERT_EQ(copy_every_page(input, output, "wl"), std::vector<int>{1});
    TiffHandle in = open_tiff(input, "r");
    TiffHandle out = open_tiff(output, "r");
    ASSERT_TRUE(in && out);
    const auto in_raw = read_raw_chunks(in.get());
    const auto out_raw = read_raw_chunks(out.get());
    ASSERT_TRUE(in_raw && out_raw);
    ASSERT_EQ(out_raw->chunks.size(), in_raw->chunks.size());
    for (size_t chunk = 0; chunk < in_raw->chunks.size(); ++chunk) {
        std::vector<uint8_t> swapped = in_raw->chunks[chunk];
        // Trading each pair of bytes turns a big-endian strip into what a little-endian copy of
        // 16-bit samples must store. The i + 1 bound leaves an odd last byte in place.
        for (size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(out_raw->chunks[chunk], swapped) << "strip " << chunk;
    }
}

// Pages whose stored bytes do not depend on the byte order, or whose order does not change,
// still go across raw.
struct RawCase
{
    const char* name;
    PageSpec page;
    const char* input_mode;
    const char* output_mode;
};

void PrintTo(const RawCase& c, std::ostream* os)
{
    *os << c.name;
}

class RawCopyTest : public ::testing::TestWithParam<RawCase>
{
};

// When no swap is needed, stored strips or tiles must stay byte-identical, and decoded data must
// also agree.
TEST_P(RawCopyTest, StripsStayByteIdentical)
{
    const RawCase& c = GetParam();
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    const auto output = dir.file("out.tif");
    ASSERT_TRUE(write_tiff(input, {c.page}, c.input_mode));
    {
        LibtiffMessages messages;
        EXPECT_EQ(copy_every_page(input, output, c.output_mode), std::vector<int>{1});
        EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();
    }
    TiffHandle in = open_tiff(input, "r");
    TiffHandle out = open_tiff(output, "r");
    ASSERT_TRUE(in && out);
    const auto in_raw = read_raw_chunks(in.get());
    const auto out_raw = read_raw_chunks(out.get());
    ASSERT_TRUE(in_raw && out_raw);
    EXPECT_TRUE(out_raw->chunks == in_raw->chunks) << "raw strips or tiles differ";
    const auto decoded = read_decoded_chunks(out.get());
    EXPECT_FALSE(decoded.empty());
    EXPECT_TRUE(decoded == read_decoded_chunks(in.get())) << "decoded data differ";
}

// The 8-bit, bilevel and JPEG pages have no multi-byte samples, and Uint16LzwBigIntoBig keeps its
// order, so none of them needs a swap.
INSTANTIATE_TEST_SUITE_P(
    Pages, RawCopyTest,
    ::testing::Values(
        RawCase{"Gray8LzwBigIntoLittle", with_tags(gray_page(COMPRESSION_LZW)), "wb", "wl"},
        RawCase{"Rgb8UncompressedLittleIntoBig", rgb_page(COMPRESSION_NONE), "wl", "wb"},
        RawCase{"BilevelG4BigIntoLittle", bilevel_page(COMPRESSION_CCITTFAX4), "wb", "wl"},
        RawCase{"JpegBigIntoLittle", jpeg_ycbcr_page(true), "wb", "wl"},
        RawCase{"Uint16LzwBigIntoBig", deep(gray_page(COMPRESSION_LZW), 16), "wb", "wb"},
        // The floating-point predictor stores bytes most significant first in either order.
        RawCase{"Float32Predictor3LittleIntoBig", float32_deflate(PREDICTOR_FLOATINGPOINT), "wl",
                "wb"},
        RawCase{"Float32Predictor3BigIntoLittle", float32_deflate(PREDICTOR_FLOATINGPOINT), "wb",
                "wl"}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// A damaged or hostile page whose samples need swapping: 0 at once, no oversized buffer.
struct DamageCase
{
    const char* name;
    PageSpec page;
    std::vector<std::pair<uint16_t, uint64_t>> patches; // tag, LONG value; ~0: past the end
    // Refused by the size cap before libtiff reads (and complains about) anything.
    bool refused_before_reading = false;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedSwapTest : public ::testing::TestWithParam<DamageCase>
{
};

// This marker is replaced per file with the file size plus 100, an offset or byte count that
// reaches past the end.
constexpr uint64_t past_end = ~uint64_t{0};

// One strip for the whole page gives exactly one strip offset and one byte count, so a single
// patched value covers the page's only strip.
PageSpec single_strip(PageSpec page)
{
    page.rows_per_strip = page.height;
    return page;
}

TEST_P(DamagedSwapTest, FailsCleanly)
{
    const DamageCase& c = GetParam();
    ScratchFolder dir;
    const auto input = dir.file("in.tif");
    // Inputs are big-endian and the copy uses "wl", so every case goes through the swap path.
    ASSERT_TRUE(write_tiff(input, {c.page}, "wb"));
    const uint64_t end = std::filesystem::file_size(input) + 100;
    for (const auto& [tag, value] : c.patches)
        ASSERT_TRUE(patch_entry(input, 0, tag, TIFF_LONG, value == past_end ? end : value));

    LibtiffMessages messages;
    EXPECT_EQ(copy_every_page(input, dir.file("out.tif"), "wl"), std::vector<int>{0});
    // For the size-cap cases no libtiff error may appear, which shows the page was refused before
    // any read. The other cases may log errors freely.
    if (c.refused_before_reading) {
        EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();
    }
}

// All three pages hold 16-bit samples, so changing order rules out a raw copy.
const PageSpec lzw16 = single_strip(deep(gray_page(COMPRESSION_LZW), 16));
const PageSpec deflate16 = single_strip(deep(gray_page(COMPRESSION_ADOBE_DEFLATE), 16));
const PageSpec tiled16 = tiled_page(deep(gray_page(COMPRESSION_LZW), 16), 64, 48);

// TruncatedLzw and TruncatedDeflate cut the only strip to 12 bytes, so decoding runs out of data
// partway through the page.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DamagedSwapTest,
    ::testing::Values(
        DamageCase{"StripBytesPastEnd", lzw16, {{TIFFTAG_STRIPBYTECOUNTS, past_end}}},
        DamageCase{"StripOffsetPastEnd", lzw16, {{TIFFTAG_STRIPOFFSETS, past_end}}},
        DamageCase{"AbsurdStripBytes", lzw16, {{TIFFTAG_STRIPBYTECOUNTS, 0xFFFFFFFFu}}},
        DamageCase{"TruncatedLzw", lzw16, {{TIFFTAG_STRIPBYTECOUNTS, 12}}},
        DamageCase{"TruncatedDeflate", deflate16, {{TIFFTAG_STRIPBYTECOUNTS, 12}}},
        DamageCase{"AbsurdTileBytes", tiled16, {{TIFFTAG_TILEBYTECOUNTS, 0xFFFFFFF0u}}},
        // A strip of 2^20 x 2^21 16-bit samples: 4 TiB, beyond every cap.
        DamageCase{"HugeClaimedStrip",
                   lzw16,
                   {{TIFFTAG_IMAGEWIDTH, uint64_t{1} << 20},
                    {TIFFTAG_IMAGELENGTH, uint64_t{1} << 21},
                    {TIFFTAG_ROWSPERSTRIP, uint64_t{1} << 21}},
                   true},
        // 64 MiB decoded from a file of a few KiB: below 1 GiB, beyond what the file can hold.
        DamageCase{
            "StripBeyondTheFileRatio",
            lzw16,
            {{TIFFTAG_IMAGEWIDTH, 4096}, {TIFFTAG_IMAGELENGTH, 8192}, {TIFFTAG_ROWSPERSTRIP, 8192}},
            true}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
