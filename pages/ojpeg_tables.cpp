// The JPEG header that an old-style JPEG page's tags describe.
#include <algorithm>
#include <new>

#include "pages/ojpeg_tags.h"
#include "pages/page_analysis.h"

namespace {

const size_t header_capacity = 2048;
const uint32_t jpeg_proc_baseline = 1;
const uint32_t jpeg_proc_lossless = 14;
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
    present = t2p_detail::tag_values(input, tag, offsets, 4);
    return offsets;
}

// Reads one Huffman table (16 counts and their values) at `offset`; empty when the file
// does not hold a sound one.
Bytes read_huffman_table(TIFF* input, uint64_t offset)
{
    Bytes table(16);
    if (t2p_detail::read_at(input, offset, table.data(), 16) != 16)
        return {};
    size_t values = 0;
    for (uint8_t count : table)
        values += count;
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
    put16(header, static_cast<uint32_t>(table.size()) + 3);
    header.push_back(static_cast<uint8_t>(class_and_id));
    header.insert(header.end(), table.begin(), table.end());
}

}  // namespace

int t2p_process_ojpeg_tables(t2p_context* context, TIFF* input)
{
    // A header built for an earlier page never stands for this one.
    context->ojpeg_header.clear();
    const char* name = context->file_name.c_str();
    const uint16_t samples = context->samples_per_pixel;

    std::vector<uint64_t> values;
    if (!t2p_detail::tag_values(input, TIFFTAG_JPEGPROC, values, 1) || values.empty()) {
        t2p_error(context, "Missing JPEGProc field in OJPEG image %s", name);
        return 0;
    }
    const uint64_t proc = values[0];
    if (proc != jpeg_proc_baseline && proc != jpeg_proc_lossless) {
        t2p_error(context, "Bad JPEGProc field in OJPEG image %s", name);
        return 0;
    }
    const bool lossless = proc == jpeg_proc_lossless;

    // The table tags hold offsets of the tables in the file: 64 bytes per quantisation table.
    bool present = false;
    const std::vector<uint64_t> q_offsets = table_offsets(input, TIFFTAG_JPEGQTABLES, present);
    if (!present) {
        t2p_error(context, "Missing JPEGQTables field in OJPEG image %s", name);
        return 0;
    }
    std::vector<Bytes> q_tables;
    for (size_t i = 0; i < q_offsets.size() && q_tables.size() < samples; ++i) {
        Bytes table(64);
        if (t2p_detail::read_at(input, q_offsets[i], table.data(), 64) != 64)
            break;
        q_tables.push_back(table);
    }
    if (q_tables.size() < samples) {
        t2p_error(context, "Bad JPEGQTables field in OJPEG image %s", name);
        return 0;
    }

    const size_t table_count = lossless ? samples : std::min<size_t>(samples, 2);
    auto read_tables = [&](uint32_t tag, const char* missing) {
        std::vector<Bytes> tables;
        bool tag_present = false;
        const std::vector<uint64_t> offsets = table_offsets(input, tag, tag_present);
        if (!tag_present) {
            t2p_warning(missing, name);
            return tables;
        }
        for (size_t i = 0; i < offsets.size() && tables.size() < table_count; ++i) {
            Bytes table = read_huffman_table(input, offsets[i]);
            if (table.empty())
                break;
            tables.push_back(std::move(table));
        }
        return tables;
    };
    const std::vector<Bytes> dc_tables = read_tables(TIFFTAG_JPEGDCTABLES, "Missing JPEGDCTables field in OJPEG image %s");

    uint64_t predictor = 0;
    uint64_t point_transform = 0;
    std::vector<Bytes> ac_tables;
    if (lossless) {
        if (!t2p_detail::tag_values(input, tag_lossless_predictors, values, 1) || values.empty()) {
            t2p_error(context, "Missing JPEGLosslessPredictors field in OJPEG image %s", name);
            return 0;
        }
        predictor = values[0];
        if (!t2p_detail::tag_values(input, tag_point_transforms, values, 1) || values.empty()) {
            t2p_error(context, "Missing JPEGPointTransform field in OJPEG image %s", name);
            return 0;
        }
        point_transform = values[0];
    } else {
        ac_tables = read_tables(TIFFTAG_JPEGACTABLES, "Missing JPEGACTables field in OJPEG image %s");
    }

    uint16_t h_sampling = 1;
    uint16_t v_sampling = 1;
    if (!TIFFGetField(input, TIFFTAG_YCBCRSUBSAMPLING, &h_sampling, &v_sampling)) {
        h_sampling = 1;
        v_sampling = 1;
    }
    // Sampling factors of a JPEG frame are 1 to 4.
    h_sampling = std::clamp<uint16_t>(h_sampling, 1, 4);
    v_sampling = std::clamp<uint16_t>(v_sampling, 1, 4);

    Bytes header;
    try {
        header.reserve(header_capacity);
    } catch (const std::bad_alloc&) {
        t2p_error_unflagged("Can't allocate %u bytes of memory for t2p_process_ojpeg_tables, %s",
                            static_cast<unsigned>(header_capacity), name);
        return 0;
    }

    uint32_t height = context->length;
    uint32_t width = context->width;
    const t2p_tiles& tiles = context->tiff_tiles[context->current_page];
    if (tiles.tile_count != 0) {
        height = tiles.tile_length;
        width = tiles.tile_width;
    }
    if (height > 0xFFFF || width > 0xFFFF) {
        t2p_error(context, "No support for OJPEG image %s with bad tables", name);
        return 0;
    }

    header.push_back(0xFF);
    header.push_back(0xD8);
    header.push_back(0xFF);
    header.push_back(lossless ? 0xC3 : 0xC0);
    put16(header, 8 + 3u * samples);
    header.push_back(static_cast<uint8_t>(context->bits_per_sample));
    put16(header, height);
    put16(header, width);
    header.push_back(static_cast<uint8_t>(samples));
    for (uint16_t i = 0; i < samples; ++i) {
        header.push_back(static_cast<uint8_t>(i));
        header.push_back(i == 0 ? static_cast<uint8_t>(h_sampling << 4 | v_sampling) : 0x11);
        header.push_back(static_cast<uint8_t>(i));
    }
    for (uint16_t j = 0; j < samples; ++j) {
        header.push_back(0xFF);
        header.push_back(0xDB);
        put16(header, 67);
        header.push_back(static_cast<uint8_t>(j));
        header.insert(header.end(), q_tables[j].begin(), q_tables[j].end());
    }
    for (size_t t = 0; t < dc_tables.size(); ++t)
        put_huffman_table(header, static_cast<int>(t), dc_tables[t]);
    for (size_t t = 0; t < ac_tables.size(); ++t)
        put_huffman_table(header, 0x10 + static_cast<int>(t), ac_tables[t]);

    if (TIFFNumberOfStrips(input) > 1) {
        uint32_t rows_per_strip = 0;
        TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        rows_per_strip = std::min(rows_per_strip, context->length);
        const uint64_t interval = (uint64_t{context->width} + 8u * h_sampling - 1) / (8u * h_sampling) *
                                  ((uint64_t{rows_per_strip} + 8u * v_sampling - 1) / (8u * v_sampling));
        // A restart interval that does not fit its two bytes cannot describe the strips.
        if (interval == 0 || interval > 0xFFFF) {
            t2p_error(context, "No support for OJPEG image %s with bad tables", name);
            return 0;
        }
        header.push_back(0xFF);
        header.push_back(0xDD);
        put16(header, 4);
        put16(header, static_cast<uint32_t>(interval));
    }

    header.push_back(0xFF);
    header.push_back(0xDA);
    put16(header, 6 + 2u * samples);
    header.push_back(static_cast<uint8_t>(samples));
    const size_t tables_for_selector = std::max<size_t>(table_count, 1);
    for (uint16_t i = 0; i < samples; ++i) {
        header.push_back(static_cast<uint8_t>(i));
        if (lossless) {
            header.push_back(static_cast<uint8_t>(i << 4));
        } else {
            const size_t t = std::min<size_t>(i, tables_for_selector - 1);
            header.push_back(static_cast<uint8_t>(t << 4 | t));
        }
    }
    if (lossless) {
        header.push_back(static_cast<uint8_t>(predictor));
        header.push_back(0);
        header.push_back(static_cast<uint8_t>(point_transform & 0x0F));
    } else {
        header.push_back(0);
        header.push_back(63);
        header.push_back(0);
    }
    context->ojpeg_header = std::move(header);
    return 1;
}
