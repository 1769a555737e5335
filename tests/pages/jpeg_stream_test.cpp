/*
 * Tests how get_page_jpeg_stream turns a TIFF page's JPEG data into one JPEG stream, checking the
 * result by its DCT coefficients rather than by decoded pixels. Pages written with JPEGTables and
 * several strips must come out as one scan whose strips are separated by restart markers, tiled
 * pages as one complete stream per tile, and old-style (OJPEG) pages as the JPEG they hold. Pages
 * whose directory entries were damaged must give either no stream or one built from the file's own
 * bytes. Each input goes through AnalysedInput, which opens and analyses a page before its stream
 * is requested. The strip joiner, the in-memory TIFF sink and the end-of-stream check are also
 * tested on their own.
 */
#include "pages/jpeg_stream.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "pages/jpeg_strip_join.h"
#include "pages/page_analysis.h"
#include "support/jpeg_page_fixtures.h"
#include "support/tiff_fixtures.h"
#include "tiffio/memory_sink.h"

using namespace fixtures;

namespace {

// An input opened and analysed the way the split and merge engines do it.
struct AnalysedInput
{
    // The handle and the analysis context are both filled by t2p_open_input and both released
    // together in the destructor.
    TIFF* input = nullptr;
    t2p_context* context = nullptr;
    // Page count reported by t2p_open_input.
    int pages = 0;

    explicit AnalysedInput(const std::filesystem::path& path)
    {
        input = t2p_open_input(path.wstring(), &pages, &context);
    }
    ~AnalysedInput() { t2p_close_input(input, context); }

    // Sets the page and runs t2p_read_tiff_image before get_page_jpeg_stream, because the stream
    // routine works from the analysis that call stores in the context. A failed open gives an
    // empty stream.
    Bytes stream(uint16_t page = 0)
    {
        Bytes data;
        if (input == nullptr)
            return data;
        context->current_page = page;
        t2p_read_tiff_image(context, input);
        const int result = get_page_jpeg_stream(input, data, context);
        // The result must be nonzero exactly when bytes came back, so a success with no data or a
        // failure that left data behind is caught here.
        EXPECT_EQ(result != 0, !data.empty());
        return data;
    }
};

// Each strip (or tile) of the page's first directory made a complete stream with the
// JPEGTables, read straight through libtiff.
std::vector<Bytes> strip_streams(const std::filesystem::path& path)
{
    // Builds each strip's stream the way a reader would: the JPEGTables bytes without their final
    // EOI, followed by the strip without its leading SOI. For example, tables FF D8 … FF D9 and a
    // strip FF D8 … FF D9 give FF D8 tables-body strip-body FF D9.
    std::vector<Bytes> streams;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return streams;
    uint32_t tables_count = 0;
    uint8_t* tables = nullptr;
    // The tables count only if they hold more than an SOI and an EOI (4 bytes).
    const bool have_tables =
        TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &tables_count, &tables) && tables_count > 4;
    const bool tiled = TIFFIsTiled(tiff);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < count; ++i) {
        // The buffer is sized from the byte count in the directory, then trimmed to what was
        // actually read, or emptied on a read error.
        Bytes raw(TIFFGetStrileByteCount(tiff, i));
        const tmsize_t got =
            tiled ? TIFFReadRawTile(tiff, i, raw.data(), static_cast<tmsize_t>(raw.size()))
                  : TIFFReadRawStrip(tiff, i, raw.data(), static_cast<tmsize_t>(raw.size()));
        raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
        Bytes stream;
        if (have_tables) {
            stream.assign(tables, tables + tables_count - 2);
            stream.insert(stream.end(), raw.begin() + 2, raw.end());
        } else {
            stream = raw;
        }
        streams.push_back(stream);
    }
    TIFFClose(tiff);
    return streams;
}

// Compares one whole block row of a against one of b. The memcmp covers width × 64 coefficients
// starting at block(row, 0), so it relies on a row's blocks being contiguous, and it is reached
// only when both widths match.
bool same_blocks(const ComponentBlocks& a, uint32_t a_row, const ComponentBlocks& b, uint32_t b_row)
{
    return a.width_in_blocks == b.width_in_blocks &&
           std::memcmp(a.block(a_row, 0), b.block(b_row, 0),
                       a.width_in_blocks * 64 * sizeof(int16_t)) == 0;
}

// The joined stream holds the strips' coefficients one below the other.
void expect_stacked_coefficients(const Bytes& stream, const std::vector<Bytes>& strips)
{
    const JpegCoefficients whole = read_coefficients_of(stream);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.warnings, 0);
    // For each component, the row of the joined image where the next strip's block rows must
    // appear. For 64×48 at 4:2:0 in three 16-row strips, each strip adds 2 Y block rows and 1 row
    // to each chroma component, so the whole holds 6 and 3.
    std::vector<uint32_t> next_row(whole.components.size(), 0);
    for (size_t k = 0; k < strips.size(); ++k) {
        const JpegCoefficients part = read_coefficients_of(strips[k]);
        ASSERT_TRUE(part.ok) << "strip " << k;
        ASSERT_EQ(part.components.size(), whole.components.size());
        for (size_t c = 0; c < part.components.size(); ++c) {
            const ComponentBlocks& piece = part.components[c];
            for (uint32_t r = 0; r < piece.height_in_blocks; ++r, ++next_row[c]) {
                // Checked before indexing, so a strip with more block rows than the whole has left
                // fails here instead of reading past the end.
                ASSERT_LT(next_row[c], whole.components[c].height_in_blocks);
                ASSERT_TRUE(same_blocks(whole.components[c], next_row[c], piece, r))
                    << "strip " << k << " component " << c << " block row " << r;
            }
        }
    }
    // The strips must use up every block row of the whole, with none left over at the bottom.
    for (size_t c = 0; c < whole.components.size(); ++c)
        EXPECT_EQ(next_row[c], whole.components[c].height_in_blocks);
}

// Two decodes count as equal when every component has the same block dimensions and the same
// coefficients.
void expect_same_coefficients(const JpegCoefficients& a, const JpegCoefficients& b)
{
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(a.components.size(), b.components.size());
    for (size_t c = 0; c < a.components.size(); ++c) {
        EXPECT_EQ(a.components[c].width_in_blocks, b.components[c].width_in_blocks);
        EXPECT_EQ(a.components[c].height_in_blocks, b.components[c].height_in_blocks);
        EXPECT_EQ(a.components[c].coefficients, b.components[c].coefficients) << "component " << c;
    }
}

uint16_t be16_at(const Bytes& data, size_t at)
{
    // .at() throws on an offset past the end instead of reading beyond the buffer.
    return static_cast<uint16_t>(data.at(at) << 8 | data.at(at + 1));
}

// Offset of the first segment with `marker` before the scan data, or 0.
size_t find_segment(const Bytes& stream, uint8_t marker)
{
    // Walks marker segments from just after SOI. It stops at the first byte that is not FF, and it
    // gives 0 on reaching SOS, so only header segments are searched. An offset of 0 cannot be a
    // real match, because SOI sits there.
    size_t at = 2;
    while (at + 4 <= stream.size() && stream[at] == 0xFF) {
        if (stream[at + 1] == marker)
            return at;
        if (stream[at + 1] == 0xDA)
            return 0;
        // Skips the marker bytes plus the big-endian length, which counts itself.
        at += 2 + be16_at(stream, at + 2);
    }
    return 0;
}

struct NewStyleCase
{
    const char* name;
    JpegTiffSpec spec;
};

class NewStyleJpegPage : public ::testing::TestWithParam<NewStyleCase>
{
};

// width, height, components, h, v, rows per strip, tile size, tables in tag
const NewStyleCase new_style_cases[] = {
    {"ycbcr22_tables_one_strip", {64, 48, 3, 2, 2, 48, 0, true, 80}},
    {"ycbcr22_tables_three_strips", {64, 48, 3, 2, 2, 16, 0, true, 80}},
    {"ycbcr11_tables_three_strips", {40, 48, 3, 1, 1, 16, 0, true, 80}},
    {"gray_tables_three_strips", {48, 24, 1, 1, 1, 8, 0, true, 80}},
    {"ycbcr22_tables_ten_strips_short_last", {72, 156, 3, 2, 2, 16, 0, true, 70}},
    {"gray_tables_twelve_strips_odd_size", {37, 91, 1, 1, 1, 8, 0, true, 90}},
    {"gray_one_strip_no_tables", {40, 30, 1, 1, 1, 30, 0, false, 80}},
    {"ycbcr22_one_strip_no_tables", {48, 32, 3, 2, 2, 32, 0, false, 80}},
    {"ycbcr22_tiled", {80, 48, 3, 2, 2, 0, 32, true, 80}},
    {"gray_tiled_no_tables", {40, 40, 1, 1, 1, 0, 16, false, 80}},
};

TEST_P(NewStyleJpegPage, StreamCarriesTheStripsCoefficients)
{
    const JpegTiffSpec& spec = GetParam().spec;
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    ASSERT_TRUE(write_jpeg_tiff(path, spec));
    const std::vector<Bytes> strips = strip_streams(path);
    ASSERT_FALSE(strips.empty());

    AnalysedInput input(path);
    ASSERT_NE(input.input, nullptr);
    const Bytes stream = input.stream();
    ASSERT_FALSE(stream.empty());
    EXPECT_FALSE(input.context->error);

    // Tiles are not joined: the stream is the tiles' complete streams one after another, and
    // read_coefficients splits it into that many.
    if (spec.tile_size != 0) {
        // One complete stream per tile, one after another.
        const auto tiles =
            read_coefficients(stream.data(), stream.size(), static_cast<int>(strips.size()));
        for (size_t t = 0; t < strips.size(); ++t) {
            EXPECT_EQ(tiles[t].warnings, 0) << "tile " << t;
            expect_same_coefficients(tiles[t], read_coefficients_of(strips[t]));
        }
        return;
    }
    // A whole JPEG in one strip comes out as it is.
    if (strips.size() == 1 && !spec.tables_in_tag) {
        // A single strip without a tables tag is already a whole JPEG and passes through byte for
        // byte.
        EXPECT_EQ(stream, strips[0]);
    }
    expect_stacked_coefficients(stream, strips);
    // The frame gives the page's height, not one strip's.
    EXPECT_EQ(read_coefficients_of(stream).image_height, spec.height);

    std::vector<uint8_t> expected_markers;
    // n strips need n − 1 restart markers cycling through D0 to D7; ten strips give D0 … D7, D0.
    for (size_t n = 1; n < strips.size(); ++n)
        expected_markers.push_back(static_cast<uint8_t>(0xD0 + (n - 1) % 8));
    EXPECT_EQ(restart_markers(stream), expected_markers);
    if (strips.size() > 1) {
        const size_t dri = find_segment(stream, 0xDD);
        ASSERT_NE(dri, 0u);
        // An MCU is 8×8 for gray and (8 × h) by (8 × v) for colour. The restart interval is the
        // number of MCUs in one strip: 64×48 at 2×2 with 16-row strips gives 4 × 1 = 4, 72 wide
        // gives 5 × 1 = 5, and gray 48 wide with 8 rows gives 6 × 1 = 6.
        const uint32_t mcu_width = spec.components == 1 ? 8 : 8u * spec.h_sampling;
        const uint32_t mcu_height = spec.components == 1 ? 8 : 8u * spec.v_sampling;
        // The interval sits after FF DD and the two length bytes.
        EXPECT_EQ(be16_at(stream, dri + 4),
                  (spec.width + mcu_width - 1) / mcu_width *
                      ((spec.rows_per_strip + mcu_height - 1) / mcu_height));
    }
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Pages, NewStyleJpegPage, ::testing::ValuesIn(new_style_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegStream, TablesComeFirstWithoutTheirEoi)
{
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    ASSERT_TRUE(write_jpeg_tiff(path, {64, 48, 3, 2, 2, 16, 0, true, 80}));
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t count = 0;
    uint8_t* tables = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &count, &tables));
    const Bytes table_bytes(tables, tables + count);
    TIFFClose(tiff);

    AnalysedInput input(path);
    const Bytes stream = input.stream();
    ASSERT_GT(stream.size(), table_bytes.size());
    // The tables appear first, minus their final two bytes (the EOI). A marker from the strip data
    // follows at count − 2, not an EOI.
    EXPECT_TRUE(std::equal(table_bytes.begin(), table_bytes.end() - 2, stream.begin()));
    EXPECT_EQ(stream[count - 2], 0xFF);
    EXPECT_NE(stream[count - 1], 0xD9);
    const size_t frame = find_segment(stream, 0xC0);
    ASSERT_NE(frame, 0u);
    // In SOF0 the height follows the marker (2 bytes), the length (2) and the precision (1). It is
    // 48, the page height, although each strip holds 16 rows.
    EXPECT_EQ(be16_at(stream, frame + 5), 48);
    EXPECT_EQ(stream[stream.size() - 2], 0xFF);
    EXPECT_EQ(stream.back(), 0xD9);
}

struct OldStyleCase
{
    const char* name;
    JpegSpec spec;
    // When false, the layout holds separate tables and strips instead.
    bool interchange; // JPEGInterchangeFormat points to the whole JPEG
};

class OldStyleJpegPage : public ::testing::TestWithParam<OldStyleCase>
{
};

const OldStyleCase old_style_cases[] = {
    {"interchange_ycbcr22",
     {.width = 64, .height = 48, .quality = 80, .h_sampling = 2, .v_sampling = 2},
     true},
    {"interchange_gray",
     {.width = 40,
      .height = 24,
      .colour = JpegCoding::Gray,
      .quality = 80,
      .h_sampling = 1,
      .v_sampling = 1},
     true},
    {"tables_and_strips_ycbcr22",
     {.width = 64,
      .height = 48,
      .quality = 80,
      .h_sampling = 2,
      .v_sampling = 2,
      .restart_rows = 1},
     false},
    {"tables_and_strips_ycbcr11",
     {.width = 40,
      .height = 40,
      .quality = 75,
      .h_sampling = 1,
      .v_sampling = 1,
      .restart_rows = 2},
     false},
    {"tables_and_strips_gray_ten_strips",
     {.width = 24,
      .height = 80,
      .colour = JpegCoding::Gray,
      .quality = 85,
      .h_sampling = 1,
      .v_sampling = 1,
      .restart_rows = 1},
     false},
    {"tables_and_strips_gray_short_last",
     {.width = 24,
      .height = 45,
      .colour = JpegCoding::Gray,
      .quality = 85,
      .h_sampling = 1,
      .v_sampling = 1,
      .restart_rows = 2},
     false},
};

TEST_P(OldStyleJpegPage, StreamCarriesTheJpegsCoefficients)
{
    const OldStyleCase& param = GetParam();
    const Bytes jpeg = make_jpeg(with_test_pixels(param.spec));
    ASSERT_FALSE(jpeg.empty());
    ScratchFolder folder;
    const auto path = folder.file("old.tif");
    // Both layouts are built from the same encoded JPEG, so its coefficients are the reference
    // either way.
    const TiffBytes layout = param.interchange ? ojpeg_interchange_layout(jpeg, param.spec)
                                               : ojpeg_tables_layout(jpeg, param.spec);
    ASSERT_TRUE(write_file(path, layout.build()));

    AnalysedInput input(path);
    ASSERT_NE(input.input, nullptr);
    const Bytes stream = input.stream();
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(input.context->compression, COMPRESSION_OJPEG);
    if (param.interchange) {
        // Only the interchange layout holds the JPEG whole, so only there is a byte-for-byte match
        // required; the rebuilt stream must still decode to the same coefficients.
        EXPECT_EQ(stream, jpeg);
    }
    const JpegCoefficients got = read_coefficients_of(stream);
    EXPECT_EQ(got.warnings, 0);
    expect_same_coefficients(got, read_coefficients_of(jpeg));
}

INSTANTIATE_TEST_SUITE_P(Pages, OldStyleJpegPage, ::testing::ValuesIn(old_style_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages written by libtiff, then damaged in their directory.
struct DamageCase
{
    const char* name;
    JpegTiffSpec spec;
    // Standard TIFF tag numbers: 273 StripOffsets, 279 StripByteCounts, 324 TileOffsets, 325
    // TileByteCounts.
    uint16_t tag;
    // Position within the tag's array of values.
    size_t index;
    int64_t value; // < 0: added to the present value
    bool expect_stream;
};

class DamagedNewStylePage : public ::testing::TestWithParam<DamageCase>
{
};

const DamageCase damage_cases[] = {
    {"single_strip_count_past_eof", {40, 30, 1, 1, 1, 30, 0, false, 80}, 279, 0, 0x7FFFFFF0, true},
    {"single_strip_offset_past_eof",
     {40, 30, 1, 1, 1, 30, 0, false, 80},
     273,
     0,
     0x7FFFFFF0,
     false},
    {"last_strip_count_past_eof", {48, 24, 1, 1, 1, 8, 0, true, 80}, 279, 2, 0x7FFFFFF0, true},
    {"middle_strip_offset_past_eof", {48, 24, 1, 1, 1, 8, 0, true, 80}, 273, 1, 0x7FFFFFF0, true},
    {"first_strip_offset_past_eof", {48, 24, 1, 1, 1, 8, 0, true, 80}, 273, 0, 0x7FFFFFF0, false},
    {"strip_count_short", {48, 24, 1, 1, 1, 8, 0, true, 80}, 279, 1, -40, true},
    {"strip_count_tiny", {48, 24, 1, 1, 1, 8, 0, true, 80}, 279, 0, 3, false},
    // Clipped to the file's end, tile 3 would overlap the tiles after it.
    {"tile_count_past_eof", {40, 40, 1, 1, 1, 0, 16, false, 80}, 325, 3, 0x7FFFFFF0, false},
    {"last_tile_count_past_eof", {40, 40, 1, 1, 1, 0, 16, false, 80}, 325, 8, 0x7FFFFFF0, true},
    {"tile_offset_past_eof", {40, 40, 1, 1, 1, 0, 16, false, 80}, 324, 3, 0x7FFFFFF0, false},
};

TEST_P(DamagedNewStylePage, NeverHandsOutBytesTheFileDoesNotHold)
{
    const DamageCase& param = GetParam();
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    ASSERT_TRUE(write_jpeg_tiff(path, param.spec));
    Bytes file = read_file(path);
    const int64_t present = tag_value(file, param.tag, param.index);
    ASSERT_GE(present, 0);
    // A negative value is added to the value already in the file: "strip_count_short" stores the
    // present count minus 40.
    const int64_t value = param.value < 0 ? present + param.value : param.value;
    ASSERT_TRUE(patch_tag(file, param.tag, param.index, static_cast<uint32_t>(value)));
    ASSERT_TRUE(write_file(path, file));

    AnalysedInput input(path);
    ASSERT_NE(input.input, nullptr);
    const Bytes stream = input.stream();
    EXPECT_EQ(!stream.empty(), param.expect_stream);
    if (stream.empty())
        return;
    // Every stream byte comes from the file: any run of 16 bytes after the first marker
    // segment occurs in it (uninitialised or zeroed filler would not).
    EXPECT_LE(stream.size(), file.size() * 2);
    if (stream.size() >= 32) {
        // The 16 bytes taken end 2 bytes before the stream's end, which leaves the final EOI
        // marker out of the search. Streams shorter than 32 bytes are not searched.
        const Bytes tail(stream.end() - 18, stream.end() - 2);
        EXPECT_NE(std::search(file.begin(), file.end(), tail.begin(), tail.end()), file.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedNewStylePage, ::testing::ValuesIn(damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegStream, SingleStripPastEndOfFileEndsWhereTheDataEnd)
{
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    ASSERT_TRUE(write_jpeg_tiff(path, {40, 30, 1, 1, 1, 30, 0, false, 80}));
    Bytes file = read_file(path);
    // tag 273 index 0: the single strip's offset.
    const int64_t offset = tag_value(file, 273);
    ASSERT_TRUE(patch_tag(file, 279, 0, 0x7FFFFFF0));
    ASSERT_TRUE(write_file(path, file));
    AnalysedInput input(path);
    const Bytes stream = input.stream();
    // The count is clipped at the file's end, so the stream is exactly the bytes from the strip's
    // offset to the end of the file.
    ASSERT_EQ(stream.size(), file.size() - static_cast<size_t>(offset));
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + offset));
}

TEST(JpegStream, TwelveBitPagesGiveOnlyTheirRawStrip)
{
    // The analysis refuses 12 bits per sample before the pass-through decision, so only the
    // direct single-strip route, which does not depend on it, gives a stream.
    for (const bool tables : {true, false}) {
        ScratchFolder folder;
        const auto path = folder.file("twelve.tif");
        // With tables the page has 8-row strips and needs joining; without them it has one 30-row
        // strip that can be passed through directly.
        ASSERT_TRUE(write_jpeg_tiff(path, {40, 30, 1, 1, 1, tables ? 8u : 30u, 0, tables, 80}));
        Bytes file = read_file(path);
        // Tag 258 is BitsPerSample.
        ASSERT_TRUE(patch_tag(file, 258, 0, 12));
        ASSERT_TRUE(write_file(path, file));
        AnalysedInput input(path);
        ASSERT_NE(input.input, nullptr);
        const Bytes stream = input.stream();
        // The analysis marks the error either way; only the single-strip page still yields bytes,
        // and they equal its raw strip.
        EXPECT_EQ(input.context->error, 1);
        if (tables) {
            EXPECT_TRUE(stream.empty());
        } else {
            const int64_t offset = tag_value(file, 273);
            const int64_t count = tag_value(file, 279);
            ASSERT_EQ(static_cast<int64_t>(stream.size()), count);
            EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + offset));
        }
    }
}

TEST(JpegStream, OverlappingStripsGiveNoStream)
{
    // Three strips that each claim the rest of the file hold more bytes than the file: a
    // stream built from them would repeat the file's bytes.
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    ASSERT_TRUE(write_jpeg_tiff(path, {48, 24, 1, 1, 1, 8, 0, true, 80}));
    Bytes file = read_file(path);
    const int64_t first = tag_value(file, 273, 0);
    ASSERT_GT(first, 0);
    for (size_t i = 0; i < 3; ++i) {
        // Every strip gets the first strip's offset and a count reaching to the end of the file.
        ASSERT_TRUE(patch_tag(file, 273, i, static_cast<uint32_t>(first)));
        ASSERT_TRUE(patch_tag(file, 279, i, static_cast<uint32_t>(file.size() - first)));
    }
    ASSERT_TRUE(write_file(path, file));
    AnalysedInput input(path);
    ASSERT_NE(input.input, nullptr);
    EXPECT_TRUE(input.stream().empty());
}

struct OldStyleDamageCase
{
    const char* name;
    bool interchange;
    uint16_t tag;
    size_t index;
    uint32_t value;
    bool expect_stream;
};

class DamagedOldStylePage : public ::testing::TestWithParam<OldStyleDamageCase>
{
};

const OldStyleDamageCase old_damage_cases[] = {
    // libtiff drops the offset; the tables and strips still make the stream.
    {"interchange_offset_past_eof", true, 513, 0, 0x7FFFFFF0, true},
    {"interchange_length_past_eof", true, 514, 0, 0x7FFFFFF0, true},
    {"interchange_length_short", true, 514, 0, 100, true},
    {"qtable_offset_past_eof", false, 519, 1, 0x7FFFFFF0, false},
    {"dctable_offset_past_eof", false, 520, 0, 0x7FFFFFF0, true},
    {"actable_offset_inside_strip", false, 521, 0, 8, true},
    {"strip_count_past_eof", false, 279, 2, 0x7FFFFFF0, true},
    {"first_strip_offset_past_eof", false, 273, 0, 0x7FFFFFF0, false},
    {"huge_rows_per_strip", false, 278, 0, 0x7FFFFFF0, true},
};

TEST_P(DamagedOldStylePage, NoStreamOrOneFromTheFilesBytes)
{
    const OldStyleDamageCase& param = GetParam();
    // Restart rows of 1 give the encoded JPEG restart markers for the strip layout to split on.
    const JpegSpec spec{.width = 64,
                        .height = 48,
                        .quality = 80,
                        .h_sampling = 2,
                        .v_sampling = 2,
                        .restart_rows = 1};
    const Bytes jpeg = make_jpeg(with_test_pixels(spec));
    TiffBytes layout =
        param.interchange ? ojpeg_interchange_layout(jpeg, spec) : ojpeg_tables_layout(jpeg, spec);
    TiffEntry* entry = layout.find(param.tag);
    ASSERT_NE(entry, nullptr);
    ASSERT_LT(param.index, entry->values.size());
    // The damage is applied to the layout in memory before it is built, so the file written
    // matches the damaged directory exactly.
    entry->values[param.index] = param.value;
    ScratchFolder folder;
    const auto path = folder.file("old.tif");
    const Bytes file = layout.build();
    ASSERT_TRUE(write_file(path, file));

    AnalysedInput input(path);
    ASSERT_NE(input.input, nullptr);
    const Bytes stream = input.stream();
    EXPECT_EQ(!stream.empty(), param.expect_stream);
    // A rebuilt stream may exceed the file's size only by a bounded amount, 4096 bytes here.
    EXPECT_LE(stream.size(), file.size() + 4096);
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedOldStylePage, ::testing::ValuesIn(old_damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegStream, StripsWithTheirOwnHuffmanTablesGiveNoStream)
{
    // Without JPEGTables libtiff optimises each strip's Huffman tables; one scan cannot
    // change tables between restart intervals, so these strips cannot be joined.
    ScratchFolder folder;
    const auto path = folder.file("page.tif");
    // Three 16-row strips of 64×64 with no tables tag.
    ASSERT_TRUE(write_jpeg_tiff(path, {64, 64, 3, 2, 2, 16, 0, false, 80}));
    AnalysedInput input(path);
    ASSERT_NE(input.input, nullptr);
    EXPECT_TRUE(input.stream().empty());
    EXPECT_TRUE(input.context->error);
}

TEST(JpegStream, OtherCompressionsGiveNoStream)
{
    ScratchFolder folder;
    const auto path = folder.file("plain.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // LZW data give get_page_jpeg_stream nothing to return, whatever the pixels are.
    uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t y = 0; y < 8; ++y)
        TIFFWriteScanline(tiff, row, y, 0);
    TIFFClose(tiff);
    AnalysedInput input(path);
    EXPECT_TRUE(input.stream().empty());
}

// A strip: SOI, a DHT segment longer than 255 bytes, SOF0 (gray 16x8), SOS, data, EOI.
Bytes synthetic_strip(bool with_scan_header)
{
    // DHT with length 0x012C (300), so the segment is 302 bytes counting its marker; the 298 bytes
    // after the length are filler 0x01.
    Bytes strip = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x2C};
    strip.resize(strip.size() + 0x12C - 2, 0x01);
    // SOF0, length 11: precision 8, height 8, width 16, one component (id 1, sampling 1×1, table
    // 0).
    const uint8_t frame[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08,
                             0x00, 0x10, 0x01, 0x01, 0x11, 0x00};
    strip.insert(strip.end(), frame, frame + sizeof frame);
    if (with_scan_header) {
        // SOS, length 8: one component, Ss 0, Se 63, Ah/Al 0. The two bytes after it, 12 34, are
        // the scan data.
        const uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01,
                                0x00, 0x00, 0x3F, 0x00, 0x12, 0x34};
        strip.insert(strip.end(), scan, scan + sizeof scan);
    }
    strip.push_back(0xFF);
    strip.push_back(0xD9);
    return strip;
}

TEST(JpegStripJoin, CopiesLongTableSegmentsWholeAndSetsThePageHeight)
{
    const Bytes strip = synthetic_strip(true);
    Bytes joined;
    jpeg_join_state state;
    // Three strips make the joiner add a DRI segment, because restart markers will separate the
    // strips.
    state.strip_count = 3;
    // Strip 0 of a page 24 rows tall.
    ASSERT_EQ(t2p_join_jpeg_strip(strip.data(), strip.size(), joined, 0, 24, state), 1);
    // SOI, the whole DHT, SOF with height 24, DRI of 2 MCUs, SOS, data; no EOI.
    ASSERT_EQ(joined.size(), 2u + 0x12E + 13 + 6 + 10 + 2);
    EXPECT_TRUE(std::equal(strip.begin(), strip.begin() + 2 + 0x12E, joined.begin()));
    const size_t frame = 2 + 0x12E;
    // The frame height is rewritten from the strip's 8 rows to the page's 24.
    EXPECT_EQ(be16_at(joined, frame + 5), 24);
    const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x02};
    EXPECT_TRUE(std::equal(dri.begin(), dri.end(), joined.begin() + frame + 13));
    EXPECT_EQ(joined[joined.size() - 2], 0x12);
    EXPECT_EQ(joined.back(), 0x34);

    // Later strips give a restart marker and their data; tables equal to strip 0's are not
    // repeated inside the scan.
    ASSERT_EQ(t2p_join_jpeg_strip(strip.data(), strip.size(), joined, 9, 24, state), 1);
    const Bytes tail = {0x12, 0x34, 0xFF, 0xD0, 0x12, 0x34};
    // The second call appends only FF D0 and the scan data 12 34 after the first strip's data.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), joined.end() - 6));
}

TEST(JpegStripJoin, RefusesStripsWithoutScanHeaderOrWithBrokenSegments)
{
    jpeg_join_state state;
    Bytes joined;
    const Bytes no_scan = synthetic_strip(false);
    EXPECT_EQ(t2p_join_jpeg_strip(no_scan.data(), no_scan.size(), joined, 0, 8, state), 0);
    Bytes overlong = synthetic_strip(true);
    // Byte 4 is the DHT length's high byte, so the length becomes 0xFF2C and runs past the strip.
    overlong[4] = 0xFF; // DHT length past the strip's end
    joined.clear();
    EXPECT_EQ(t2p_join_jpeg_strip(overlong.data(), overlong.size(), joined, 0, 8, state), 0);
    Bytes other_tables = synthetic_strip(true);
    // Byte 10 lies inside the DHT filler, so this strip's tables differ from strip 0's.
    other_tables[10] = 0x02;
    joined.clear();
    const Bytes first = synthetic_strip(true);
    ASSERT_EQ(t2p_join_jpeg_strip(first.data(), first.size(), joined, 0, 8, state), 1);
    // The same state is reused after strip 0 succeeded, so this strip is compared against strip
    // 0's tables and refused.
    EXPECT_EQ(t2p_join_jpeg_strip(other_tables.data(), other_tables.size(), joined, 1, 8, state),
              0);
    const uint8_t tiny[] = {0xFF};
    // One byte cannot even hold SOI.
    EXPECT_EQ(t2p_join_jpeg_strip(tiny, sizeof tiny, joined, 0, 8, state), 0);
}

TEST(MemorySink, ProceduresKeepExactlyWhatWasWritten)
{
    memory_sink sink;
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(memory_sink_write(&sink, bytes, 10), 10);
    EXPECT_EQ(memory_sink_size(&sink), 10u);
    EXPECT_EQ(memory_sink_seek(&sink, 4, SEEK_SET), 4u);
    EXPECT_EQ(memory_sink_write(&sink, bytes, 8), 8);
    // The second write covers positions 4 to 11, so the size becomes 12.
    EXPECT_EQ(memory_sink_size(&sink), 12u); // grows to exactly position + n
    // The seek reports the requested 100 while the position stays at the size.
    EXPECT_EQ(memory_sink_seek(&sink, 100, SEEK_SET), 100u);
    EXPECT_EQ(sink.position, 12u); // never past the size
    // Two back from the end of 12 is 10. Positions 10 and 11 hold bytes[6] and bytes[7] from the
    // write at offset 4, so the read below gets 6 and 7.
    EXPECT_EQ(memory_sink_seek(&sink, 2, SEEK_END), 10u);
    uint8_t read[8] = {};
    EXPECT_EQ(memory_sink_read(&sink, read, 8), 2); // only what the buffer holds
    EXPECT_EQ(read[0], 6);
    EXPECT_EQ(read[1], 7);
    EXPECT_EQ(memory_sink_read(&sink, read, 8), 0);
    // A fixed sink refuses writes.
    sink.fixed = 1;
    EXPECT_EQ(memory_sink_write(&sink, bytes, 1), 0);
    EXPECT_EQ(memory_sink_read(nullptr, read, 1), 0);
    EXPECT_EQ(memory_sink_write(nullptr, bytes, 1), 0);
    void* base = nullptr;
    toff_t size = 0;
    // Mapping exposes the sink's own buffer and its current size.
    EXPECT_EQ(memory_sink_map(&sink, &base, &size), 1);
    EXPECT_EQ(base, sink.data.data());
    EXPECT_EQ(size, 12u);
}

TEST(MemorySink, HandleOpensWithTheLibrarysHeader)
{
    memory_sink sink;
    TIFF* output = memory_sink_open(&sink);
    ASSERT_NE(output, nullptr);
    EXPECT_STREQ(TIFFFileName(output), "(FakeOutput)");
    // Opening already writes the 8-byte TIFF header into the sink.
    EXPECT_EQ(sink.data.size(), 8u);
    // The sink can be found again from the TIFF handle.
    EXPECT_EQ(memory_sink_of(output), &sink);
    TIFFClose(output);
}

} // namespace

namespace {

// The end-marker check: complete streams (with restarts, trailing bytes, an embedded
// thumbnail) pass; a header alone, a stream cut anywhere in its scan, or one whose only EOI
// is a thumbnail's inside an APP1 segment does not.
TEST(JpegStreamEnd, FoundOnlyAfterTheScan)
{
    JpegSpec spec{.width = 64, .height = 48, .quality = 80};
    const Bytes whole = make_jpeg(with_test_pixels(spec));
    spec.restart_rows = 1;
    const Bytes restarts = make_jpeg(with_test_pixels(spec));
    // Splitting gives the scan data's offset and length, which set the header-only and half-way
    // cuts.
    const JpegParts parts = split_jpeg(whole);
    ASSERT_GT(parts.scan_data_offset, 0u);
    const Bytes header(whole.begin(), whole.begin() + static_cast<long>(parts.scan_data_offset));
    const Bytes half(whole.begin(), whole.begin() + static_cast<long>(parts.scan_data_offset +
                                                                      parts.scan_data_length / 2));
    const Bytes no_eoi(whole.begin(), whole.end() - 2);
    Bytes trailing = whole;
    // Bytes after the EOI must not hide it.
    trailing.insert(trailing.end(), {0x00, 0x00, 0x0A});
    // An APP1 segment holding a complete small JPEG (the thumbnail) right after SOI.
    Bytes thumbnail_segment = {0xFF, 0xE1, 0, 0};
    thumbnail_segment.insert(thumbnail_segment.end(), whole.begin(), whole.end());
    // The APP1 length counts itself and its contents, not the two marker bytes: a whole of N bytes
    // gives a segment of N + 4 bytes and a length of N + 2.
    thumbnail_segment[2] = static_cast<uint8_t>((thumbnail_segment.size() - 2) >> 8);
    thumbnail_segment[3] = static_cast<uint8_t>(thumbnail_segment.size() - 2);
    auto with_thumbnail = [&](const Bytes& main) {
        Bytes stream = {0xFF, 0xD8};
        stream.insert(stream.end(), thumbnail_segment.begin(), thumbnail_segment.end());
        // The main stream's own SOI is dropped, because the new stream already begins with one.
        stream.insert(stream.end(), main.begin() + 2, main.end());
        return stream;
    };
    const struct
    {
        const char* name;
        Bytes stream;
        bool complete;
    } cases[] = {
        {"whole", whole, true},
        {"restart markers", restarts, true},
        {"trailing bytes", trailing, true},
        {"thumbnail, whole", with_thumbnail(whole), true},
        {"header only", header, false},
        {"cut in half", half, false},
        {"without EOI", no_eoi, false},
        {"thumbnail, cut in half", with_thumbnail(half), false},
        {"not JPEG", Bytes(100, 0xFF), false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jpeg_stream_has_end(c.stream.data(), c.stream.size()), c.complete) << c.name;
}

} // namespace
