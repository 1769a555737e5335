/*
 * Builds one complete JPEG stream from a TIFF page whose data are JPEG or old-style JPEG, either
 * by reading a strip or interchange block that already holds a whole stream, or by joining strips
 * or tiles with the page's tables. When no ready-made stream exists, get_page_jpeg_stream opens an
 * in-memory TIFF handle and calls t2p_write_page_data, which first checks the total size and then
 * chooses the strip or tile path. The strip path needs t2p_page_data_size to run before
 * t2p_readwrite_pdf_image, because it sets data_size, data_offset and ojpeg_interchange_length in
 * the shared context and the old-style reader consumes them. Every finished buffer leaves through
 * write_to_output, and a bad_alloc anywhere is caught at the public entry points and turned into
 * 0.
 */
#include "pages/jpeg_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "pages/jpeg_strip_join.h"
#include "pages/ojpeg_tags.h"
#include "pages/page_analysis.h"
#include "tiffio/memory_sink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sink's offsets are 32-bit.
const uint64_t stream_limit = std::numeric_limits<uint32_t>::max();

// The page's JPEGTABLES: `present` records that the tag was found even when it holds no data, and
// `count` is 0 whenever `data` is null.
struct JpegTables
{
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    bool present = false;
};

JpegTables jpeg_tables(TIFF* input)
{
    JpegTables tables;
    void* data = nullptr;
    tables.present = TIFFGetField(input, TIFFTAG_JPEGTABLES, &tables.count, &data) != 0;
    tables.data = static_cast<const uint8_t*>(data);
    if (tables.data == nullptr)
        tables.count = 0;
    return tables;
}

// Both fields are reset first, so a page without a profile never keeps the profile of an earlier
// page.
void read_icc_profile(t2p_context* context, TIFF* input)
{
    context->icc_length = 0;
    context->icc_data = nullptr;
    uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(input, TIFFTAG_ICCPROFILE, &length, &data) && data != nullptr) {
        context->icc_length = length;
        context->icc_data = static_cast<const uint8_t*>(data);
    }
}

void put_marker(Bytes& out, uint8_t code)
{
    out.push_back(0xFF);
    out.push_back(code);
}

// Only the last two bytes are checked, so an FF D9 inside entropy data is never mistaken for the
// end.
bool ends_with_eoi(const Bytes& data)
{
    return data.size() >= 2 && data[data.size() - 2] == 0xFF && data.back() == 0xD9;
}

// Bytes of strip or tile `index` that the file holds.
uint64_t strile_available(TIFF* input, uint32_t index)
{
    return t2p_detail::available_bytes(input, TIFFGetStrileOffset(input, index),
                                       TIFFGetStrileByteCount(input, index));
}

// Reads strip or tile `index` as far as the file holds it: through libtiff where it allows
// raw access, else through the handle's own procedures (old-style JPEG).
bool read_strile(TIFF* input, uint32_t index, bool tiled, bool direct, Bytes& out)
{
    out.clear();
    const uint64_t available = strile_available(input, index);
    // A strip the file does not reach, or one too large for the sink's 32-bit offsets, is refused
    // before anything is allocated.
    if (available == 0 || available > stream_limit)
        return false;
    out.resize(static_cast<size_t>(available));
    tmsize_t got = 0;
    // The direct path reads at the strip's offset through the handle's own procedures and bypasses
    // libtiff's raw strip reader.
    if (direct)
        got = static_cast<tmsize_t>(
            t2p_detail::read_at(input, TIFFGetStrileOffset(input, index), out.data(), out.size()));
    else if (tiled)
        got = TIFFReadRawTile(input, index, out.data(), static_cast<tmsize_t>(out.size()));
    else
        got = TIFFReadRawStrip(input, index, out.data(), static_cast<tmsize_t>(out.size()));
    // Fewer bytes than the file held at open: it shrank, and a cut stream is no page.
    if (got <= 0 || static_cast<uint64_t>(got) != available) {
        out.clear();
        return false;
    }
    return true;
}

// Hands `buffer` to the output. A memory sink still at its start takes the buffer over
// instead of copying it, so the stream is held once.
uint64_t write_to_output(TIFF* output, Bytes& buffer)
{
    if (buffer.size() > stream_limit)
        return 0;
    memory_sink* sink = memory_sink_of(output);
    // The buffer is taken over only when the sink is at offset 0 and the buffer is at least as
    // long as the sink's current data, so nothing the sink held survives past the stream; the
    // buffer receives the sink's old contents in exchange.
    if (sink != nullptr && !sink->discard && !sink->fixed && sink->position == 0 &&
        buffer.size() >= sink->data.size()) {
        sink->data.swap(buffer);
        sink->position = static_cast<uint32_t>(sink->data.size());
        return sink->data.size();
    }
    // Otherwise the bytes go through the handle's write procedure, and a short write counts as
    // total failure (0).
    const tmsize_t written = TIFFGetWriteProc(output)(TIFFClientdata(output), buffer.data(),
                                                      static_cast<tmsize_t>(buffer.size()));
    return written == static_cast<tmsize_t>(buffer.size()) ? buffer.size() : 0;
}

// libtiff's directory bookkeeping on the in-memory handle, with every procedure reporting
// success and keeping nothing.
void write_virtual_directory(t2p_context* context, TIFF* output)
{
    memory_sink* sink = memory_sink_of(output);
    // The caller's discard state is restored afterwards, so the directory is dropped without
    // silencing writes that come later.
    const int saved = sink != nullptr ? sink->discard : 0;
    if (sink != nullptr)
        sink->discard = 1;
    if (!TIFFWriteDirectory(output))
        t2p_error(context, "Error writing virtual directory to output PDF %s",
                  TIFFFileName(output));
    if (sink != nullptr)
        sink->discard = saved;
}

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    // The result clamps instead of wrapping: for example, max-1 plus 5 gives max, so a byte-count
    // sum never turns small.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// Reserve for a buffer of `budget` bytes, never more than the file could fill.
void reserve_for(Bytes& buffer, uint64_t budget, TIFF* input)
{
    // Byte counts can claim far more than the file has: with a budget of 10 GB and a 1 MB file,
    // about 1 MB plus 4096 is reserved. This is only a reserve, and the buffer can still grow past
    // it.
    const uint64_t cap =
        std::min(saturating_add(budget, 6), t2p_detail::input_file_size(input) + 4096);
    buffer.reserve(static_cast<size_t>(std::min(cap, stream_limit)));
}

// The number of MCUs in one strip. For example, width 1000 with h=2 gives ceil(1000/16)=63 MCUs
// across, and 16 rows with v=2 gives one MCU row, so the result is 63.
uint64_t ojpeg_restart_interval(t2p_context* context, TIFF* input)
{
    uint16_t h = 1;
    uint16_t v = 1;
    // A missing subsampling tag means 1x1, and the clamps below turn a stored 0 into 1 so the
    // divisions never use 0.
    if (!TIFFGetField(input, TIFFTAG_YCBCRSUBSAMPLING, &h, &v)) {
        h = 1;
        v = 1;
    }
    h = std::max<uint16_t>(h, 1);
    v = std::max<uint16_t>(v, 1);
    uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // The last strip may be shorter, but the interval is taken from the full strip height, capped
    // at the image length; a length of 0 gives 0, which the caller rejects.
    rows_per_strip = std::min(rows_per_strip, context->length);
    return (uint64_t{context->width} + 8u * h - 1) / (8u * h) *
           ((uint64_t{rows_per_strip} + 8u * v - 1) / (8u * v));
}

// Old-style JPEG strips one after another, a restart marker before each strip after the
// first; stops where the file's data end.
bool append_ojpeg_strips(TIFF* input, Bytes& buffer)
{
    // Restart markers cycle RST0 to RST7, so strip 1 is preceded by D0, strip 8 by D7 and strip 9
    // by D0 again.
    const uint32_t strips = TIFFNumberOfStrips(input);
    Bytes strip;
    for (uint32_t i = 0; i < strips; ++i) {
        // A first strip that cannot be read fails the whole stream; a later one ends the stream
        // after the strips already joined.
        if (!read_strile(input, i, false, true, strip))
            return i > 0;
        if (i > 0)
            put_marker(buffer, static_cast<uint8_t>(0xD0 + (i - 1) % 8));
        if (buffer.size() + strip.size() > stream_limit)
            return false;
        buffer.insert(buffer.end(), strip.begin(), strip.end());
        // A strip shorter than its byte count means the file ended inside it, so no later strip
        // can exist.
        if (strip.size() < TIFFGetStrileByteCount(input, i))
            break;
    }
    return true;
}

// There are three cases. With no interchange offset, the stream is the synthesized header plus the
// strips; with a short interchange count, it is the interchange header, a DRI segment and the
// strips; otherwise it is the interchange block copied unchanged.
uint64_t readwrite_ojpeg_image(t2p_context* context, TIFF* input, TIFF* output)
{
    const char* name = context->file_name.c_str();
    Bytes buffer;
    if (context->data_offset == 0) {
        if (context->ojpeg_header.empty()) {
            t2p_error(context, "No support for OJPEG image %s with bad tables", name);
            return 0;
        }
        reserve_for(buffer, context->data_size, input);
        buffer = context->ojpeg_header;
        if (!append_ojpeg_strips(input, buffer)) {
            t2p_error(context, "Can't process JPEG data in input file %s", name);
            return 0;
        }
        if (!ends_with_eoi(buffer))
            put_marker(buffer, 0xD9);
        return write_to_output(output, buffer);
    }
    if (context->ojpeg_interchange_length != 0) {
        const uint64_t wanted = context->ojpeg_interchange_length;
        // The length is cleared once it has been used, so a second call without a fresh
        // t2p_page_data_size takes the plain-copy path.
        context->ojpeg_interchange_length = 0;
        const uint64_t available = t2p_detail::available_bytes(input, context->data_offset, wanted);
        if (available == 0 || available > stream_limit) {
            t2p_error(context, "Can't process JPEG data in input file %s", name);
            return 0;
        }
        reserve_for(buffer, context->data_size, input);
        buffer.resize(static_cast<size_t>(available));
        const bool complete = t2p_detail::read_at(input, context->data_offset, buffer.data(),
                                                  buffer.size()) == buffer.size();
        const uint64_t interval = ojpeg_restart_interval(context, input);
        // A DRI segment stores the interval in 16 bits, so an interval of 0 or one above 0xFFFF
        // cannot be stated and the page is refused.
        if (!complete || interval == 0 || interval > 0xFFFF) {
            t2p_error(context, "Can't process JPEG data in input file %s", name);
            return 0;
        }
        // A DRI segment has a length of 4 and a big-endian interval; an interval of 63 is written
        // as 00 3F.
        const uint8_t dri[] = {0xFF,
                               0xDD,
                               0x00,
                               0x04,
                               static_cast<uint8_t>(interval >> 8),
                               static_cast<uint8_t>(interval)};
        buffer.insert(buffer.end(), dri, dri + sizeof dri);
        if (!append_ojpeg_strips(input, buffer)) {
            t2p_error(context, "Can't process JPEG data in input file %s", name);
            return 0;
        }
        // A stream that stopped short of its end still gets its EOI.
        if (!ends_with_eoi(buffer))
            put_marker(buffer, 0xD9);
        return write_to_output(output, buffer);
    }
    const uint64_t available =
        t2p_detail::available_bytes(input, context->data_offset, context->data_size);
    if (available == 0 || available > stream_limit) {
        t2p_error(context, "Can't process JPEG data in input file %s", name);
        return 0;
    }
    buffer.resize(static_cast<size_t>(available));
    if (t2p_detail::read_at(input, context->data_offset, buffer.data(), buffer.size()) !=
        buffer.size()) {
        t2p_error(context, "Can't process JPEG data in input file %s", name);
        return 0;
    }
    return write_to_output(output, buffer);
}

// The stream starts with JPEGTABLES without its final 2-byte EOI, but only when the tables hold
// more than an SOI and an EOI. Each strip is then joined on by t2p_join_jpeg_strip, and one EOI
// closes the stream.
uint64_t readwrite_jpeg_image(t2p_context* context, TIFF* input, TIFF* output)
{
    const char* name = context->file_name.c_str();
    Bytes buffer;
    reserve_for(buffer, context->data_size, input);
    const JpegTables tables = jpeg_tables(input);
    if (tables.present && tables.count > 4)
        buffer.assign(tables.data, tables.data + tables.count - 2);

    const uint32_t strips = TIFFNumberOfStrips(input);
    jpeg_join_state state;
    state.strip_count = strips;
    Bytes strip;
    for (uint32_t n = 0; n < strips; ++n) {
        const bool present = read_strile(input, n, false, false, strip);
        // A missing first strip is an error; a missing later strip ends the stream with the strips
        // already joined.
        if (!present && n > 0)
            break; // the data end here: the stream ends with them
        if (!present || buffer.size() + strip.size() > stream_limit ||
            !t2p_join_jpeg_strip(strip.data(), strip.size(), buffer, n, context->length, state)) {
            t2p_error(context, "Can't process JPEG data in input file %s", name);
            return 0;
        }
        if (strip.size() < TIFFGetStrileByteCount(input, n))
            break;
    }
    put_marker(buffer, 0xD9);
    return write_to_output(output, buffer);
}

} // namespace

// For JPEG, the budget counts the tables minus their EOI (or 2 when there are none), plus each
// strip less 4 bytes and plus 2. For example, tables of 300 and strips of 1000 and 500 give
// 298+998+498=1794.
int t2p_page_data_size(t2p_context* context, TIFF* input)
{
    const char* name = context->file_name.c_str();
    const uint32_t strips = TIFFNumberOfStrips(input);
    uint64_t* byte_counts = nullptr;
    const bool have_byte_counts = TIFFGetField(input, TIFFTAG_STRIPBYTECOUNTS, &byte_counts) != 0;
    uint64_t budget = 0;
    if (context->compression == COMPRESSION_JPEG) {
        const JpegTables tables = jpeg_tables(input);
        budget = tables.present && tables.count > 4 ? tables.count - 2 : 2;
        if (!have_byte_counts) {
            t2p_error(context, "Input file %s missing field: TIFFTAG_STRIPBYTECOUNTS", name);
            return 0;
        }
        for (uint32_t i = 0; i < strips; ++i) {
            const uint64_t count = TIFFGetStrileByteCount(input, i);
            budget = saturating_add(budget, (count > 4 ? count - 4 : 0) + 2);
        }
        context->data_size = budget;
        return 1;
    }
    // The offset and the interchange length are cleared before use, so values from an earlier page
    // never carry over.
    if (context->compression == COMPRESSION_OJPEG) {
        if (!have_byte_counts) {
            t2p_error(context, "Input file %s missing field: TIFFTAG_STRIPBYTECOUNTS", name);
            return 0;
        }
        uint64_t sum = 0;
        for (uint32_t i = 0; i < strips; ++i)
            sum = saturating_add(sum, TIFFGetStrileByteCount(input, i));
        const uint64_t interchange = t2p_detail::tag_first_value(input, TIFFTAG_JPEGIFOFFSET);
        context->data_offset = 0;
        context->ojpeg_interchange_length = 0;
        if (interchange == 0) {
            // Without an interchange block, the header is synthesized: the budget is the strips, 2
            // bytes per restart marker, and 2048 for the header.
            context->data_size = saturating_add(saturating_add(sum, 2 * uint64_t{strips}), 2048);
            return 1;
        }
        context->data_offset = interchange;
        std::vector<uint64_t> values;
        if (!t2p_detail::tag_values(input, TIFFTAG_JPEGIFBYTECOUNT, values, 1) || values.empty()) {
            t2p_error(context, "Input file %s missing field: TIFFTAG_JPEGIFBYTECOUNT", name);
            return 0;
        }
        const uint64_t length = values[0];
        context->data_size = length;
        // An interchange count shorter than the strips means the block holds only the header. Its
        // length is kept for the reader, and 6 more bytes are budgeted for the DRI segment.
        if (length < sum) {
            context->ojpeg_interchange_length = length;
            context->data_size =
                saturating_add(saturating_add(length, sum), 2 * uint64_t{strips} + 6);
            t2p_warning("Input file %s has short JPEG interchange file byte count", name);
        }
        return 1;
    }
    // Any other compression needs no budget and still counts as success.
    context->data_size = 0;
    return 1;
}

// Only JPEG and old-style JPEG pages produce bytes; any other compression, or a failed allocation,
// gives 0.
uint64_t t2p_readwrite_pdf_image(t2p_context* context, TIFF* input, TIFF* output)
{
    try {
        if (context->compression == COMPRESSION_JPEG)
            return readwrite_jpeg_image(context, input, output);
        if (context->compression == COMPRESSION_OJPEG)
            return readwrite_ojpeg_image(context, input, output);
    } catch (const std::bad_alloc&) {
        t2p_error(context, "Can't allocate %u bytes of memory for t2p_readwrite_pdf_image, %s",
                  static_cast<unsigned>(std::min(context->data_size, stream_limit)),
                  context->file_name.c_str());
    }
    return 0;
}

uint64_t t2p_readwrite_pdf_image_tile(t2p_context* context, TIFF* input, TIFF* output,
                                      uint32_t tile)
{
    const char* name = context->file_name.c_str();
    const t2p_tiles& tiles = context->tiff_tiles[context->current_page];
    try {
        Bytes raw;
        Bytes buffer;
        if (context->compression == COMPRESSION_JPEG) {
            if (!read_strile(input, tile, true, false, raw)) {
                t2p_error(context, "Can't process JPEG data in input file %s", name);
                return 0;
            }
            const JpegTables tables = jpeg_tables(input);
            if (tables.count != 0) {
                if (tables.count < 2 || raw.size() < 2) {
                    t2p_error(context, "Can't process JPEG data in input file %s", name);
                    return 0;
                }
                // Each tile keeps its own EOI, and only its leading SOI is dropped: tables of 200
                // and a tile of 5000 give 198+4998=5196 bytes.
                buffer.reserve(tables.count - 2 + raw.size() - 2);
                buffer.assign(tables.data, tables.data + tables.count - 2);
                buffer.insert(buffer.end(), raw.begin() + 2, raw.end());
            } else {
                buffer.swap(raw);
            }
            return write_to_output(output, buffer);
        }
        if (context->compression == COMPRESSION_OJPEG) {
            // Bytes 7 to 10 of the header are overwritten below, so a header shorter than 11 bytes
            // is refused.
            if (context->ojpeg_header.size() < 11) {
                t2p_error(context, "No support for OJPEG image %s with bad tables", name);
                return 0;
            }
            if (!read_strile(input, tile, true, true, raw)) {
                t2p_error(context, "Can't process JPEG data in input file %s", name);
                return 0;
            }
            buffer = context->ojpeg_header;
            // For edge tiles, the header takes the edge length in bytes 7 and 8 and the edge width
            // in bytes 9 and 10, big-endian. For example, with 4 tiles across and 3 down, tile 9
            // lies in the last row (9/4+1=3) but not in the last column (9%4+1=2).
            if (tiles.tiles_across != 0) {
                if (tile / tiles.tiles_across + 1 == tiles.tiles_down &&
                    tiles.edge_tile_length != 0) {
                    buffer[7] = static_cast<uint8_t>(tiles.edge_tile_length >> 8);
                    buffer[8] = static_cast<uint8_t>(tiles.edge_tile_length);
                }
                if (tile % tiles.tiles_across + 1 == tiles.tiles_across &&
                    tiles.edge_tile_width != 0) {
                    buffer[9] = static_cast<uint8_t>(tiles.edge_tile_width >> 8);
                    buffer[10] = static_cast<uint8_t>(tiles.edge_tile_width);
                }
            }
            buffer.insert(buffer.end(), raw.begin(), raw.end());
            put_marker(buffer, 0xD9);
            return write_to_output(output, buffer);
        }
    } catch (const std::bad_alloc&) {
        t2p_error(context, "Can't allocate %u bytes of memory for t2p_readwrite_pdf_image_tile, %s",
                  static_cast<unsigned>(std::min(context->data_size, stream_limit)), name);
    }
    return 0;
}

uint64_t t2p_write_page_data(t2p_context* context, TIFF* input, TIFF* output)
{
    uint64_t written = 0;
    const t2p_tiles& tiles = context->tiff_tiles[context->current_page];
    // Strips or tiles of a sound file do not overlap: together they hold no more bytes than
    // the file. This caps the stream before anything is read.
    const uint32_t striles = tiles.tile_count != 0 ? tiles.tile_count : TIFFNumberOfStrips(input);
    // The total is checked before any budget is used, and on failure the sink discards everything
    // so no partial stream remains.
    uint64_t total = 0;
    for (uint32_t i = 0; i < striles; ++i)
        total = saturating_add(total, strile_available(input, i));
    if (total > t2p_detail::input_file_size(input)) {
        t2p_error(context, "Can't process JPEG data in input file %s", context->file_name.c_str());
        if (memory_sink* sink = memory_sink_of(output))
            sink->discard = 1;
        return 0;
    }
    if (tiles.tile_count == 0) {
        if (t2p_page_data_size(context, input))
            written = t2p_readwrite_pdf_image(context, input, output);
        if (written != 0)
            write_virtual_directory(context, output);
    } else {
        const JpegTables tables = jpeg_tables(input);
        for (uint32_t tile = 0; tile < tiles.tile_count; ++tile) {
            uint64_t budget = TIFFGetStrileByteCount(input, tile);
            // Old-style tiles get room for a synthesized header, and JPEG tiles get room for the
            // tables less their EOI and the tile's SOI.
            if (context->compression == COMPRESSION_OJPEG)
                budget += 2048;
            else if (context->compression == COMPRESSION_JPEG && tables.count > 4)
                budget += tables.count - 4;
            context->data_size = budget;
            const uint64_t tile_bytes = t2p_readwrite_pdf_image_tile(context, input, output, tile);
            // A page with a tile that cannot be written gives no stream at all.
            if (tile_bytes == 0) {
                written = 0;
                break;
            }
            written += tile_bytes;
            write_virtual_directory(context, output);
        }
    }
    // Discard is set at the end so later writes by the handle, such as those made at close, keep
    // nothing.
    if (memory_sink* sink = memory_sink_of(output))
        sink->discard = 1;
    return written;
}

// There are two shortcuts for a JPEG page without tables: a single strip covering the whole image,
// or an interchange block, is returned as it is. All other JPEG pages, and every old-style page,
// go through the raw pass-through into a memory sink.
int get_page_jpeg_stream(TIFF* input, std::vector<uint8_t>& data, t2p_context* context)
{
    data.clear();
    if (input == nullptr || context == nullptr)
        return 0;
    read_icc_profile(context, input);
    try {
        if (context->compression == COMPRESSION_JPEG) {
            const JpegTables tables = jpeg_tables(input);
            if (!tables.present || (tables.count == 0 && tables.data == nullptr)) {
                uint32_t rows_per_strip = 0;
                uint32_t length = 0;
                TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
                TIFFGetField(input, TIFFTAG_IMAGELENGTH, &length);
                if (TIFFNumberOfStrips(input) == 1 && !TIFFIsTiled(input) &&
                    length <= rows_per_strip) {
                    // The strip is a whole JPEG stream; it ends where the file's data end.
                    if (read_strile(input, 0, false, false, data))
                        return 1;
                    data.clear();
                    return 0;
                }
                const uint64_t offset = t2p_detail::tag_first_value(input, TIFFTAG_JPEGIFOFFSET);
                const uint64_t length_value =
                    t2p_detail::tag_first_value(input, TIFFTAG_JPEGIFBYTECOUNT);
                if (offset != 0 && length_value != 0) {
                    const uint64_t available =
                        t2p_detail::available_bytes(input, offset, length_value);
                    if (available == 0 || available > stream_limit)
                        return 0;
                    data.resize(static_cast<size_t>(available));
                    if (t2p_detail::read_at(input, offset, data.data(), data.size()) !=
                        data.size()) {
                        data.clear();
                        return 0;
                    }
                    return 1;
                }
            }
        } else if (context->compression != COMPRESSION_OJPEG) {
            return 0;
        }

        // Separate planes cannot be joined into one frame.
        if (context->pass_through != T2P_TRANSCODE_RAW ||
            context->planar_config == PLANARCONFIG_SEPARATE ||
            context->current_page >= context->tiff_tiles.size())
            return 0;
        memory_sink sink;
        TIFF* output = memory_sink_open(&sink);
        if (output == nullptr)
            return 0;
        // Seeking to 0 makes the stream start at the sink's first byte, which the size check and
        // the truncation below rely on.
        memory_sink_seek(&sink, 0, SEEK_SET);
        const uint64_t produced = t2p_write_page_data(context, input, output);
        TIFFClose(output);
        if (produced == 0 || produced > sink.data.size())
            return 0;
        // Writes began at offset 0: what lies past them is libtiff's header.
        sink.data.resize(static_cast<size_t>(produced));
        data.swap(sink.data);
        return 1;
    } catch (const std::bad_alloc&) {
        data.clear();
        // Releasing the capacity, not only the contents, returns the memory after a failed
        // allocation.
        data.shrink_to_fit();
        return 0;
    }
}

// The walk skips each segment by its length and crosses entropy data with memchr, skipping stuffed
// zeros and restart markers. It returns true only on reaching an EOI, so a file cut inside its
// scan gives false.
bool jpeg_stream_has_end(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t i = 2;
    while (i + 1 < size) {
        // Scan data and stray bytes between segments: only an 0xFF can begin a marker, and
        // memchr finds the next one far faster than a loop over every byte of the scan.
        if (data[i] != 0xFF) {
            const void* next = std::memchr(data + i, 0xFF, size - i);
            if (next == nullptr)
                return false;
            i = static_cast<size_t>(static_cast<const uint8_t*>(next) - data);
            continue;
        }
        // Fill bytes.
        if (data[i + 1] == 0xFF) {
            ++i;
            continue;
        }
        const uint8_t marker = data[i + 1];
        if (marker == 0xD9)
            return true;
        // A stuffed zero, a restart marker, TEM or SOI: two bytes without a length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        // The two length bytes must lie inside the data; a segment cut before them gives false.
        if (i + 3 >= size)
            return false;
        const size_t length = static_cast<size_t>(data[i + 2]) << 8 | data[i + 3];
        if (length < 2)
            return false;
        i += 2 + length;
        // Past a scan header, entropy data never holds FF D9, so a file that ends in it
        // ends in its EOI: the scan need not be read byte by byte.
        if (marker == 0xDA && i + 2 <= size && data[size - 2] == 0xFF && data[size - 1] == 0xD9)
            return true;
    }
    return false;
}
