#pragma once
// Fixtures of the merge and split engine tests: the DCT coefficients of JPEG streams and pages,
// TIFF files built byte by byte (old-style JPEG pages, pages that point to a JPEG stream),
// small BMP, GIF and PNG files, decoded page pixels, the error log, and running plicora-cli.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "support/jpeg_encoder.h"
#include "support/scratch_files.h"

namespace fixtures {

// ---- JPEG streams ----

// The quantised DCT coefficients of every component, block rows cut to the component's size.
struct JpegComponentRows
{
    std::vector<std::vector<int16_t>> components;
    bool operator==(const JpegComponentRows&) const = default;
};
std::optional<JpegComponentRows> read_jpeg_coefficients(const std::vector<uint8_t>& stream);
// The same for the current JPEG page of `tiff`: each strip decoded with the page's JPEGTables,
// the strips' block rows put one after another.
std::optional<JpegComponentRows> tiff_page_jpeg_coefficients(TIFF* tiff);

// ---- TIFF built byte by byte (little-endian, classic) ----

struct RawTag
{
    uint16_t tag = 0;
    uint16_t type = TIFF_SHORT; // SHORT, LONG or RATIONAL (values as numerator, denominator)
    std::vector<uint32_t> values;
    // When given, the tag's values are the file offsets of these blobs (type LONG).
    std::vector<std::vector<uint8_t>> blobs;
};
struct RawPage
{
    std::vector<RawTag> tags; // all but the strip tags and the interchange tags
    std::vector<std::vector<uint8_t>> strips;
    // A JPEG stream that JPEGInterchangeFormat(Length) point to, when not empty.
    std::vector<uint8_t> interchange;
    // Strips given as (offset, length) inside `interchange` instead of `strips`.
    std::vector<std::pair<uint32_t, uint32_t>> strips_in_interchange;
};
std::vector<uint8_t> build_raw_tiff(const std::vector<RawPage>& pages);

// A YCbCr JPEG page whose strips are complete JPEG streams of `strip_rows` rows each, without
// JPEGTables.
RawPage jpeg_strips_page(uint32_t width, uint32_t height, uint32_t strip_rows);
// A JPEG page holding `stream` as its single strip, without JPEGTables.
RawPage single_stream_page(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height,
                           uint16_t photometric, uint16_t samples);
// An old-style JPEG (compression 6) YCbCr page: its tables as the old tags, its scan data as
// the strips (cut into `strips` pieces), and JPEGInterchangeFormat pointing to the complete
// stream `stream`. (libtiff hands out the interchange tags of old-style JPEG pages only.)
RawPage old_style_jpeg_page(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height,
                            uint32_t strips = 1);

// ---- Other image files ----

struct Rgb
{
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::vector<Rgb> pattern_pixels(uint32_t width, uint32_t height, uint32_t seed);
std::vector<uint8_t> make_bmp(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels);
std::vector<uint8_t> make_png(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels);
// One frame, a palette of at most 256 colours built from the pixels.
std::vector<uint8_t> make_gif(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels);
// A GIF whose image data holds an LZW code past the next free table entry.
std::vector<uint8_t> make_gif_with_bad_code();

// The current page of `tiff` decoded to RGB, top row first; nullopt when libtiff cannot.
std::optional<std::vector<Rgb>> tiff_page_pixels(TIFF* tiff);

// ---- Files, the error log, the command line ----

// Number of directories of a TIFF file (-1 when it cannot be opened).
int tiff_page_count(const std::filesystem::path& path);
// Raw strips or tiles of page `page`; empty when absent or when one cannot be read.
std::vector<std::vector<uint8_t>> raw_chunks(const std::filesystem::path& path, int page);

// Entries of a UTF-16LE error log as (path, reason); empty when the file is missing.
std::vector<std::pair<std::wstring, std::wstring>>
read_error_log(const std::filesystem::path& path);

struct CommandResult
{
    int exit_code = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};
// Runs $PLICORA_CLI with `arguments` and waits for it.
CommandResult run_cli(const std::vector<std::string>& arguments);
std::string cli_path();

} // namespace fixtures
