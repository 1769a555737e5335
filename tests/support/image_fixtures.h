#pragma once
// Builders of small BMP, GIF and PNG images for the import tests and fuzz seeds (JPEG:
// support/jpeg_encoder.h), and a reader that turns a written TIFF page back into red, green,
// blue, alpha pixels.
#include <cstdint>
#include <string>
#include <tiffio.h>
#include <vector>

#include "images/decoded_image.h"
#include "support/jpeg_encoder.h"
#include "support/scratch_files.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Pixels as a viewer shows them: red, green, blue, alpha; top row first.
struct RgbaImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* at(uint32_t x, uint32_t y) const
    {
        return rgba.data() + (size_t{y} * width + x) * 4;
    }
};

// A palette image: one index per pixel, top row first.
struct IndexedImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> indices;
    std::vector<PaletteEntry> palette;
};

RgbaImage expand_indexed(const IndexedImage& image);
// Fails the calling test at the first pixel whose colour (and alpha, when asked) differs.
void expect_same_pixels(const RgbaImage& expected, const RgbaImage& actual,
                        bool compare_alpha = false);
// A deterministic test picture of `colours` distinct indices.
IndexedImage pattern_indexed(uint32_t width, uint32_t height, int colours, bool gray_ramp);
RgbaImage pattern_rgba(uint32_t width, uint32_t height, bool with_alpha);

// An ICC profile that passes libpng's checks: a 128-byte header for `colour_space`
// ("RGB " or "GRAY"), no tags, padded with seeded bytes to `length` (at least 132).
Bytes make_icc_profile(const char* colour_space, size_t length, uint8_t seed = 7);

// ---- BMP ----
struct BmpLayout
{
    uint32_t header_size = 40; // 12, 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
    bool top_down = false;
    uint32_t compression =
        0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields (written after a 40-byte header)
    int32_t x_pixels_per_metre = 0;
    int32_t y_pixels_per_metre = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha for bit fields
};
// 1, 2, 4 or 8 bits; RLE8 and RLE4 use both encoded and absolute runs.
Bytes make_bmp_indexed(const BmpLayout& layout, const IndexedImage& image, int bit_count);
// 16, 24 or 32 bits: 16 as 5-5-5 unless masks are given; 32 keeps alpha in the fourth byte
// (or where the alpha mask says).
Bytes make_bmp_colour(const BmpLayout& layout, const RgbaImage& image, int bit_count);
// A version 5 BMP (`bmp` made with a 124-byte header) with `profile` appended and named
// as its embedded profile.
Bytes with_bmp_profile(Bytes bmp, const Bytes& profile);
// What a 16-bit 5-5-5 or 5-6-5 pixel shows after a viewer widens it back to 8 bits.
RgbaImage quantised_like_bmp16(const RgbaImage& image, bool six_green);

// ---- GIF ----
struct GifFrameSpec
{
    uint32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices; // frame pixels, top row first
    std::vector<PaletteEntry> local_table;
    bool interlaced = false;
    int disposal = 0;
    int transparent_index = -1;
    int min_code_size = 0; // 0: from the table size
    Bytes raw_codes;       // when not empty: the LZW data as is
    bool graphic_control = false;
};
struct GifSpec
{
    uint32_t width = 0, height = 0;
    std::vector<PaletteEntry> global_table;
    std::vector<GifFrameSpec> frames;
    bool trailer = true;
};
Bytes make_gif(const GifSpec& spec);
int gif_min_code_size(size_t table_entries);
// LZW data of `indices` (clear code first, end code last, table resets when full).
Bytes gif_lzw_encode(const std::vector<uint8_t>& indices, int min_code_size);
// LZW data of `indices` followed by a clear code and a code past the next free entry.
Bytes gif_lzw_with_bad_code(const std::vector<uint8_t>& indices, int min_code_size);
// The frames composed as a viewer shows them (white background, transparency, disposal).
std::vector<RgbaImage> compose_gif(const GifSpec& spec);

// ---- PNG ----
struct PngSpec
{
    uint32_t width = 0, height = 0;
    int colour_type = 0; // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<Bytes> rows; // raw PNG rows (packed, 16-bit big-endian)
    std::vector<PaletteEntry> palette;
    std::vector<uint8_t> palette_alpha; // tRNS for palette images
    int transparent_gray = -1;          // tRNS for gray images
    int transparent_rgb[3] = {-1, -1, -1};
    uint32_t x_pixels_per_metre = 0, y_pixels_per_metre = 0; // pHYs in metres when non-zero
    Bytes icc;                                               // written as iCCP when not empty
};
Bytes make_png(const PngSpec& spec);
// Rows for any colour type and depth from a seed (every sample value varies).
PngSpec pattern_png(uint32_t width, uint32_t height, int colour_type, int bit_depth);
// The image as libpng decodes it to 8-bit red, green, blue, alpha.
RgbaImage png_reference(const Bytes& png);

// ---- TIFF read-back ----
// Temporary file path unique to this process and `tag`; removed by the destructor.
struct TempPath
{
    explicit TempPath(const std::string& tag);
    ~TempPath();
    std::string path;
};
// The current directory's pixels through TIFFReadScanline: photometric 0, 1, 2 and 3
// with 1 to 4 samples (a second or fourth sample is alpha); 16-bit samples scaled to 8.
bool read_page_rgba(TIFF* tiff, RgbaImage& out);

} // namespace fixtures

namespace fixtures {

// One page of a TIFF file as the import tests inspect it.
struct PageInfo
{
    uint32_t width = 0, height = 0, rows_per_strip = 0;
    uint16_t samples = 0, bits = 0, photometric = 0, compression = 0, predictor = 0;
    uint16_t planar = 0, orientation = 0, resolution_unit = 0;
    float xres = 0, yres = 0;
    bool has_colormap = false, has_extra_samples = false;
    uint16_t extra_sample = 0; // the first ExtraSamples value
    std::vector<uint16_t> colormap_red, colormap_green, colormap_blue;
    RgbaImage pixels;
    bool pixels_read = false;
};

// Imports `data` into a new TIFF file and reads every page back; `result` gets the
// import's return value.
std::vector<PageInfo> import_and_read(const Bytes& data, int& result);

} // namespace fixtures
