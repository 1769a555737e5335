// Orientation carried between a JPEG file's EXIF data and a TIFF page's Orientation tag,
// both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <tiffio.h>

#include "images/exif_resolution.h"
#include "pages/jpeg_file_writer.h"
#include "pages/jpeg_rewrap.h"
#include "pages/page_analysis.h"
#include "split/split_page.h"
#include "support/jpeg_fixtures.h"
#include "support/scratch_files.h"
#include "support/tiff_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// An APP1 segment of EXIF data, written out by hand, whose first directory holds Orientation
// (and a resolution before it, so that the entry is not the first).
Bytes exif_segment(bool big_endian, uint16_t orientation)
{
    // Writes 16 bits in the segment's byte order, so one builder serves both EXIF flavours.
    const auto u16 = [&](Bytes& out, uint16_t v) {
        if (big_endian)
            out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else
            out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    // Writes 32 bits as two 16-bit halves, high half first for big-endian.
    const auto u32 = [&](Bytes& out, uint32_t v) {
        if (big_endian) {
            u16(out, static_cast<uint16_t>(v >> 16));
            u16(out, static_cast<uint16_t>(v));
        } else {
            u16(out, static_cast<uint16_t>(v));
            u16(out, static_cast<uint16_t>(v >> 16));
        }
    };
    // "MM" marks big-endian TIFF data and "II" little-endian. The mark 42 and the offset 8 of the
    // first directory follow, placing it right after this 8-byte header.
    Bytes tiff = {big_endian ? uint8_t{'M'} : uint8_t{'I'},
                  big_endian ? uint8_t{'M'} : uint8_t{'I'}};
    u16(tiff, 42);
    u32(tiff, 8);
    // Two entries of 12 bytes each: tag, type 3 (16-bit), count 1, and the value padded to four
    // bytes.
    u16(tiff, 2);
    u16(tiff, 296), u16(tiff, 3), u32(tiff, 1), u16(tiff, 2), u16(tiff, 0); // ResolutionUnit
    u16(tiff, 274), u16(tiff, 3), u32(tiff, 1), u16(tiff, orientation), u16(tiff, 0);
    // A next-directory offset of 0 ends the chain.
    u32(tiff, 0);
    // APP1 marker, a length to be filled in, then the six-byte Exif header.
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // Only the low length byte is set, which works because the segment is 48 bytes: 10 of header
    // plus 38 of TIFF data, giving a length of 46.
    segment[3] = static_cast<uint8_t>(segment.size() - 2);
    return segment;
}

Bytes with_segment_after_soi(Bytes stream, const Bytes& segment)
{
    // Inserted right after SOI, so it comes before any JFIF segment.
    stream.insert(stream.begin() + 2, segment.begin(), segment.end());
    return stream;
}

// The EXIF orientation of the first APP1 segment in the header, 0 when there is none.
int stream_orientation(const Bytes& stream)
{
    // Walks header segments from just past SOI as long as each begins with FF, stopping at SOS;
    // segment lengths advance the walk.
    for (size_t i = 2; i + 4 <= stream.size() && stream[i] == 0xFF;) {
        const size_t length = size_t{stream[i + 2]} << 8 | stream[i + 3];
        if (stream[i + 1] == 0xDA)
            break;
        if (stream[i + 1] == 0xE1)
            return read_exif_orientation(stream.data() + i + 4, length - 2);
        i += 2 + length;
    }
    return 0;
}

// Converts the JPEG into a one-page TIFF in a scratch folder and reads back its Orientation tag; 0
// means the conversion failed.
uint16_t page_orientation(const Bytes& jpeg)
{
    fixtures::ScratchFolder folder;
    const std::string path = folder.file("page.tif");
    TIFF* output = TIFFOpen(path.c_str(), "w");
    const int written = jpeg_file_to_tiff_page(output, jpeg.data(), jpeg.size());
    TIFFClose(output);
    if (!written)
        return 0;
    TIFF* input = TIFFOpen(path.c_str(), "r");
    uint16_t orientation = 0;
    if (input != nullptr)
        TIFFGetFieldDefaulted(input, TIFFTAG_ORIENTATION, &orientation);
    TIFFClose(input);
    return orientation;
}

fixtures::JpegSpec fixture(fixtures::JpegCoding colour, bool progressive = false)
{
    fixtures::JpegSpec f;
    f.colour = colour;
    f.progressive = progressive;
    return f;
}

} // namespace

// Orientation 9 is outside the TIFF range 1 to 8, so the page falls back to 1. The progressive and
// CMYK cases cover the paths that rewrite or decode the stream.
TEST(JpegOrientation, ExifOrientationBecomesThePageOrientation)
{
    const struct
    {
        const char* name;
        fixtures::JpegSpec source;
        bool big_endian;
        uint16_t exif; // 0: no EXIF segment
        uint16_t page;
    } cases[] = {
        {"colour, big-endian EXIF", fixture(fixtures::JpegCoding::YCbCr), true, 6, 6},
        {"gray, little-endian EXIF", fixture(fixtures::JpegCoding::Gray), false, 8, 8},
        {"progressive, rewritten sequential", fixture(fixtures::JpegCoding::YCbCr, true), false, 3,
         3},
        {"CMYK, decoded", fixture(fixtures::JpegCoding::AdobeInvertedCmyk), true, 6, 6},
        {"no EXIF data", fixture(fixtures::JpegCoding::YCbCr), true, 0, 1},
        {"an orientation no TIFF page has", fixture(fixtures::JpegCoding::YCbCr), true, 9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes jpeg = fixtures::make_jpeg(c.source);
        if (c.exif != 0)
            jpeg = with_segment_after_soi(jpeg, exif_segment(c.big_endian, c.exif));
        EXPECT_EQ(page_orientation(jpeg), c.page);
    }
}

// add_exif_orientation returns whether it changed the stream. It adds a segment only for
// orientations 2 to 8, and only when the stream has no EXIF data; an unchanged stream must stay
// byte-identical.
TEST(JpegOrientation, MinimalExifSegmentOnlyWhereTheStreamHasNone)
{
    const Bytes plain = fixtures::make_jpeg(fixture(fixtures::JpegCoding::YCbCr));
    fixtures::JpegSpec no_jfif = fixture(fixtures::JpegCoding::Gray);
    no_jfif.jfif = false;
    const Bytes own_exif = with_segment_after_soi(plain, exif_segment(false, 1));
    const struct
    {
        const char* name;
        Bytes stream;
        int orientation;
        bool changed;
        int read_back;
    } cases[] = {
        {"JFIF stream", plain, 6, true, 6},
        {"no JFIF header", fixtures::make_jpeg(no_jfif), 5, true, 5},
        {"the default needs nothing", plain, 1, false, 0},
        {"no such orientation", plain, 9, false, 0},
        {"the stream's own EXIF data stay", own_exif, 6, false, 1},
        {"not a JPEG stream", Bytes(40, 0x20), 6, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.stream;
        EXPECT_EQ(add_exif_orientation(stream, c.orientation), c.changed);
        EXPECT_EQ(stream_orientation(stream), c.read_back);
        if (!c.changed) {
            EXPECT_EQ(stream, c.stream);
        }
    }
    // JFIF stays first, and the picture still decodes as before.
    Bytes stream = plain;
    ASSERT_TRUE(add_exif_orientation(stream, 6));
    // Bytes 2 to 5 are the APP0 marker and length, so JFIF still comes first.
    EXPECT_EQ(Bytes(stream.begin() + 2, stream.begin() + 6),
              Bytes(plain.begin() + 2, plain.begin() + 6));
    EXPECT_EQ(fixtures::decode_jpeg_rgb(stream), fixtures::decode_jpeg_rgb(plain));
}

TEST(JpegOrientation, SplitToJpgKeepsThePageOrientation)
{
    fixtures::ScratchFolder folder;
    const fs::path input = folder.file("input.tif");
    ASSERT_TRUE(fixtures::write_tiff(input, {fixtures::jpeg_ycbcr_page(true)}));
    TIFF* tiff = TIFFOpen(input.string().c_str(), "r+");
    ASSERT_NE(tiff, nullptr);
    ASSERT_TRUE(TIFFSetField(tiff, TIFFTAG_ORIENTATION, 6));
    // Rewrites the directory so the added tag is saved before the file is closed.
    ASSERT_TRUE(TIFFRewriteDirectory(tiff));
    TIFFClose(tiff);

    int page_count = 0;
    t2p_context* context = nullptr;
    // Opens the TIFF for splitting, giving its page count and a context that t2p_close_input
    // releases.
    TIFF* source = t2p_open_input(input.wstring(), &page_count, &context);
    ASSERT_NE(source, nullptr);
    const fs::path output = folder.file("000001.tif");
    EXPECT_NE(split_page(source, output.wstring(), 0, context, SaveAsJpg, {}), 0);
    t2p_close_input(source, context);
    // Asked for 000001.tif, the JPG split writes 000001.jpg.
    const Bytes written = fixtures::read_file(folder.file("000001.jpg"));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(stream_orientation(written), 6);
}
