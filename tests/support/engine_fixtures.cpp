/*
 * Test fixtures for the engine. They draw seeded pixel patterns and encode them as BMP, PNG, GIF
 * and JPEG data. They lay out TIFF files byte by byte for JPEG and old-style JPEG pages, and read
 * pages back through libtiff and libjpeg as pixels, raw strips or DCT coefficients. Pages are
 * built as RawPage values by jpeg_strips_page, single_stream_page or old_style_jpeg_page, and
 * build_raw_tiff turns a list of them into file bytes. Every pattern comes from pattern_value, so
 * decoded output can be compared with pattern_pixels. run_cli runs the program named by
 * PLICORA_CLI and captures its output through temp files.
 */
#include "support/engine_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include <jpeglib.h>
#include <png.h>

#include "platform/text.h"
#include "support/byte_builder.h"
#include "support/jpeg_encoder.h"
#include "support/jpeg_error_jump.h"

namespace fixtures {

namespace {

// Gives a value per pixel and channel: a gradient whose slopes depend on the channel, shifted by
// seed * 37, plus 60 on alternate 8 x 8 squares so there are sharp edges. For seed 5 and channel
// 0, (0, 0) gives 185, and (8, 0) gives 24 + 185 + 60 = 269, masked to 13.
uint8_t pattern_value(uint32_t x, uint32_t y, uint32_t seed, int channel)
{
    return static_cast<uint8_t>(
        (x * (3 + channel) + y * (5 + 2 * channel) + seed * 37 + ((x / 8 + y / 8) % 2) * 60) &
        0xFF);
}

bool decode_coefficients(const uint8_t* data, size_t size, JpegComponentRows* out)
{
    jpeg_decompress_struct info{};
    JpegErrorJump error{};
    info.err = jpeg_error_jump(error);
    // setjmp returns a second time only if something longjmps to error.jump during decoding,
    // through the error hook installed by jpeg_error_jump. In that case the decompressor is
    // destroyed and false is returned.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The quantised DCT coefficients are read without an inverse DCT, so two streams compare equal
    // only if their coded blocks are identical.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    out->components.resize(static_cast<size_t>(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        // Blocks are counted per component, so a subsampled chroma component yields fewer blocks.
        // Each block adds DCTSIZE2 (64) coefficients, row by row.
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                              arrays[c], row, 1, FALSE);
            for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
                out->components[static_cast<size_t>(c)].insert(
                    out->components[static_cast<size_t>(c)].end(), blocks[0][column],
                    blocks[0][column] + DCTSIZE2);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// ---- little-endian byte building ----

void align_even(std::vector<uint8_t>& out)
{
    // Out-of-line data is placed on even offsets, so a zero byte pads an odd size.
    if (out.size() % 2 != 0)
        out.push_back(0);
}

// Returns the offset the next appended byte will have, which is where data inserted now begins.
uint32_t offset_of(const std::vector<uint8_t>& out)
{
    return static_cast<uint32_t>(out.size());
}

// A local entry whose bytes are already little-endian, with count in elements of its type.
struct Entry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> bytes;
};

// SHORT values keep only their low 16 bits. RATIONAL values are given as numerator and denominator
// pairs, so count is half the number of values: {72, 1} gives count 1 and 8 bytes. Every other
// type is written as 4 bytes per value.
Entry make_entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values)
{
    Entry entry{tag, type, 0, {}};
    if (type == TIFF_SHORT) {
        for (const uint32_t v : values)
            append_le16(entry.bytes, v);
        entry.count = static_cast<uint32_t>(values.size());
    } else if (type == TIFF_RATIONAL) {
        for (const uint32_t v : values)
            append_le32(entry.bytes, v);
        entry.count = static_cast<uint32_t>(values.size() / 2);
    } else {
        for (const uint32_t v : values)
            append_le32(entry.bytes, v);
        entry.count = static_cast<uint32_t>(values.size());
    }
    return entry;
}

std::vector<RawTag> jpeg_page_tags(uint32_t width, uint32_t height, uint32_t rows_per_strip,
                                   uint16_t compression, uint16_t photometric, uint16_t samples)
{
    // Builds one 8-bit BitsPerSample value per sample, so three samples give a three-value SHORT
    // entry. The tags carry no blobs, and planar configuration 1 means the samples are
    // interleaved.
    std::vector<uint32_t> bits(samples, 8);
    return {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, {width}, {}},
            {TIFFTAG_IMAGELENGTH, TIFF_LONG, {height}, {}},
            {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, bits, {}},
            {TIFFTAG_COMPRESSION, TIFF_SHORT, {compression}, {}},
            {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, {photometric}, {}},
            {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, {samples}, {}},
            {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, {rows_per_strip}, {}},
            {TIFFTAG_PLANARCONFIG, TIFF_SHORT, {1}, {}}};
}

// first_row shifts y, so the bytes for a strip covering rows 8 to 15 equal those rows of a
// full-height pattern with the same seed.
std::vector<uint8_t> pattern_rgb_bytes(uint32_t width, uint32_t height, int components,
                                       uint32_t seed, uint32_t first_row)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t{width} * height * static_cast<size_t>(components));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                bytes.push_back(pattern_value(x, y + first_row, seed, c));
    return bytes;
}

// Encodes one strip as a three-channel JPEG at quality 85, drawn from the pattern rows starting at
// first_row.
std::vector<uint8_t> jpeg_of_rows(uint32_t width, uint32_t rows, uint32_t first_row, uint32_t seed)
{
    JpegSpec spec;
    spec.width = width;
    spec.height = rows;
    spec.samples = pattern_rgb_bytes(width, rows, 3, seed, first_row);
    spec.quality = 85;
    return make_jpeg(spec);
}

// The standard luminance Huffman tables, as old-style JPEG files store them.
std::vector<uint8_t> standard_dc_table()
{
    // Sixteen counts of codes per code length come first, followed by the symbol values. The
    // counts must add up to the number of symbols that follow.
    std::vector<uint8_t> table{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t v = 0; v < 12; ++v)
        table.push_back(v);
    return table;
}

std::vector<uint8_t> standard_ac_table()
{
    std::vector<uint8_t> table{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    const uint8_t values[] = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
        0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
        0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
        0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
        0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
        0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
        0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
        0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
        0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
        0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    table.insert(table.end(), std::begin(values), std::end(values));
    return table;
}

// Offset just after the SOS segment of a stream, or 0.
size_t scan_data_start(const std::vector<uint8_t>& stream)
{
    // Walks marker segments from just after the two-byte SOI. Each big-endian length counts its
    // own two bytes but not the marker. For example, a segment at offset 2 with length 67 puts the
    // next marker at 71. At SOS, the offset past its header is where entropy-coded data begins.
    // The walk stops with 0 at a byte other than 0xFF or when fewer than four bytes remain.
    size_t at = 2;
    while (at + 4 <= stream.size() && stream[at] == 0xFF) {
        const uint8_t code = stream[at + 1];
        const size_t length = size_t{stream[at + 2]} << 8 | stream[at + 3];
        if (code == 0xDA)
            return at + 2 + length;
        at += 2 + length;
    }
    return 0;
}

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::optional<JpegComponentRows> read_jpeg_coefficients(const std::vector<uint8_t>& stream)
{
    JpegComponentRows coefficients;
    // An empty stream gives nullopt without calling libjpeg.
    if (stream.empty() || !decode_coefficients(stream.data(), stream.size(), &coefficients))
        return std::nullopt;
    return coefficients;
}

std::optional<JpegComponentRows> tiff_page_jpeg_coefficients(TIFF* tiff)
{
    uint32_t table_size = 0;
    const uint8_t* tables = nullptr;
    // Without JPEGTables the size is reset to 0 and each strip is decoded as stored.
    if (!TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &table_size, &tables))
        table_size = 0;
    JpegComponentRows page;
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
        const tmsize_t size = TIFFRawStripSize(tiff, strip);
        if (size <= 0)
            return std::nullopt;
        std::vector<uint8_t> raw(static_cast<size_t>(size));
        if (TIFFReadRawStrip(tiff, strip, raw.data(), size) != size)
            return std::nullopt;
        std::vector<uint8_t> stream;
        // With tables, each strip is rebuilt into one full stream: the tables minus their last two
        // bytes (EOI), then the strip minus its first two (SOI).
        if (table_size > 4 && raw.size() > 2) {
            stream.assign(tables, tables + table_size - 2);
            stream.insert(stream.end(), raw.begin() + 2, raw.end());
        } else {
            stream = std::move(raw);
        }
        const auto part = read_jpeg_coefficients(stream);
        if (!part)
            return std::nullopt;
        // Coefficients of all strips are appended per component in strip order. The component list
        // grows to the largest count any strip has.
        page.components.resize(std::max(page.components.size(), part->components.size()));
        for (size_t c = 0; c < part->components.size(); ++c)
            page.components[c].insert(page.components[c].end(), part->components[c].begin(),
                                      part->components[c].end());
    }
    return page;
}

std::vector<uint8_t> build_raw_tiff(const std::vector<RawPage>& pages)
{
    // The first-IFD offset at byte 4 starts as 0. link holds the position of the pointer to fill
    // in next: first the header field, then each directory's trailing next pointer, which is
    // patched when a following page is written and stays 0 after the last one. With no pages, the
    // file is the bare header.
    std::vector<uint8_t> out{'I', 'I', 42, 0, 0, 0, 0, 0};
    size_t link = 4;
    for (const RawPage& page : pages) {
        std::vector<Entry> entries;
        uint32_t interchange_offset = 0;
        // The interchange data is written first, so strips_in_interchange can be given as offsets
        // inside it. Without it, interchange_offset stays 0 and those offsets are used as they
        // are.
        if (!page.interchange.empty()) {
            align_even(out);
            interchange_offset = offset_of(out);
            out.insert(out.end(), page.interchange.begin(), page.interchange.end());
            entries.push_back(make_entry(TIFFTAG_JPEGIFOFFSET, TIFF_LONG, {interchange_offset}));
            entries.push_back(make_entry(TIFFTAG_JPEGIFBYTECOUNT, TIFF_LONG,
                                         {static_cast<uint32_t>(page.interchange.size())}));
        }
        std::vector<uint32_t> offsets;
        std::vector<uint32_t> counts;
        for (const auto& strip : page.strips) {
            offsets.push_back(offset_of(out));
            counts.push_back(static_cast<uint32_t>(strip.size()));
            out.insert(out.end(), strip.begin(), strip.end());
        }
        for (const auto& [offset, length] : page.strips_in_interchange) {
            offsets.push_back(interchange_offset + offset);
            counts.push_back(length);
        }
        // A page with no strips of either kind gets no strip tags at all.
        if (!offsets.empty()) {
            entries.push_back(make_entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, offsets));
            entries.push_back(make_entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, counts));
        }
        for (const RawTag& tag : page.tags) {
            // A tag with blobs writes each blob into the file and stores the blob offsets as LONG
            // values, ignoring tag.type and tag.values. For example, three 64-byte tables give
            // count 3.
            if (tag.blobs.empty()) {
                entries.push_back(make_entry(tag.tag, tag.type, tag.values));
                continue;
            }
            std::vector<uint32_t> blob_offsets;
            for (const auto& blob : tag.blobs) {
                blob_offsets.push_back(offset_of(out));
                out.insert(out.end(), blob.begin(), blob.end());
            }
            entries.push_back(make_entry(tag.tag, TIFF_LONG, blob_offsets));
        }
        // Entries are ordered by ascending tag, as TIFF requires within a directory.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        // Values longer than four bytes go before the directory.
        std::vector<uint32_t> value_offsets(entries.size(), 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].bytes.size() <= 4)
                continue;
            align_even(out);
            value_offsets[i] = offset_of(out);
            out.insert(out.end(), entries[i].bytes.begin(), entries[i].bytes.end());
        }
        align_even(out);
        // The previous pointer gets this IFD's offset. The IFD follows: a count, then 12 bytes per
        // entry.
        store_le32(out, link, offset_of(out));
        append_le16(out, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            append_le16(out, entries[i].tag);
            append_le16(out, entries[i].type);
            append_le32(out, entries[i].count);
            // Short values are zero-padded to four bytes, so one SHORT writes its 2 bytes and 2
            // zeros.
            if (entries[i].bytes.size() <= 4) {
                std::vector<uint8_t> inline_value = entries[i].bytes;
                inline_value.resize(4, 0);
                out.insert(out.end(), inline_value.begin(), inline_value.end());
            } else {
                append_le32(out, value_offsets[i]);
            }
        }
        // This directory's next pointer is written as 0 and remembered, so the next page can patch
        // it.
        link = out.size();
        append_le32(out, 0);
    }
    return out;
}

RawPage jpeg_strips_page(uint32_t width, uint32_t height, uint32_t strip_rows)
{
    RawPage page;
    page.tags = jpeg_page_tags(width, height, strip_rows, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3);
    // Cuts the page into strips of strip_rows rows, the last one shorter. Height 20 with 8 rows
    // per strip gives strips of 8, 8 and 4 rows starting at rows 0, 8 and 16, all with seed 5.
    for (uint32_t row = 0; row < height; row += strip_rows)
        page.strips.push_back(jpeg_of_rows(width, std::min(strip_rows, height - row), row, 5));
    return page;
}

RawPage single_stream_page(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height,
                           uint16_t photometric, uint16_t samples)
{
    RawPage page;
    // The whole stream becomes a single strip, with rows per strip equal to the height.
    page.tags = jpeg_page_tags(width, height, height, COMPRESSION_JPEG, photometric, samples);
    page.strips.push_back(stream);
    return page;
}

RawPage old_style_jpeg_page(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height,
                            uint32_t strips)
{
    RawPage page;
    strips = std::max<uint32_t>(strips, 1);
    // Rows per strip round up, so height 10 over 3 strips gives 4.
    const uint32_t rows_per_strip = (height + strips - 1) / strips;
    page.tags =
        jpeg_page_tags(width, height, rows_per_strip, COMPRESSION_OJPEG, PHOTOMETRIC_YCBCR, 3);
    page.tags.push_back({TIFFTAG_JPEGPROC, TIFF_SHORT, {JPEGPROC_BASELINE}, {}});
    page.tags.push_back({TIFFTAG_YCBCRSUBSAMPLING, TIFF_SHORT, {2, 2}, {}});
    const std::vector<uint8_t> quantisation(64, 1);
    // The quantisation, DC and AC tables are stored as three blobs each, one per component, and
    // each tag holds the offsets of its blobs.
    page.tags.push_back(
        {TIFFTAG_JPEGQTABLES, TIFF_LONG, {}, {quantisation, quantisation, quantisation}});
    page.tags.push_back({TIFFTAG_JPEGDCTABLES,
                         TIFF_LONG,
                         {},
                         {standard_dc_table(), standard_dc_table(), standard_dc_table()}});
    page.tags.push_back({TIFFTAG_JPEGACTABLES,
                         TIFF_LONG,
                         {},
                         {standard_ac_table(), standard_ac_table(), standard_ac_table()}});
    page.interchange = stream;
    const size_t start = scan_data_start(stream);
    // If no SOS is found, or the data is too short for one scan byte per strip plus the final two
    // bytes, the page is returned with its tags and interchange data but no strips.
    if (start == 0 || start + 2 + strips > stream.size())
        return page;
    // The scan excludes the final two bytes of the stream. With start 600 and a 1002-byte stream,
    // the scan is 400 bytes, and 3 strips get the ranges [600, 733), [733, 866) and [866, 1000).
    const size_t scan = stream.size() - 2 - start;
    for (uint32_t i = 0; i < strips; ++i) {
        const size_t from = start + scan * i / strips;
        const size_t to = start + scan * (i + 1) / strips;
        page.strips_in_interchange.push_back(
            {static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
    }
    return page;
}

// Produces the same values as pattern_rgb_bytes with first_row 0, as row-major Rgb triples.
std::vector<Rgb> pattern_pixels(uint32_t width, uint32_t height, uint32_t seed)
{
    std::vector<Rgb> pixels;
    pixels.reserve(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels.push_back({pattern_value(x, y, seed, 0), pattern_value(x, y, seed, 1),
                              pattern_value(x, y, seed, 2)});
    return pixels;
}

std::vector<uint8_t> make_bmp(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels)
{
    // Rows are padded to a multiple of four bytes, so width 5 takes 15 bytes and a stride of 16.
    // 54 is the 14-byte file header plus the 40-byte info header. pixels must hold width * height
    // entries.
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    const uint32_t image_size = stride * height;
    std::vector<uint8_t> out{'B', 'M'};
    append_le32(out, 54 + image_size);
    append_le32(out, 0);
    append_le32(out, 54);
    append_le32(out, 40);
    append_le32(out, width);
    append_le32(out, height);
    append_le16(out, 1);
    append_le16(out, 24);
    append_le32(out, 0);
    append_le32(out, image_size);
    append_le32(out, 2835);
    append_le32(out, 2835);
    append_le32(out, 0);
    append_le32(out, 0);
    // BMP rows go bottom-up, so the last pixel row is written first, each pixel as blue, green,
    // red.
    for (uint32_t row = height; row-- > 0;) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb& p = pixels[size_t{row} * width + x];
            out.insert(out.end(), {p.b, p.g, p.r});
        }
        out.resize(out.size() + (stride - width * 3), 0);
    }
    return out;
}

std::vector<uint8_t> make_png(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    for (const Rgb& p : pixels)
        rgb.insert(rgb.end(), {p.r, p.g, p.b});
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only reports the size needed, and the second call writes
    // the data. An empty vector means failure.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

std::vector<uint8_t> make_gif(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels)
{
    std::vector<Rgb> palette;
    std::vector<uint8_t> indices;
    std::map<uint32_t, uint8_t> index_of;
    // The palette collects distinct colours in first-seen order. An empty result is returned once
    // a 257th colour appears.
    for (const Rgb& p : pixels) {
        const uint32_t key = uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b;
        auto found = index_of.find(key);
        if (found == index_of.end()) {
            if (palette.size() == 256)
                return {};
            found = index_of.emplace(key, static_cast<uint8_t>(palette.size())).first;
            palette.push_back(p);
        }
        indices.push_back(found->second);
    }
    // The palette is padded to 256 entries and written as the global colour table. The single
    // image descriptor covers the full size at (0, 0) with LZW minimum code size 8.
    palette.resize(256, Rgb{0, 0, 0});
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    append_le16(out, width);
    append_le16(out, height);
    out.insert(out.end(), {0xF7, 0, 0});
    for (const Rgb& p : palette)
        out.insert(out.end(), {p.r, p.g, p.b});
    out.push_back(0x2C);
    append_le16(out, 0);
    append_le16(out, 0);
    append_le16(out, width);
    append_le16(out, height);
    out.push_back(0);
    out.push_back(8);
    // Literal codes only, with a clear code often enough that the code width stays 9 bits.
    std::vector<uint8_t> packed;
    uint32_t bit_buffer = 0;
    int bit_count = 0;
    // Codes are packed 9 bits each, least significant bit first, and whole bytes are moved out as
    // they fill.
    auto emit = [&](uint32_t code) {
        bit_buffer |= code << bit_count;
        bit_count += 9;
        while (bit_count >= 8) {
            packed.push_back(static_cast<uint8_t>(bit_buffer));
            bit_buffer >>= 8;
            bit_count -= 8;
        }
    };
    constexpr uint32_t clear = 256;
    constexpr uint32_t end = 257;
    for (size_t i = 0; i < indices.size(); ++i) {
        // After each clear, at most 250 literals add at most 249 table entries, from 258 up to
        // 507. This stays below 512, so decoders keep reading 9-bit codes.
        if (i % 250 == 0)
            emit(clear);
        emit(indices[i]);
    }
    emit(end);
    // Leftover bits are flushed as one last partial byte.
    if (bit_count > 0)
        packed.push_back(static_cast<uint8_t>(bit_buffer));
    // The packed data goes out in sub-blocks of at most 255 bytes, each preceded by its length.
    // For example, 600 bytes give blocks of 255, 255 and 90, followed by the empty terminator
    // block and the trailer.
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t length = std::min<size_t>(255, packed.size() - at);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

std::vector<uint8_t> make_gif_with_bad_code()
{
    // A 4 x 4 image with a four-entry global colour table and one full-size image descriptor.
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0xF1, 0, 0};
    out.insert(out.end(), {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0});
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0});
    // Minimum code size 2: clear 4, end 5, first free entry 6; code 7 comes too early.
    // Codes 4, 0, 7, 5 at 3 bits each, least significant bit first.
    const uint32_t bits = 4u | (0u << 3) | (7u << 6) | (5u << 9);
    // The first 2 is the minimum code size and the second 2 is the length of the single sub-block.
    // It holds the 12 code bits, 3012 or 0x0BC4, low byte first.
    out.insert(out.end(),
               {2, 2, static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8), 0, 0x3B});
    return out;
}

std::optional<std::vector<Rgb>> tiff_page_pixels(TIFF* tiff)
{
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Width and height stay 0 if a tag is missing, which gives nullopt. More than 2^26 pixels are
    // refused: 8192 x 8192 is accepted, one more row is not.
    if (width == 0 || height == 0 || uint64_t{width} * height > (uint64_t{1} << 26))
        return std::nullopt;
    std::vector<uint32_t> raster(size_t{width} * height);
    // The current directory is read as RGBA with the top row first, and alpha is dropped.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return std::nullopt;
    std::vector<Rgb> pixels;
    pixels.reserve(raster.size());
    for (const uint32_t v : raster)
        pixels.push_back({static_cast<uint8_t>(TIFFGetR(v)), static_cast<uint8_t>(TIFFGetG(v)),
                          static_cast<uint8_t>(TIFFGetB(v))});
    return pixels;
}

int tiff_page_count(const std::filesystem::path& path)
{
    // Returns -1 if the file cannot be opened, otherwise the number of directories.
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return -1;
    const int count = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return count;
}

// Returns the stored bytes of every strip or tile of directory `page`, without decompressing. The
// result is empty if the file does not open or the page does not exist. If any read falls short,
// the chunks read so far are discarded.
std::vector<std::vector<uint8_t>> raw_chunks(const std::filesystem::path& path, int page)
{
    std::vector<std::vector<uint8_t>> chunks;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return chunks;
    if (TIFFSetDirectory(tiff, static_cast<tdir_t>(page))) {
        const bool tiled = TIFFIsTiled(tiff);
        const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t size = TIFFGetStrileByteCount(tiff, i);
            std::vector<uint8_t> chunk(static_cast<size_t>(size));
            const tmsize_t got =
                tiled ? TIFFReadRawTile(tiff, i, chunk.data(), static_cast<tmsize_t>(size))
                      : TIFFReadRawStrip(tiff, i, chunk.data(), static_cast<tmsize_t>(size));
            if (got != static_cast<tmsize_t>(size)) {
                chunks.clear();
                break;
            }
            chunks.push_back(std::move(chunk));
        }
    }
    TIFFClose(tiff);
    return chunks;
}

std::vector<std::pair<std::wstring, std::wstring>> read_error_log(const std::filesystem::path& path)
{
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    std::vector<uint8_t> bytes = read_file(path);
    // The text is UTF-16LE, with a leading byte order mark removed if present.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        bytes.erase(bytes.begin(), bytes.begin() + 2);
    const std::wstring text = platform::from_utf16le(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    size_t start = 0;
    // Lines are split on CR LF, and a last line without one is still read. A line with a tab gives
    // the text before its first tab and the rest. Lines without a tab are skipped.
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        const size_t tab = line.find(L'\t');
        if (tab != std::wstring::npos)
            entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        start = end + 2;
    }
    return entries;
}

std::string cli_path()
{
    // Returns an empty path if PLICORA_CLI is not set.
    const char* path = std::getenv("PLICORA_CLI");
    return path != nullptr ? path : "";
}

CommandResult run_cli(const std::vector<std::string>& arguments)
{
    CommandResult result;
    char out_name[] = "/tmp/plicora-cli-out-XXXXXX";
    char err_name[] = "/tmp/plicora-cli-err-XXXXXX";
    // Standard output and error of the child are sent to two fresh temp files, which are read and
    // removed once it ends.
    const int out_fd = ::mkstemp(out_name);
    const int err_fd = ::mkstemp(err_name);
    const std::string program = cli_path();
    std::vector<char*> argv;
    // argv[0] is the program path, followed by the arguments and a terminating null. The array is
    // built before fork, so the child only redirects and execs. The strings are not modified.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // In the child, execv returns only on failure, and the child then exits with 127.
    if (child == 0) {
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    ::close(out_fd);
    ::close(err_fd);
    // Either the exit code or the terminating signal is recorded. If fork failed, neither is set.
    if (child > 0 && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (child > 0 && WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = read_text_file(out_name);
    result.err = read_text_file(err_name);
    ::unlink(out_name);
    ::unlink(err_name);
    return result;
}

} // namespace fixtures
