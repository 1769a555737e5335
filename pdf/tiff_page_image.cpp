// TIFF pages as PDF images: strips passed through where a PDF filter reads them as one
// stream, else decoded through libtiff and compressed again without loss.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pages/jpeg_stream.h"
#include "pages/page_analysis.h"
#include "pdf/page_images.h"
#include "tiffio/memory_sink.h"
#include "tiffio/tiff_open.h"

namespace {

// TIFF Compression tag values, compared against the tag read in tiff_page_image and held in
// Layout::compression.
constexpr uint16_t compression_none = 1;
constexpr uint16_t compression_g4 = 4;
constexpr uint16_t compression_lzw = 5;
constexpr uint16_t compression_old_jpeg = 6;
constexpr uint16_t compression_jpeg = 7;
constexpr uint16_t compression_deflate = 8;
constexpr uint16_t compression_adobe_deflate = 32946;
constexpr uint16_t compression_packbits = 32773;

// TIFF Photometric tag values; read_layout maps each accepted one to a PDF colour model and a
// count of colour channels.
constexpr uint16_t photometric_min_is_white = 0;
constexpr uint16_t photometric_min_is_black = 1;
constexpr uint16_t photometric_rgb = 2;
constexpr uint16_t photometric_palette = 3;
constexpr uint16_t photometric_separated = 5;
constexpr uint16_t photometric_ycbcr = 6;

// No single strip, tile or bilevel page buffer beyond this is allocated.
constexpr uint64_t max_buffer_bytes = uint64_t{1} << 30;

// The page's tags as read_layout fills them, shared read-only by pass_through, read_rows and
// decode_page; the defaults stand only until read_layout overwrites them.
struct Layout
{
    uint16_t compression = compression_none;
    uint16_t photometric = photometric_min_is_black;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t fill_order = FILLORDER_MSB2LSB;
    uint16_t predictor = 1;
    uint16_t sample_format = SAMPLEFORMAT_UINT;
    uint32_t width = 0;
    uint32_t height = 0;
    int colour_channels = 1;
    bool alpha = false;
    bool premultiplied = false;
    bool tiled = false;
    bool big_endian = false;

    // Bytes of one decoded row, samples interleaved.
    uint64_t row_bytes() const { return (uint64_t{width} * samples * bits + 7) / 8; }
    // Bytes of one row of one plane.
    uint64_t plane_row_bytes() const
    {
        // With separate planes a plane row holds one sample per pixel: width 100 at 8 bits with 3
        // samples gives 100 bytes per plane row but 300 per interleaved row; at 1 bit, width 10
        // gives (10+7)/8 = 2 bytes.
        return planar == PLANARCONFIG_SEPARATE ? (uint64_t{width} * bits + 7) / 8 : row_bytes();
    }
    // Contiguous data count as one plane whatever the number of samples.
    int planes() const { return planar == PLANARCONFIG_SEPARATE ? samples : 1; }
};

// Stores 1 in a 16-bit value and looks at its first byte in memory; decode_page uses the answer to
// turn 16-bit samples big-endian.
bool host_is_little_endian()
{
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Reads the tags that decide how the page goes into the PDF; false for a page PDF cannot
// show as it is (colour model, sample format).
bool read_layout(TIFF* input, Layout& layout, PdfImage& image)
{
    layout.tiled = TIFFIsTiled(input) != 0;
    layout.big_endian = TIFFIsBigEndian(input) != 0;
    // TIFFGetFieldDefaulted leaves the TIFF default in place of an absent tag, so each field holds
    // a usable value after these calls.
    TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(input, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(input, TIFFTAG_FILLORDER, &layout.fill_order);
    TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLEFORMAT, &layout.sample_format);
    // The predictor is read only for the codecs that use it; elsewhere it stays 1, so pass_through
    // never sees a predictor it would have to pass on.
    if (layout.compression == compression_lzw || layout.compression == compression_deflate ||
        layout.compression == compression_adobe_deflate)
        TIFFGetFieldDefaulted(input, TIFFTAG_PREDICTOR, &layout.predictor);
    if (layout.width == 0 || layout.height == 0 || layout.samples == 0)
        return false;
    // Only these depths are accepted; at 8 bits and above the later code works in whole samples of
    // bits / 8 bytes.
    if (layout.bits != 1 && layout.bits != 2 && layout.bits != 4 && layout.bits != 8 &&
        layout.bits != 16)
        return false;
    if (layout.sample_format != SAMPLEFORMAT_UINT)
        return false;

    switch (layout.photometric) {
    case photometric_min_is_white:
    case photometric_min_is_black:
        image.colours = PdfColours::Gray;
        // Both gray models become Gray; only MinIsWhite sets inverted, since its 0 samples are
        // white.
        image.inverted = layout.photometric == photometric_min_is_white;
        layout.colour_channels = 1;
        break;
    case photometric_rgb:
        image.colours = PdfColours::Rgb;
        layout.colour_channels = 3;
        break;
    case photometric_palette: {
        // A palette of 16-bit indices is refused.
        if (layout.bits > 8)
            return false;
        uint16_t* red = nullptr;
        uint16_t* green = nullptr;
        uint16_t* blue = nullptr;
        if (!TIFFGetField(input, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return false;
        image.colours = PdfColours::Indexed;
        // 2^bits entries, three bytes each: 4 bits gives 16 entries and 48 palette bytes; each
        // 16-bit colormap value keeps its high byte, so 65535 becomes 255.
        const size_t entries = size_t{1} << layout.bits;
        for (size_t i = 0; i < entries; ++i) {
            image.palette.push_back(static_cast<uint8_t>(red[i] >> 8));
            image.palette.push_back(static_cast<uint8_t>(green[i] >> 8));
            image.palette.push_back(static_cast<uint8_t>(blue[i] >> 8));
        }
        layout.colour_channels = 1;
        break;
    }
    case photometric_separated: {
        // Separated pages are taken only with the CMYK ink set.
        uint16_t ink_set = INKSET_CMYK;
        TIFFGetFieldDefaulted(input, TIFFTAG_INKSET, &ink_set);
        if (ink_set != INKSET_CMYK)
            return false;
        image.colours = PdfColours::Cmyk;
        layout.colour_channels = 4;
        break;
    }
    case photometric_ycbcr:
        // Only JPEG data are read as RGB (the codec converts); other YCbCr pages are refused.
        if (layout.compression != compression_jpeg || layout.bits != 8)
            return false;
        // Makes libtiff's JPEG codec hand out RGB rows, so the page is then read as plain RGB.
        if (!TIFFSetField(input, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return false;
        image.colours = PdfColours::Rgb;
        layout.colour_channels = 3;
        break;
    default:
        return false;
    }
    // A page with fewer samples than its colour model needs is refused.
    if (layout.samples < layout.colour_channels)
        return false;
    // Only the first extra sample is looked at: associated alpha is also marked premultiplied, any
    // other kind leaves alpha false.
    if (layout.samples > layout.colour_channels) {
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        if (TIFFGetField(input, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds) {
            layout.alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
            layout.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        }
        // Samples beyond colour and alpha need whole bytes to be taken apart.
        if (layout.bits < 8)
            return false;
    }
    // Every later size is a row times a count of rows: a row within the cap keeps them in
    // 64 bits.
    if (layout.row_bytes() > max_buffer_bytes)
        return false;
    // The mask uses the same depth as the colour samples, since decode_page cuts alpha from the
    // same rows.
    image.width = layout.width;
    image.height = layout.height;
    image.bits = layout.bits;
    image.mask_bits = layout.bits;
    image.mask_premultiplied = layout.premultiplied;
    return true;
}

// Bytes a PackBits strip decodes to, or -1 when it holds the code 128: a no-op in TIFF but
// the end of data to PDF's RunLengthDecode.
int64_t packbits_length(const std::vector<uint8_t>& data)
{
    // Walks the PackBits codes: 0 to 127 copy code + 1 literal bytes, 129 to 255 repeat the next
    // byte 257 - code times; so [2, a, b, c] gives 3 bytes and [254, x] gives 3 bytes.
    int64_t produced = 0;
    size_t at = 0;
    while (at < data.size()) {
        const uint8_t code = data[at++];
        if (code < 128) {
            const size_t literal = size_t{code} + 1;
            // A literal run cut short by the end of the strip.
            if (literal > data.size() - at)
                return -1;
            at += literal;
            produced += static_cast<int64_t>(literal);
        } else if (code > 128) {
            // A repeat code with no byte after it.
            if (at >= data.size())
                return -1;
            ++at;
            produced += 257 - code;
        } else {
            return -1;
        }
    }
    return produced;
}

// The strips as they stand, when a PDF filter reads them as one stream; false (nothing
// appended) when they must be decoded instead.
bool pass_through(TIFF* input, const Layout& layout, SpillFile& spill, PdfImage& image)
{
    // Pass-through needs untiled, MSB-first data with no extra samples, since the PDF stream
    // carries only colour samples in that order.
    if (layout.tiled || layout.fill_order != FILLORDER_MSB2LSB ||
        layout.samples != layout.colour_channels)
        return false;
    if (layout.planar != PLANARCONFIG_CONTIG && layout.samples != 1)
        return false;
    // PDF reads 16-bit samples big-endian.
    if (layout.bits == 16 && !layout.big_endian)
        return false;
    // page_data_inside_file is also required before raw strips are read.
    const uint32_t strips = TIFFNumberOfStrips(input);
    if (strips == 0 || !page_data_inside_file(input))
        return false;
    // An absent RowsPerStrip means one strip; the count must equal ceil(height / rows): height
    // 1000 at 64 rows gives 16 strips, else the strips cannot be read as rows in order.
    uint32_t rows_per_strip = layout.height;
    TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, layout.height);
    if ((uint64_t{layout.height} + rows_per_strip - 1) / rows_per_strip != strips)
        return false;

    switch (layout.compression) {
    case compression_g4:
        // G4 goes through only as a single bilevel gray strip.
        if (strips != 1 || layout.bits != 1 || layout.samples != 1 ||
            image.colours != PdfColours::Gray)
            return false;
        image.filter = "/CCITTFaxDecode";
        // A negative K is pure two-dimensional coding (Group 4) to CCITTFaxDecode.
        image.ccitt_k = -1;
        // CCITT white runs are 0 bits: a BlackIsZero page has them black.
        image.black_is_1 = layout.photometric == photometric_min_is_black;
        image.inverted = false;
        break;
    case compression_lzw:
    case compression_deflate:
    case compression_adobe_deflate:
        // Several strips would be several compressed streams, so only a single strip goes through.
        if (strips != 1)
            return false;
        // TIFF's horizontal predictor 2 is passed on only at 8 bits; any other predictor means
        // decoding.
        if (layout.predictor == 2) {
            if (layout.bits != 8)
                return false;
            image.predictor = 2;
        } else if (layout.predictor != 1) {
            return false;
        }
        image.filter = layout.compression == compression_lzw ? "/LZWDecode" : "/FlateDecode";
        break;
    // PackBits strips are passed through whatever their count; each is checked below to decode to
    // exactly its rows.
    case compression_packbits:
        image.filter = "/RunLengthDecode";
        break;
    case compression_none:
        break;
    default:
        return false;
    }

    // Each strip goes to the spill file once checked; a strip found unfit later leaves
    // unused bytes there, and the page is decoded instead.
    const uint64_t row_bytes = layout.row_bytes();
    // The extent starts at the spill file's current end and grows with each appended strip, so the
    // strips lie back to back in it.
    image.data.offset = spill.size();
    image.data.length = 0;
    std::vector<uint8_t> data;
    for (uint32_t strip = 0; strip < strips; ++strip) {
        // A strip of zero bytes or beyond the cap is not read.
        const uint64_t bytes = TIFFGetStrileByteCount(input, strip);
        if (bytes == 0 || bytes > max_buffer_bytes)
            return false;
        // The last strip may be short: height 1000 at 64 rows leaves 1000 - 960 = 40 rows for
        // strip 15.
        const uint32_t rows = std::min(rows_per_strip, layout.height - strip * rows_per_strip);
        const uint64_t needed = row_bytes * rows;
        data.resize(bytes);
        if (TIFFReadRawStrip(input, strip, data.data(), static_cast<tmsize_t>(bytes)) !=
            static_cast<tmsize_t>(bytes))
            return false;
        // Uncompressed strips are cut to exactly their rows, so padding never lands between strips
        // in the joined stream.
        if (layout.compression == compression_none) {
            if (bytes < needed)
                return false;
            data.resize(needed);
        } else if (layout.compression == compression_packbits) {
            // Each PackBits strip must decode to exactly its rows, so the joined runs give the
            // whole page with no extra bytes.
            if (packbits_length(data) != static_cast<int64_t>(needed))
                return false;
        } else if (layout.compression == compression_lzw) {
            // The old LZW bit order starts otherwise; only the current one is PDF's.
            if (data[0] != 0x80)
                return false;
        }
        // A failed append leaves spill.error() set, which tiff_page_image checks before trying to
        // decode.
        if (!spill.append(data.data(), data.size()))
            return false;
        image.data.length += data.size();
    }
    return true;
}

// Reads the page row by row through libtiff's decoders, samples interleaved.
template <typename RowSink> bool read_rows(TIFF* input, const Layout& layout, RowSink&& sink)
{
    // Calls sink once per row, top to bottom, with row_bytes of interleaved samples, and stops
    // with false when a read fails or sink returns false; interleaving planes copies whole
    // samples, which decode_page ensures by refusing several planes below 8 bits.
    const int planes = layout.planes();
    const uint64_t plane_row = layout.plane_row_bytes();
    const uint64_t row_bytes = layout.row_bytes();
    const size_t sample_bytes = layout.bits / 8;
    std::vector<uint8_t> row(row_bytes);
    if (layout.tiled) {
        uint32_t tile_width = 0;
        uint32_t tile_length = 0;
        TIFFGetField(input, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(input, TIFFTAG_TILELENGTH, &tile_length);
        const uint64_t tile_size = TIFFTileSize64(input);
        const uint64_t tile_row = TIFFTileRowSize64(input);
        // The checks keep each tile row copy inside the tile buffer and the band of all planes
        // under the cap.
        if (tile_width == 0 || tile_length == 0 || tile_size == 0 || tile_row == 0 ||
            tile_size > max_buffer_bytes || tile_row * tile_length > tile_size ||
            plane_row * tile_length > max_buffer_bytes / static_cast<uint64_t>(planes))
            return false;
        std::vector<uint8_t> tile(tile_size);
        // One band holds tile_length rows of each plane, the planes one after another.
        std::vector<uint8_t> band(plane_row * tile_length * planes);
        const uint64_t samples_in_plane =
            layout.planar == PLANARCONFIG_SEPARATE ? 1 : layout.samples;
        // The image is read one row of tiles at a time; the bottom band may have fewer rows than a
        // tile.
        for (uint32_t y = 0; y < layout.height; y += tile_length) {
            const uint32_t rows = std::min(tile_length, layout.height - y);
            for (int plane = 0; plane < planes; ++plane) {
                uint8_t* plane_band = band.data() + plane_row * tile_length * plane;
                for (uint32_t x = 0; x < layout.width; x += tile_width) {
                    // Index of the tile holding pixel (x, y) of this plane.
                    const uint32_t index =
                        TIFFComputeTile(input, x, y, 0, static_cast<uint16_t>(plane));
                    if (TIFFReadEncodedTile(input, index, tile.data(),
                                            static_cast<tmsize_t>(tile_size)) < 0)
                        return false;
                    // Tile widths are multiples of 16, so every tile starts on a byte.
                    const uint64_t start = uint64_t{x} * samples_in_plane * layout.bits / 8;
                    // A tile starting past the row's bytes adds nothing to it.
                    if (start >= plane_row)
                        continue;
                    // The right-hand tile is cut at the row's end: with a 300-byte row and
                    // 128-byte tile rows, the tile at 256 gives 44 bytes.
                    const uint64_t count = std::min(tile_row, plane_row - start);
                    for (uint32_t r = 0; r < rows; ++r)
                        std::memcpy(plane_band + plane_row * r + start, tile.data() + tile_row * r,
                                    count);
                }
            }
            // A single plane's band rows are already interleaved and go to the sink as they stand.
            for (uint32_t r = 0; r < rows; ++r) {
                if (planes == 1) {
                    if (!sink(band.data() + plane_row * r))
                        return false;
                    continue;
                }
                // Sample p of pixel x goes to (x * planes + p) * sample_bytes: in 8-bit RGB the
                // green of pixel 2 lands at byte 7.
                for (int plane = 0; plane < planes; ++plane) {
                    const uint8_t* in =
                        band.data() + plane_row * tile_length * plane + plane_row * r;
                    for (uint32_t x = 0; x < layout.width; ++x)
                        std::memcpy(&row[(size_t{x} * planes + plane) * sample_bytes],
                                    in + x * sample_bytes, sample_bytes);
                }
                if (!sink(row.data()))
                    return false;
            }
        }
        return true;
    }
    // Strips, unlike tiles, carry whole rows; RowsPerStrip is clamped as in pass_through.
    uint32_t rows_per_strip = layout.height;
    TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, layout.height);
    // Ceiling division that cannot overflow: height 1000 at 64 rows gives 999 / 64 + 1 = 16.
    const uint32_t strips_per_plane = (layout.height - 1) / rows_per_strip + 1;
    // Separate planes store all strips of one plane before the next, strip s of plane p at index s
    // + strips_per_plane * p, so the file must have that many strips.
    if (uint64_t{strips_per_plane} * planes > TIFFNumberOfStrips(input))
        return false;
    const uint64_t strip_bytes = plane_row * rows_per_strip;
    if (strip_bytes > max_buffer_bytes / static_cast<uint64_t>(planes))
        return false;
    // One strip buffer per plane, side by side, capped like the tiled band.
    std::vector<uint8_t> strips(strip_bytes * planes);
    for (uint32_t strip = 0; strip < strips_per_plane; ++strip) {
        const uint32_t rows = std::min(rows_per_strip, layout.height - strip * rows_per_strip);
        for (int plane = 0; plane < planes; ++plane) {
            // Each plane's strip of the same rows is read into its own slot before the rows are
            // put together.
            const tmsize_t got = TIFFReadEncodedStrip(
                input, strip + strips_per_plane * static_cast<uint32_t>(plane),
                strips.data() + strip_bytes * plane, static_cast<tmsize_t>(strip_bytes));
            // Rows a strip does not deliver are never made up.
            if (got < 0 || static_cast<uint64_t>(got) < plane_row * rows)
                return false;
        }
        // Rows come out as in the tiled branch: one plane straight from the buffer, several
        // interleaved into row.
        for (uint32_t r = 0; r < rows; ++r) {
            if (planes == 1) {
                if (!sink(strips.data() + plane_row * r))
                    return false;
                continue;
            }
            for (int plane = 0; plane < planes; ++plane) {
                const uint8_t* in = strips.data() + strip_bytes * plane + plane_row * r;
                for (uint32_t x = 0; x < layout.width; ++x)
                    std::memcpy(&row[(size_t{x} * planes + plane) * sample_bytes],
                                in + x * sample_bytes, sample_bytes);
            }
            if (!sink(row.data()))
                return false;
        }
    }
    return true;
}

// A bilevel bitmap as one G4 stream, encoded by libtiff into memory.
bool encode_g4(const std::vector<uint8_t>& bitmap, const Layout& layout, std::vector<uint8_t>& out)
{
    // Writes the bitmap as a one-strip G4 TIFF into a memory sink, then copies out only that
    // strip's bytes, found from its offset and byte count, which is the bare G4 stream PDF reads.
    memory_sink sink;
    TIFF* output = memory_sink_open(&sink);
    if (output == nullptr)
        return false;
    // The page's photometric is kept, so the coded bits keep the meaning that black_is_1 describes
    // to the reader.
    bool ok = TIFFSetField(output, TIFFTAG_IMAGEWIDTH, layout.width) &&
              TIFFSetField(output, TIFFTAG_IMAGELENGTH, layout.height) &&
              TIFFSetField(output, TIFFTAG_BITSPERSAMPLE, 1) &&
              TIFFSetField(output, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(output, TIFFTAG_PHOTOMETRIC, layout.photometric) &&
              TIFFSetField(output, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
              TIFFSetField(output, TIFFTAG_ROWSPERSTRIP, layout.height) &&
              TIFFWriteEncodedStrip(output, 0, const_cast<uint8_t*>(bitmap.data()),
                                    static_cast<tmsize_t>(bitmap.size())) >= 0 &&
              TIFFFlushData(output);
    if (ok) {
        const uint64_t offset = TIFFGetStrileOffset(output, 0);
        const uint64_t bytes = TIFFGetStrileByteCount(output, 0);
        // The strip must lie wholly inside the sink's bytes before it is copied.
        ok = bytes != 0 && offset <= sink.data.size() && bytes <= sink.data.size() - offset;
        if (ok)
            out.assign(sink.data.begin() + static_cast<ptrdiff_t>(offset),
                       sink.data.begin() + static_cast<ptrdiff_t>(offset + bytes));
    }
    sink.discard = 1;
    TIFFClose(output);
    return ok;
}

// Decodes the page and compresses it again: bilevel gray goes to G4 through a bitmap held in
// memory, everything else to Flate, with colour rows written straight to the spill file and alpha
// gathered in memory to follow it.
bool decode_page(TIFF* input, const Layout& layout, SpillFile& spill, PdfImage& image)
{
    // A codec libtiff was built without cannot decode the page.
    if (!TIFFIsCODECConfigured(layout.compression))
        return false;
    // Interleaving planes and splitting alpha both move whole bytes, so sub-byte depths are
    // refused for them.
    if (layout.planes() > 1 && layout.bits < 8)
        return false;
    if (layout.alpha && layout.bits < 8)
        return false;
    const uint64_t row_bytes = layout.row_bytes();

    // Bilevel pages become G4: far smaller than Flate for scanned text.
    if (layout.bits == 1 && layout.samples == 1 && image.colours == PdfColours::Gray) {
        // The whole bitmap is held for encode_g4, so it is capped like any single buffer.
        if (row_bytes * layout.height > max_buffer_bytes)
            return false;
        std::vector<uint8_t> bitmap;
        bitmap.reserve(row_bytes * layout.height);
        if (!read_rows(input, layout, [&](const uint8_t* row) {
                bitmap.insert(bitmap.end(), row, row + row_bytes);
                return true;
            }))
            return false;
        std::vector<uint8_t> g4;
        if (!encode_g4(bitmap, layout, g4))
            return false;
        image.filter = "/CCITTFaxDecode";
        image.ccitt_k = -1;
        image.black_is_1 = layout.photometric == photometric_min_is_black;
        image.inverted = false;
        image.data.offset = spill.size();
        image.data.length = g4.size();
        return spill.append(g4.data(), g4.size());
    }

    // Colour and mask cannot be compressed into the spill file at once, as each needs one unbroken
    // extent, so the mask writer has no spill file and keeps its output in memory.
    image.filter = "/FlateDecode";
    FlateWriter colour(&spill);
    FlateWriter mask(nullptr);
    const size_t sample_bytes = layout.bits / 8;
    // libtiff hands out 16-bit samples in host order and PDF reads them big-endian, so a
    // little-endian host swaps each pair.
    const bool swap = layout.bits == 16 && host_is_little_endian();
    const bool split = layout.samples != layout.colour_channels;
    // Colour bytes per row without extra samples: width 10 in 8-bit RGB gives 30, a 1-bit gray row
    // of 10 gives 2.
    const size_t colour_row = (size_t{layout.width} * layout.colour_channels * layout.bits + 7) / 8;
    std::vector<uint8_t> out(colour_row);
    std::vector<uint8_t> alpha(layout.alpha ? size_t{layout.width} * sample_bytes : 0);
    const bool read = read_rows(input, layout, [&](const uint8_t* row) {
        // With no extra samples and no swap the decoded row is already the colour row.
        if (!split && !swap)
            return colour.write(row, colour_row);
        // Each pixel's colour samples are copied out and the first extra sample kept as alpha;
        // later extra samples are dropped: in 8-bit RGBA the pixel is 4 bytes, 3 of them colour.
        const size_t pixel = sample_bytes * layout.samples;
        const size_t colour_bytes = sample_bytes * layout.colour_channels;
        for (size_t x = 0; x < layout.width; ++x) {
            std::memcpy(&out[x * colour_bytes], row + x * pixel, colour_bytes);
            if (layout.alpha)
                std::memcpy(&alpha[x * sample_bytes], row + x * pixel + colour_bytes, sample_bytes);
        }
        if (swap) {
            // Swaps the two bytes of each 16-bit sample in place.
            for (size_t i = 0; i + 1 < out.size(); i += 2)
                std::swap(out[i], out[i + 1]);
            for (size_t i = 0; i + 1 < alpha.size(); i += 2)
                std::swap(alpha[i], alpha[i + 1]);
        }
        return colour.write(out.data(), out.size()) &&
               (!layout.alpha || mask.write(alpha.data(), alpha.size()));
    });
    // Finishing the colour stream records its extent in the spill file as image.data.
    if (!read || !colour.finish(image.data))
        return false;
    if (layout.alpha) {
        SpillExtent ignored;
        if (!mask.finish(ignored))
            return false;
        // The mask is appended only after the colour stream has ended, so it lands just after the
        // colour extent.
        image.mask.offset = spill.size();
        image.mask.length = mask.memory().size();
        return spill.append(mask.memory().data(), mask.memory().size());
    }
    return true;
}

// Pixels per inch of the page, 0 when it states none usable.
void read_resolution(TIFF* input, PdfImage& image)
{
    // Missing, non-finite or below-1 values, or a unit of none, leave image.xres and image.yres as
    // they were.
    float x = 0;
    float y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(input, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(input, TIFFTAG_XRESOLUTION, &x) ||
        !TIFFGetField(input, TIFFTAG_YRESOLUTION, &y) || !std::isfinite(x) || !std::isfinite(y) ||
        x < 1 || y < 1 || unit == RESUNIT_NONE)
        return;
    // Centimetre values become inches: 118.11 per centimetre gives about 300 per inch.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    image.xres = x * scale;
    image.yres = y * scale;
}

} // namespace

// Returns 1 when the page's image data were appended to the spill file and image filled, else 0;
// tries the page's JPEG stream first, then passing the strips through, then decoding.
int tiff_page_image(TIFF* input, t2p_context* context, SpillFile& spill, PdfImage& image)
{
    // A page that is not selected gives 0 with nothing written.
    if (input == nullptr || context == nullptr || !context->page_selected)
        return 0;
    // The tags are read here, not taken from the analysis: it stops at the first thing it
    // does not support (16-bit samples, say) and leaves the rest of its fields unset.
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = 0;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(input, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(input, TIFFTAG_PHOTOMETRIC, &photometric))
        return 0;
    TIFFGetFieldDefaulted(input, TIFFTAG_ORIENTATION, &orientation);
    read_resolution(input, image);
    // An orientation outside the eight TIFF values is treated as 1.
    image.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;

    // JPEG pages that a JPEG reader shows as the page does go in as their stream.
    const bool jpeg = compression == compression_jpeg || compression == compression_old_jpeg;
    // Only strip JPEG data in gray or YCbCr are tried as a stream.
    if (jpeg && !TIFFIsTiled(input) &&
        (photometric == photometric_min_is_black || photometric == photometric_ycbcr)) {
        std::vector<uint8_t> stream;
        if (get_page_jpeg_stream(input, stream, context) && !stream.empty()) {
            // A copy is filled so that a failed stream leaves image as it was for the paths below.
            PdfImage from_stream = image;
            if (context->icc_data != nullptr && context->icc_length != 0)
                from_stream.icc.assign(context->icc_data, context->icc_data + context->icc_length);
            if (jpeg_stream_image(stream.data(), stream.size(), spill, from_stream)) {
                // The page's resolution rules over the stream's.
                if (image.xres > 0) {
                    from_stream.xres = image.xres;
                    from_stream.yres = image.yres;
                }
                image = std::move(from_stream);
                return 1;
            }
        }
    }
    // Old-style JPEG that did not go in as a stream is refused; it is never decoded here.
    if (compression == compression_old_jpeg)
        return 0;

    Layout layout;
    layout.compression = compression;
    layout.photometric = photometric;
    // Width and length have no default and are required.
    if (!TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(input, TIFFTAG_IMAGELENGTH, &layout.height))
        return 0;
    if (!read_layout(input, layout, image))
        return 0;
    uint32_t icc_length = 0;
    const uint8_t* icc = nullptr;
    // An embedded ICC profile is kept only when icc_fits accepts it for the chosen colour model.
    if (TIFFGetField(input, TIFFTAG_ICCPROFILE, &icc_length, &icc) &&
        icc_fits(icc, icc_length, image.colours))
        image.icc.assign(icc, icc + icc_length);
    // pass_through may set filter, predictor and the CCITT fields before giving up, so image is
    // restored from this copy before decoding.
    const PdfImage before = image;
    if (pass_through(input, layout, spill, image))
        return 1;
    // A failed write to the spill file ends the page; other refusals fall back to decoding,
    // leaving any strips already appended unused in the file.
    if (spill.error() != 0)
        return 0;
    image = before;
    return decode_page(input, layout, spill, image) ? 1 : 0;
}
