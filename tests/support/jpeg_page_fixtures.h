#pragma once
// Fixture builders for JPEG-compressed TIFF pages: new-style pages written by libtiff,
// old-style pages assembled byte by byte around a JPEG that libjpeg wrote, and a reader of
// DCT coefficients to compare streams without decoding pixels.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/jpeg_encoder.h"
#include "support/scratch_files.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Deterministic test picture, `components` (1 or 3) interleaved bytes per pixel.
Bytes test_pixels(uint32_t width, uint32_t height, int components);
// `spec` with test_pixels as its samples: a noisy picture whose coefficients vary everywhere.
JpegSpec with_test_pixels(JpegSpec spec);

// The pieces of a baseline JPEG that an old-style TIFF page spreads over its tags.
struct JpegParts
{
    std::vector<Bytes> quant_tables; // per component: 64 bytes (zigzag order)
    std::vector<Bytes> dc_tables;    // per table id: 16 counts + values
    std::vector<Bytes> ac_tables;
    std::vector<Bytes> restart_intervals; // entropy-coded data between RST markers
    size_t scan_data_offset = 0;          // first byte after the SOS segment
    size_t scan_data_length = 0;          // up to (not including) EOI
};
JpegParts split_jpeg(const Bytes& jpeg);

struct TiffEntry
{
    uint16_t tag;
    uint16_t type;                // 1 BYTE, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED
    std::vector<uint32_t> values; // RATIONAL: numerator, denominator pairs
};

// Little-endian classic TIFF with one directory. `blobs` are placed after the header; an
// entry value of the form blob_offset(i) is resolved to the file offset of blob i.
struct TiffBytes
{
    std::vector<TiffEntry> entries;
    std::vector<Bytes> blobs;
    static uint32_t blob_offset(size_t index) { return 0xF0000000u + static_cast<uint32_t>(index); }
    // File offset at which blob `index` will be placed.
    uint32_t blob_position(size_t index) const;
    TiffEntry* find(uint16_t tag);
    Bytes build() const;
};

// Old-style JPEG page whose JPEGInterchangeFormat points to the whole `jpeg` (made from
// `spec`, gray or YCbCr); its strip points to the scan data inside it.
TiffBytes ojpeg_interchange_layout(const Bytes& jpeg, const JpegSpec& spec);
// Old-style JPEG page with JPEGQTables, JPEGDCTables, JPEGACTables and one raw strip per
// restart interval of `jpeg` (which must have been written with restart_rows set).
TiffBytes ojpeg_tables_layout(const Bytes& jpeg, const JpegSpec& spec);

// Sets element `index` of SHORT or LONG tag `tag` in the first directory of a little-endian
// classic TIFF; false when the tag or element is not there.
bool patch_tag(Bytes& tiff, uint16_t tag, size_t index, uint32_t value);
// Element `index` of such a tag, or -1.
int64_t tag_value(const Bytes& tiff, uint16_t tag, size_t index = 0);

struct JpegTiffSpec
{
    uint32_t width = 64;
    uint32_t height = 48;
    int components = 3; // 1 gray, 3 YCbCr
    int h_sampling = 2;
    int v_sampling = 2;
    uint32_t rows_per_strip = 16;
    uint32_t tile_size = 0; // non-zero: tiled with square tiles
    bool tables_in_tag = true;
    int quality = 80;
};
// A new-style JPEG page written by libtiff.
bool write_jpeg_tiff(const std::filesystem::path& path, const JpegTiffSpec& spec);

struct ComponentBlocks
{
    uint32_t width_in_blocks = 0;
    uint32_t height_in_blocks = 0;
    std::vector<int16_t> coefficients; // 64 per block, row after row
    const int16_t* block(uint32_t row, uint32_t column) const
    {
        return coefficients.data() + (static_cast<size_t>(row) * width_in_blocks + column) * 64;
    }
};

struct JpegCoefficients
{
    bool ok = false;
    int warnings = 0;
    uint32_t image_width = 0;
    uint32_t image_height = 0;
    std::vector<ComponentBlocks> components;
};

// jpeg_read_coefficients on `count` images stored one after another in `data`.
std::vector<JpegCoefficients> read_coefficients(const uint8_t* data, size_t size, int count = 1);
inline JpegCoefficients read_coefficients_of(const Bytes& data)
{
    return read_coefficients(data.data(), data.size(), 1).at(0);
}

// Restart markers (second byte, D0..D7) in the order they occur after the first SOS.
std::vector<uint8_t> restart_markers(const Bytes& stream);

} // namespace fixtures
