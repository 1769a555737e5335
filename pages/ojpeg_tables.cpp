// The JPEG header that an old-style JPEG page's tags describe.
#include <algorithm>
#include <new>

#include "pages/ojpeg_tags.h"
#include "pages/page_analysis.h"

namespace {

// Reserved before the header is built, so an allocation failure shows up at one checked point.
const size_t header_capacity = 2048;
const uint32_t jpeg_proc_baseline = 1;
const uint32_t jpeg_proc_lossless = 14;
// Tag numbers of the lossless parameters, read through the generic tag reader.
const uint32_t tag_lossless_predictors = 517;
const uint32_t tag_point_transforms = 518;

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The table offsets of an old-style table tag (one offset per table).
std::vector<uint64_t> table_offsets(TIFF* input, uint32_t tag, bool& present)
{
    std::vector<uint64_t> offsets;
    // present tells only whether the tag exists; the offsets may still be fewer than the tables
    // needed.
    present = t2p_detail::tag_values(input, tag, offsets, 4);
    return offsets;
}

// Reads one Huffman table (16 counts and their values) at `offset`; empty when the file
// does not hold a sound one.
Bytes read_huffman_table(TIFF* input, uint64_t offset)
{
    // The 16 counts say how many codes of each bit length exist, and their sum is the number of
    // symbol values that follow. Counts summing to 12 give a 28-byte table.
    Bytes table(16);
    if (t2p_detail::read_at(input, offset, table.data(), 16) != 16)
        return {};
    size_t values = 0;
    for (uint8_t count : table)
        values += count;
    // A count sum of zero or more than 256 is not a usable table.
    if (values == 0 || values > 256)
        return {};
    table.resize(16 + values);
    if (t2p_detail::read_at(input, offset + 16, table.data() + 16, values) != values)
        return {};
    return table;
}

void put_huffman_table(Bytes& header, int class_and_id, const Bytes& table)
{
    header.push_back(0xFF);
    header.push_back(0xC4);
    // The DHT length covers the two length bytes, the class/id byte and the table: a 28-byte table
    // gives 31.
    put16(header, static_cast<uint32_t>(table.size()) + 3);
    header.push_back(static_cast<uint8_t>(class_and_id));
    header.insert(header.end(), table.begin(), table.end());
}

// The tables and values an old-style JPEG page's tags name, as read from the file.
struct OjpegTables
{
    // predictor and point_transform are filled only for the lossless process; ac stays empty
    // there.
    bool lossless = false;
    std::vector<Bytes> quantisation;
    std::vector<Bytes> dc;
    std::vector<Bytes> ac;
    uint64_t predictor = 0;
    uint64_t point_transform = 0;
    uint16_t h_sampling = 1;
    uint16_t v_sampling = 1;
    // Huffman tables of each class: one per sample, at most 2 for the baseline process.
    size_t table_count = 0;
};

bool read_process(t2p_context* context, TIFF* input, OjpegTables& tables)
{
    const char* name = context->file_name.c_str();
    std::vector<uint64_t> values;
    if (!t2p_detail::tag_values(input, TIFFTAG_JPEGPROC, values, 1) || values.empty()) {
        t2p_error(context, "Missing JPEGProc field in OJPEG image %s", name);
        return false;
    }
    if (values[0] != jpeg_proc_baseline && values[0] != jpeg_proc_lossless) {
        t2p_error(context, "Bad JPEGProc field in OJPEG image %s", name);
        return false;
    }
    tables.lossless = values[0] == jpeg_proc_lossless;
    const uint16_t samples = context->samples_per_pixel;
    // Three samples give 2 tables for baseline and 3 for lossless.
    tables.table_count = tables.lossless ? samples : std::min<size_t>(samples, 2);
    return true;
}

// The quantisation table tag holds the offsets of 64-byte tables, one per sample.
bool read_quantisation_tables(t2p_context* context, TIFF* input, OjpegTables& tables)
{
    const char* name = context->file_name.c_str();
    bool present = false;
    const std::vector<uint64_t> offsets = table_offsets(input, TIFFTAG_JPEGQTABLES, present);
    if (!present) {
        t2p_error(context, "Missing JPEGQTables field in OJPEG image %s", name);
        return false;
    }
    const uint16_t samples = context->samples_per_pixel;
    // Reading stops at the first offset that cannot supply 64 bytes, and extra offsets are
    // ignored. It fails only if fewer tables than samples were read.
    for (size_t i = 0; i < offsets.size() && tables.quantisation.size() < samples; ++i) {
        Bytes table(64);
        if (t2p_detail::read_at(input, offsets[i], table.data(), 64) != 64)
            break;
        tables.quantisation.push_back(table);
    }
    if (tables.quantisation.size() < samples) {
        t2p_error(context, "Bad JPEGQTables field in OJPEG image %s", name);
        return false;
    }
    return true;
}

// The Huffman tables of one tag; a missing tag is warned about and gives none.
std::vector<Bytes> read_huffman_tables(const t2p_context* context, TIFF* input, uint32_t tag,
                                       const char* missing, size_t table_count)
{
    std::vector<Bytes> tables;
    bool present = false;
    const std::vector<uint64_t> offsets = table_offsets(input, tag, present);
    if (!present) {
        // A missing Huffman tag is only a warning: the header then has no DHT of that class.
        t2p_warning(missing, context->file_name.c_str());
        return tables;
    }
    // Reading stops at the first unreadable or unsound table, so fewer than table_count tables can
    // come back without an error.
    for (size_t i = 0; i < offsets.size() && tables.size() < table_count; ++i) {
        Bytes table = read_huffman_table(input, offsets[i]);
        if (table.empty())
            break;
        tables.push_back(std::move(table));
    }
    return tables;
}

bool read_lossless_parameters(t2p_context* context, TIFF* input, OjpegTables& tables)
{
    const char* name = context->file_name.c_str();
    std::vector<uint64_t> values;
    if (!t2p_detail::tag_values(input, tag_lossless_predictors, values, 1) || values.empty()) {
        t2p_error(context, "Missing JPEGLosslessPredictors field in OJPEG image %s", name);
        return false;
    }
    // Only the first value of each lossless tag is used, for every component.
    tables.predictor = values[0];
    if (!t2p_detail::tag_values(input, tag_point_transforms, values, 1) || values.empty()) {
        t2p_error(context, "Missing JPEGPointTransform field in OJPEG image %s", name);
        return false;
    }
    tables.point_transform = values[0];
    return true;
}

void read_subsampling(TIFF* input, OjpegTables& tables)
{
    // A page without YCbCr subsampling is treated as 1x1.
    if (!TIFFGetField(input, TIFFTAG_YCBCRSUBSAMPLING, &tables.h_sampling, &tables.v_sampling)) {
        tables.h_sampling = 1;
        tables.v_sampling = 1;
    }
    // Sampling factors of a JPEG frame are 1 to 4.
    tables.h_sampling = std::clamp<uint16_t>(tables.h_sampling, 1, 4);
    tables.v_sampling = std::clamp<uint16_t>(tables.v_sampling, 1, 4);
}

bool read_tables(t2p_context* context, TIFF* input, OjpegTables& tables)
{
    // The process must be read first, because the table_count it sets limits how many Huffman
    // tables are read.
    if (!read_process(context, input, tables) || !read_quantisation_tables(context, input, tables))
        return false;
    tables.dc =
        read_huffman_tables(context, input, TIFFTAG_JPEGDCTABLES,
                            "Missing JPEGDCTables field in OJPEG image %s", tables.table_count);
    if (tables.lossless) {
        if (!read_lossless_parameters(context, input, tables))
            return false;
    } else {
        tables.ac =
            read_huffman_tables(context, input, TIFFTAG_JPEGACTABLES,
                                "Missing JPEGACTables field in OJPEG image %s", tables.table_count);
    }
    read_subsampling(input, tables);
    return true;
}

// The frame's height and width: a tile's for a tiled page. False when they do not fit the
// frame header's two bytes.
bool frame_size(const t2p_context* context, uint32_t& height, uint32_t& width)
{
    // A tiled page's frame takes the tile size, because each tile is its own JPEG stream.
    height = context->length;
    width = context->width;
    const t2p_tiles& tiles = context->tiff_tiles[context->current_page];
    if (tiles.tile_count != 0) {
        height = tiles.tile_length;
        width = tiles.tile_width;
    }
    return height <= 0xFFFF && width <= 0xFFFF;
}

void put_frame(Bytes& header, const t2p_context* context, const OjpegTables& tables,
               uint32_t height, uint32_t width)
{
    const uint16_t samples = context->samples_per_pixel;
    header.push_back(0xFF);
    header.push_back(0xD8);
    header.push_back(0xFF);
    header.push_back(tables.lossless ? 0xC3 : 0xC0);
    // The SOF length is 8 plus 3 per component, so 17 for three samples.
    put16(header, 8 + 3u * samples);
    header.push_back(static_cast<uint8_t>(context->bits_per_sample));
    put16(header, height);
    put16(header, width);
    header.push_back(static_cast<uint8_t>(samples));
    for (uint16_t i = 0; i < samples; ++i) {
        header.push_back(static_cast<uint8_t>(i));
        // Only component 0 takes the YCbCr subsampling factors; every other component is 1x1. Each
        // component's id and quantisation selector are both its index.
        header.push_back(i == 0 ? static_cast<uint8_t>(tables.h_sampling << 4 | tables.v_sampling)
                                : 0x11);
        header.push_back(static_cast<uint8_t>(i));
    }
}

void put_tables(Bytes& header, const t2p_context* context, const OjpegTables& tables)
{
    // Each sample gets its own DQT with table id j, of length 67 (2 length bytes, 1 id byte, 64
    // values). read_quantisation_tables guarantees one table per sample.
    for (uint16_t j = 0; j < context->samples_per_pixel; ++j) {
        header.push_back(0xFF);
        header.push_back(0xDB);
        put16(header, 67);
        header.push_back(static_cast<uint8_t>(j));
        header.insert(header.end(), tables.quantisation[j].begin(), tables.quantisation[j].end());
    }
    // DC tables take class/id 0x00 + t and AC tables take 0x10 + t, matching the selectors written
    // by put_scan.
    for (size_t t = 0; t < tables.dc.size(); ++t)
        put_huffman_table(header, static_cast<int>(t), tables.dc[t]);
    for (size_t t = 0; t < tables.ac.size(); ++t)
        put_huffman_table(header, 0x10 + static_cast<int>(t), tables.ac[t]);
}

// Strips become restart intervals of one strip's MCUs each. False when that count does not
// fit its two bytes: the strips cannot be described then.
bool put_restart_interval(Bytes& header, const t2p_context* context, TIFF* input,
                          const OjpegTables& tables)
{
    if (TIFFNumberOfStrips(input) <= 1)
        return true;
    uint32_t rows_per_strip = 0;
    // The rows per strip are capped at the page length, since the tag or its default can exceed
    // it. For example, width 640, 16 rows and 2x2 sampling give 40 times 1, so 40 MCUs.
    TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::min(rows_per_strip, context->length);
    const uint64_t mcu_width = 8u * tables.h_sampling;
    const uint64_t mcu_height = 8u * tables.v_sampling;
    const uint64_t interval = (uint64_t{context->width} + mcu_width - 1) / mcu_width *
                              ((uint64_t{rows_per_strip} + mcu_height - 1) / mcu_height);
    if (interval == 0 || interval > 0xFFFF)
        return false;
    header.push_back(0xFF);
    header.push_back(0xDD);
    put16(header, 4);
    put16(header, static_cast<uint32_t>(interval));
    return true;
}

void put_scan(Bytes& header, const t2p_context* context, const OjpegTables& tables)
{
    const uint16_t samples = context->samples_per_pixel;
    header.push_back(0xFF);
    header.push_back(0xDA);
    // The SOS length is 6 plus 2 per component, so 12 for three samples.
    put16(header, 6 + 2u * samples);
    header.push_back(static_cast<uint8_t>(samples));
    // A table count of 0 is treated as 1, so that the selector below never goes below 0.
    const size_t tables_for_selector = std::max<size_t>(tables.table_count, 1);
    for (uint16_t i = 0; i < samples; ++i) {
        header.push_back(static_cast<uint8_t>(i));
        if (tables.lossless) {
            // In lossless mode each component uses DC table i, with the AC nibble set to 0.
            header.push_back(static_cast<uint8_t>(i << 4));
        } else {
            // For baseline, component 0 uses tables 0 and the others use the last table: with
            // three samples the selectors are 0x00, 0x11 and 0x11.
            const size_t t = std::min<size_t>(i, tables_for_selector - 1);
            header.push_back(static_cast<uint8_t>(t << 4 | t));
        }
    }
    if (tables.lossless) {
        // The three closing bytes are Ss, Se and Ah/Al: predictor, 0 and the point transform for
        // lossless; 0, 63 and 0 for baseline.
        header.push_back(static_cast<uint8_t>(tables.predictor));
        header.push_back(0);
        header.push_back(static_cast<uint8_t>(tables.point_transform & 0x0F));
    } else {
        header.push_back(0);
        header.push_back(63);
        header.push_back(0);
    }
}

} // namespace

// Reads the page's old-style JPEG tags and builds SOI, SOF, DQT, DHT, an optional DRI and SOS in
// context->ojpeg_header. Returns 1 on success, or 0 with the header left empty.
int t2p_process_ojpeg_tables(t2p_context* context, TIFF* input)
{
    // A header built for an earlier page never stands for this one.
    context->ojpeg_header.clear();
    const char* name = context->file_name.c_str();
    OjpegTables tables;
    if (!read_tables(context, input, tables))
        return 0;

    Bytes header;
    try {
        header.reserve(header_capacity);
    } catch (const std::bad_alloc&) {
        // This failure is reported without the context, unlike the other errors here.
        t2p_error_unflagged("Can't allocate %u bytes of memory for t2p_process_ojpeg_tables, %s",
                            static_cast<unsigned>(header_capacity), name);
        return 0;
    }
    uint32_t height = 0;
    uint32_t width = 0;
    if (!frame_size(context, height, width)) {
        t2p_error(context, "No support for OJPEG image %s with bad tables", name);
        return 0;
    }
    put_frame(header, context, tables, height, width);
    put_tables(header, context, tables);
    if (!put_restart_interval(header, context, input, tables)) {
        t2p_error(context, "No support for OJPEG image %s with bad tables", name);
        return 0;
    }
    put_scan(header, context, tables);
    // The header is stored only after every step has succeeded, so any failure above leaves it
    // cleared.
    context->ojpeg_header = std::move(header);
    return 1;
}
