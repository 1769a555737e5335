/*
 * Produces JPEG-compressed TIFF pages for tests and reads their pieces back. split_jpeg cuts a
 * libjpeg stream into quantisation tables, Huffman tables and restart intervals. ojpeg_base and
 * add_table_tags turn those pieces into TiffBytes entries and blobs, and TiffBytes::build lays out
 * blobs, out-of-line values and one directory, resolving blob references only at that point.
 * patch_tag and tag_value edit or read built bytes in place, while write_jpeg_tiff goes through
 * libtiff instead. read_coefficients pulls DCT blocks through an error manager that longjmps, so a
 * decode failure returns false instead of exiting.
 */
#include "support/jpeg_page_fixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include "support/byte_builder.h"
#include "support/jpeg_encoder.h"

namespace fixtures {

Bytes test_pixels(uint32_t width, uint32_t height, int components)
{
    // A multiply-add noise step per sample adds up to 31 to gradients and a block pattern that
    // differ per channel. The single noise state runs across all samples in order, so the output
    // depends only on the size and component count.
    Bytes pixels(static_cast<size_t>(width) * height * components);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                noise = noise * 1103515245u + 12345u;
                const uint32_t value =
                    (x * (3 + c) + y * (5 - c) + ((x / 7) ^ (y / 5)) * 17 + ((noise >> 16) & 31));
                pixels[(static_cast<size_t>(y) * width + x) * components + c] =
                    static_cast<uint8_t>(value);
            }
    return pixels;
}

JpegSpec with_test_pixels(JpegSpec spec)
{
    spec.samples = test_pixels(spec.width, spec.height, jpeg_components(spec.colour));
    return spec;
}

namespace {

// jpeg_error_mgr comes first, so the err pointer libjpeg passes to the callbacks can be cast back
// to the whole struct. jump is set by read_one, and warnings counts messages of negative level.
struct ErrorManager
{
    jpeg_error_mgr base;
    jmp_buf jump;
    int warnings;
};

// Replaces libjpeg's exiting handler: control goes back to the setjmp in read_one, which then sees
// 1.
void error_exit(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// libjpeg reports warnings at level -1 and trace messages at 0 and above; only warnings are
// counted, and output_message prints nothing.
void emit_message(j_common_ptr info, int level)
{
    if (level < 0)
        ++reinterpret_cast<ErrorManager*>(info->err)->warnings;
}

void output_message(j_common_ptr) {}

ErrorManager* install_errors(ErrorManager& errors)
{
    jpeg_std_error(&errors.base);
    errors.base.error_exit = error_exit;
    errors.base.emit_message = emit_message;
    errors.base.output_message = output_message;
    errors.warnings = 0;
    return &errors;
}

uint16_t be16(const Bytes& data, size_t at)
{
    // at() throws std::out_of_range on a truncated stream rather than reading past its end.
    return static_cast<uint16_t>(data.at(at) << 8 | data.at(at + 1));
}

} // namespace

JpegParts split_jpeg(const Bytes& jpeg)
{
    JpegParts parts;
    std::vector<int> component_tables;
    // Walks the segments between SOI and SOS. Each DQT entry is taken as 65 bytes: an id byte
    // whose low four bits are the table id, then 64 table bytes. Each DHT entry is a class/id
    // byte, 16 counts, and as many values as the counts add up to.
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const uint8_t marker = jpeg.at(at + 1);
        const size_t length = be16(jpeg, at + 2);
        const size_t body = at + 4;
        if (marker == 0xDB) {
            // at + 2 + length is one past the segment, because length counts its own two bytes but
            // not the marker.
            for (size_t p = body; p < at + 2 + length; p += 65) {
                const size_t id = jpeg.at(p) & 15;
                if (parts.quant_tables.size() <= id)
                    parts.quant_tables.resize(id + 1);
                parts.quant_tables[id].assign(jpeg.begin() + p + 1, jpeg.begin() + p + 65);
            }
        } else if (marker == 0xC4) {
            for (size_t p = body; p < at + 2 + length;) {
                const int table_class = jpeg.at(p) >> 4;
                const size_t id = jpeg.at(p) & 15;
                size_t values = 0;
                for (int i = 0; i < 16; ++i)
                    values += jpeg.at(p + 1 + i);
                // Class 0 goes to the DC tables and any other class to AC; the stored bytes are
                // the counts and values without the class/id byte.
                auto& tables = table_class == 0 ? parts.dc_tables : parts.ac_tables;
                if (tables.size() <= id)
                    tables.resize(id + 1);
                tables[id].assign(jpeg.begin() + p + 1, jpeg.begin() + p + 17 + values);
                p += 17 + values;
            }
        } else if (marker == 0xC0) {
            // In the frame body, byte 5 is the component count and each component takes 3 bytes
            // (id, sampling, table selector). Only a baseline frame is read; with any other frame,
            // component_tables stays empty and so does quant_tables after the remapping below.
            const int count = jpeg.at(body + 5);
            for (int i = 0; i < count; ++i)
                component_tables.push_back(jpeg.at(body + 6 + 3 * i + 2));
        } else if (marker == 0xDA) {
            // Stopping at SOS keeps the walk from reading entropy-coded bytes as segments.
            parts.scan_data_offset = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    // One quantisation table per component, as old-style pages keep them.
    std::vector<Bytes> per_component;
    // For example, YCbCr with selectors 0, 1, 1 gives three tables, the last two identical. at()
    // throws if a selector names a table that no DQT defined.
    for (int table : component_tables)
        per_component.push_back(parts.quant_tables.at(table));
    parts.quant_tables = per_component;

    Bytes interval;
    size_t p = parts.scan_data_offset;
    // Every RSTn pair ends an interval and is dropped: ++p and the loop step together skip both
    // bytes. Stuffed FF 00 pairs stay in the data. The last interval is pushed after the loop, so
    // a scan without restarts yields a single interval.
    for (; p + 1 < jpeg.size(); ++p) {
        if (jpeg[p] == 0xFF && jpeg[p + 1] >= 0xD0 && jpeg[p + 1] <= 0xD7) {
            parts.restart_intervals.push_back(interval);
            interval.clear();
            ++p;
        } else if (jpeg[p] == 0xFF && jpeg[p + 1] == 0xD9) {
            break;
        } else {
            interval.push_back(jpeg[p]);
        }
    }
    parts.restart_intervals.push_back(interval);
    parts.scan_data_length = p - parts.scan_data_offset;
    return parts;
}

namespace {

size_t type_size(uint16_t type)
{
    // Element size per TIFF field type: SHORT 2, LONG 4, RATIONAL 8 (two LONGs); any other type
    // counts as 1.
    switch (type) {
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 8;
    default:
        return 1;
    }
}

} // namespace

uint32_t TiffBytes::blob_position(size_t index) const
{
    // Mirrors the blob layout in build(): blobs follow the 8-byte header, each starting at an even
    // offset. For example, blobs of 5 and 3 bytes sit at 8 and 14, since 8 + 5 = 13 is padded to
    // 14.
    size_t at = 8;
    for (size_t i = 0; i < blobs.size(); ++i) {
        at += at % 2;
        if (i == index)
            break;
        at += blobs[i].size();
    }
    return static_cast<uint32_t>(at);
}

TiffEntry* TiffBytes::find(uint16_t tag)
{
    // The pointer goes into entries, so a later push_back can leave it dangling.
    for (TiffEntry& entry : entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

Bytes TiffBytes::build() const
{
    // The directory offset at byte 4 stays 0 until the directory's place is known, after the blobs
    // and out-of-line values.
    Bytes out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<uint32_t> blob_offsets;
    for (const Bytes& blob : blobs) {
        if (out.size() % 2)
            out.push_back(0);
        blob_offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), blob.begin(), blob.end());
    }
    // A value made by blob_offset(i) for an existing blob i becomes that blob's file offset; any
    // other value, a too-large index included, passes through unchanged.
    auto resolve = [&](uint32_t value) {
        if (value >= 0xF0000000u && value - 0xF0000000u < blob_offsets.size())
            return blob_offsets[value - 0xF0000000u];
        return value;
    };
    // TIFF directories list tags in ascending order, so a sorted copy is written while entries
    // keeps insertion order.
    std::vector<TiffEntry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    // Values that do not fit into an entry go before the directory.
    std::vector<uint32_t> value_offsets;
    for (const TiffEntry& entry : sorted) {
        // RATIONAL values are numerator/denominator pairs, so their count is half the vector.
        // value_offsets keeps one slot per sorted entry, with 0 meaning the value is inline; 0 is
        // never a real position because the header occupies it.
        const size_t count = entry.type == 5 ? entry.values.size() / 2 : entry.values.size();
        if (count * type_size(entry.type) <= 4) {
            value_offsets.push_back(0);
            continue;
        }
        if (out.size() % 2)
            out.push_back(0);
        value_offsets.push_back(static_cast<uint32_t>(out.size()));
        for (uint32_t value : entry.values) {
            const uint32_t v = resolve(value);
            // A RATIONAL is written as two LONGs, which is why type 5 shares the LONG branch.
            if (entry.type == 3)
                append_le16(out, v);
            else if (entry.type == 4 || entry.type == 5)
                append_le32(out, v);
            else
                out.push_back(static_cast<uint8_t>(v));
        }
    }
    if (out.size() % 2)
        out.push_back(0);
    // The directory starts at the current, now even, end, so the header is patched to point there.
    store_le32(out, 4, static_cast<uint32_t>(out.size()));
    append_le16(out, static_cast<uint32_t>(sorted.size()));
    for (size_t i = 0; i < sorted.size(); ++i) {
        const TiffEntry& entry = sorted[i];
        const size_t count = entry.type == 5 ? entry.values.size() / 2 : entry.values.size();
        append_le16(out, entry.tag);
        append_le16(out, entry.type);
        append_le32(out, static_cast<uint32_t>(count));
        if (value_offsets[i] != 0) {
            append_le32(out, value_offsets[i]);
            continue;
        }
        // Inline values are packed little-endian and zero-padded to the 4-byte field; one SHORT 6,
        // for example, becomes 06 00 00 00.
        Bytes inline_value;
        for (uint32_t value : entry.values) {
            const uint32_t v = resolve(value);
            if (entry.type == 3)
                append_le16(inline_value, v);
            else if (entry.type == 4)
                append_le32(inline_value, v);
            else
                inline_value.push_back(static_cast<uint8_t>(v));
        }
        inline_value.resize(4, 0);
        out.insert(out.end(), inline_value.begin(), inline_value.end());
    }
    // A next-directory offset of 0 makes this the only directory.
    append_le32(out, 0);
    return out;
}

namespace {

// The tags shared by both old-style fixtures.
// The sampling of the first component: the encoder's default (2 x 2 for YCbCr) unless given.
uint32_t h_sampling_of(const JpegSpec& spec)
{
    return spec.h_sampling != 0 ? spec.h_sampling : spec.colour == JpegCoding::Gray ? 1 : 2;
}

uint32_t v_sampling_of(const JpegSpec& spec)
{
    return spec.v_sampling != 0 ? spec.v_sampling : spec.colour == JpegCoding::Gray ? 1 : 2;
}

TiffBytes ojpeg_base(const JpegSpec& spec, uint32_t rows_per_strip)
{
    // Tags shared by both layouts. Under the TIFF standard, compression 6 is old-style JPEG,
    // photometric 6 is YCbCr and 1 is black-is-zero, planar configuration 1 is contiguous, and
    // JPEGProc 1 is baseline. The subsampling tag is added only for three components.
    TiffBytes tiff;
    const int samples = jpeg_components(spec.colour);
    std::vector<uint32_t> bits(samples, 8);
    tiff.entries = {
        {256, 4, {spec.width}},
        {257, 4, {spec.height}},
        {258, 3, bits},
        {259, 3, {6}},
        {262, 3, {samples == 1 ? 1u : 6u}},
        {277, 3, {static_cast<uint32_t>(samples)}},
        {278, 4, {rows_per_strip}},
        {284, 3, {1}},
        {512, 3, {1}},
    };
    if (samples == 3)
        tiff.entries.push_back({530, 3, {h_sampling_of(spec), v_sampling_of(spec)}});
    return tiff;
}

void add_table_tags(TiffBytes& tiff, const JpegParts& parts)
{
    // Each table becomes a blob, and the tag holds one LONG blob_offset reference per table, which
    // build() turns into file offsets.
    auto add = [&](uint16_t tag, const std::vector<Bytes>& tables) {
        TiffEntry entry{tag, 4, {}};
        for (const Bytes& table : tables) {
            entry.values.push_back(TiffBytes::blob_offset(tiff.blobs.size()));
            tiff.blobs.push_back(table);
        }
        tiff.entries.push_back(entry);
    };
    add(519, parts.quant_tables);
    add(520, parts.dc_tables);
    add(521, parts.ac_tables);
}

} // namespace

TiffBytes ojpeg_interchange_layout(const Bytes& jpeg, const JpegSpec& spec)
{
    const JpegParts parts = split_jpeg(jpeg);
    // The page uses a single strip as tall as the image. The whole JPEG is one blob:
    // JPEGInterchangeFormat (513) and its length (514) cover all of it, while StripOffsets (273)
    // points at the scan data inside the same bytes and StripByteCounts (279) runs up to EOI.
    TiffBytes tiff = ojpeg_base(spec, spec.height);
    add_table_tags(tiff, parts);
    const size_t jpeg_blob = tiff.blobs.size();
    tiff.blobs.push_back(jpeg);
    // Taken before build() is safe because no blob is added after the JPEG, and build() places
    // blobs exactly where blob_position says.
    const uint32_t jpeg_offset = tiff.blob_position(jpeg_blob);
    tiff.entries.push_back({513, 4, {jpeg_offset}});
    tiff.entries.push_back({514, 4, {static_cast<uint32_t>(jpeg.size())}});
    tiff.entries.push_back({273, 4, {jpeg_offset + static_cast<uint32_t>(parts.scan_data_offset)}});
    tiff.entries.push_back({279, 4, {static_cast<uint32_t>(parts.scan_data_length)}});
    return tiff;
}

TiffBytes ojpeg_tables_layout(const Bytes& jpeg, const JpegSpec& spec)
{
    const JpegParts parts = split_jpeg(jpeg);
    // A strip is restart_rows times an MCU's height, which is 8 times the vertical sampling;
    // restart_rows 2 with 2 x 2 sampling gives 32 rows, so each restart interval fills exactly one
    // strip.
    const uint32_t rows_per_strip = spec.restart_rows * 8u * v_sampling_of(spec);
    TiffBytes tiff = ojpeg_base(spec, rows_per_strip);
    add_table_tags(tiff, parts);
    TiffEntry offsets{273, 4, {}};
    TiffEntry counts{279, 4, {}};
    // Each interval, marker bytes already dropped, becomes its own blob and strip, in stream
    // order.
    for (const Bytes& interval : parts.restart_intervals) {
        offsets.values.push_back(TiffBytes::blob_offset(tiff.blobs.size()));
        counts.values.push_back(static_cast<uint32_t>(interval.size()));
        tiff.blobs.push_back(interval);
    }
    tiff.entries.push_back(offsets);
    tiff.entries.push_back(counts);
    return tiff;
}

namespace {

uint32_t le32(const Bytes& data, size_t at)
{
    return data.at(at) | data.at(at + 1) << 8 | data.at(at + 2) << 16 |
           uint32_t{data.at(at + 3)} << 24;
}

// File offset of element `index` of `tag` and its size, or 0.
size_t element_offset(const Bytes& tiff, uint16_t tag, size_t index, size_t& size)
{
    // Only the first directory is read: a 2-byte entry count, then 12-byte entries holding tag,
    // type, count and value field.
    const size_t ifd = le32(tiff, 4);
    const size_t entries = tiff.at(ifd) | tiff.at(ifd + 1) << 8;
    for (size_t e = 0; e < entries; ++e) {
        const size_t at = ifd + 2 + 12 * e;
        if ((tiff.at(at) | tiff.at(at + 1) << 8) != tag)
            continue;
        const uint16_t type = static_cast<uint16_t>(tiff.at(at + 2) | tiff.at(at + 3) << 8);
        const uint32_t count = le32(tiff, at + 4);
        // Only SHORT and LONG are handled; another type, a missing tag or an index past the count
        // gives 0, which callers treat as absent.
        size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0 || index >= count)
            return 0;
        // Elements whose total fits in 4 bytes live in the entry's value field at +8; otherwise
        // that field holds their file offset. Two SHORTs fill exactly 4 bytes, so index 1 is at
        // entry + 10.
        const size_t base = count * size <= 4 ? at + 8 : le32(tiff, at + 8);
        return base + index * size;
    }
    return 0;
}

} // namespace

bool patch_tag(Bytes& tiff, uint16_t tag, size_t index, uint32_t value)
{
    size_t size = 0;
    const size_t at = element_offset(tiff, tag, index, size);
    if (at == 0 || at + size > tiff.size())
        return false;
    // Only the low size bytes of value are written, little-endian, so a SHORT keeps the low 16
    // bits.
    for (size_t i = 0; i < size; ++i)
        tiff[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

int64_t tag_value(const Bytes& tiff, uint16_t tag, size_t index)
{
    size_t size = 0;
    const size_t at = element_offset(tiff, tag, index, size);
    if (at == 0 || at + size > tiff.size())
        return -1;
    // The return type is widened so that -1 can mark absence while any LONG value still fits.
    return size == 2 ? (tiff[at] | tiff[at + 1] << 8) : le32(tiff, at);
}

bool write_jpeg_tiff(const std::filesystem::path& path, const JpegTiffSpec& spec)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.components);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Compression is set before JPEGQUALITY because libtiff only knows the JPEG pseudo-tags once
    // JPEG compression is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, spec.quality);
    if (spec.components == 3) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, spec.h_sampling, spec.v_sampling);
        // With RGB colour mode, libtiff takes RGB scanlines and converts them to YCbCr itself.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    }
    if (!spec.tables_in_tag)
        TIFFSetField(tiff, TIFFTAG_JPEGTABLESMODE, 0);
    const Bytes pixels = test_pixels(spec.width, spec.height, spec.components);
    const size_t stride = static_cast<size_t>(spec.width) * spec.components;
    bool ok = true;
    // Every tile is written full size: the buffer is zeroed first, so the parts of edge tiles past
    // the image stay 0. A failed tile clears ok, but the later tiles are still written.
    if (spec.tile_size != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, spec.tile_size);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, spec.tile_size);
        Bytes tile(static_cast<size_t>(spec.tile_size) * spec.tile_size * spec.components);
        for (uint32_t y = 0; y < spec.height; y += spec.tile_size)
            for (uint32_t x = 0; x < spec.width; x += spec.tile_size) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t row = 0; row < spec.tile_size && y + row < spec.height; ++row)
                    for (uint32_t col = 0; col < spec.tile_size && x + col < spec.width; ++col)
                        for (int c = 0; c < spec.components; ++c)
                            tile[(static_cast<size_t>(row) * spec.tile_size + col) *
                                     spec.components +
                                 c] = pixels[(y + row) * stride + (x + col) * spec.components + c];
                ok = ok && TIFFWriteTile(tiff, tile.data(), x, y, 0, 0) >= 0;
            }
    } else {
        // Scanlines go in order, one row per call, and writing stops at the first failure; the
        // const_cast is there only because the call takes a non-const buffer.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, spec.rows_per_strip);
        for (uint32_t row = 0; row < spec.height && ok; ++row)
            ok = TIFFWriteScanline(tiff, const_cast<uint8_t*>(pixels.data() + row * stride), row,
                                   0) >= 0;
    }
    TIFFClose(tiff);
    return ok;
}

namespace {

// One image read from the current position of `info`'s source; free of objects with
// destructors in its own frame because of setjmp.
bool read_one(jpeg_decompress_struct* info, ErrorManager* errors, JpegCoefficients* out)
{
    // setjmp returns nonzero when error_exit longjmps back; the decoder is then left for the
    // caller's jpeg_destroy_decompress.
    if (setjmp(errors->jump))
        return false;
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    // Coefficients stay in libjpeg's virtual block arrays; each block row of each component is
    // fetched read-only and width_in_blocks blocks are copied in row order.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(info);
    out->image_width = info->image_width;
    out->image_height = info->image_height;
    out->components.resize(info->num_components);
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        ComponentBlocks& blocks = out->components[c];
        blocks.width_in_blocks = component.width_in_blocks;
        blocks.height_in_blocks = component.height_in_blocks;
        blocks.coefficients.resize(static_cast<size_t>(blocks.width_in_blocks) *
                                   blocks.height_in_blocks * 64);
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY line = (*info->mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(info), arrays[c], row, 1, FALSE);
            std::memcpy(blocks.coefficients.data() +
                            static_cast<size_t>(row) * blocks.width_in_blocks * 64,
                        line[0], static_cast<size_t>(blocks.width_in_blocks) * sizeof(JBLOCK));
        }
    }
    // Finishing reads through to EOI, so the next read_one call starts at the following image in
    // the same source.
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

std::vector<JpegCoefficients> read_coefficients(const uint8_t* data, size_t size, int count)
{
    // One decoder and one memory source serve all count images back to back, with the warning
    // count reset per image. Reading stops at the first failure, leaving that result and the rest
    // with ok false.
    std::vector<JpegCoefficients> results(count);
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = &install_errors(errors)->base;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    for (int i = 0; i < count; ++i) {
        errors.warnings = 0;
        results[i].ok = read_one(&info, &errors, &results[i]);
        results[i].warnings = errors.warnings;
        if (!results[i].ok)
            break;
    }
    jpeg_destroy_decompress(&info);
    return results;
}

std::vector<uint8_t> restart_markers(const Bytes& stream)
{
    std::vector<uint8_t> markers;
    size_t at = 2;
    // Skips the header segments by their lengths until SOS; the result is empty if the walk runs
    // out of bytes first. After the SOS segment, every FF D0..D7 pair up to the end of the buffer
    // is collected, so nine restarts read D0 to D7 then D0.
    while (at + 4 <= stream.size() && stream[at] == 0xFF && stream[at + 1] != 0xDA)
        at += 2 + be16(stream, at + 2);
    if (at + 4 > stream.size())
        return markers;
    at += 2 + be16(stream, at + 2);
    for (; at + 1 < stream.size(); ++at)
        if (stream[at] == 0xFF && stream[at + 1] >= 0xD0 && stream[at + 1] <= 0xD7)
            markers.push_back(stream[at + 1]);
    return markers;
}

} // namespace fixtures
