#pragma once
// TIFF fixtures for tests: pages written through libtiff with chosen geometry, compression and
// tags; raw strips, tiles and directory entries read back; byte-level patches that damage a
// file in a chosen way.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "support/scratch_files.h"

namespace fixtures {

// One page to write. Defaults: 64 x 48, 8-bit gray, uncompressed, 16 rows per strip.
struct PageSpec
{
    uint32_t width = 64;
    uint32_t height = 48;
    uint16_t bits_per_sample = 8;
    uint16_t samples_per_pixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = 0; // 0: tag not written
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t rows_per_strip = 16; // 0: the library's default
    uint32_t tile_width = 0;      // both non-zero: a tiled page
    uint32_t tile_length = 0;
    uint16_t fill_order = 0; // 0: tag not written

    // JPEG (7): tables in JPEGTables (true) or complete in every strip (false). A YCbCr page
    // takes RGB pixels and is subsampled by the codec.
    bool jpeg_tables = true;
    int jpeg_quality = 75;
    uint16_t ycbcr_horizontal = 2;
    uint16_t ycbcr_vertical = 2;

    // CCITT G3 (3): Group3Options; 0 writes 1-D coding without the tag's extra bits.
    uint32_t group3_options = 0;

    std::vector<uint16_t> extra_samples; // ExtraSamples values
    std::optional<std::pair<uint16_t, uint16_t>> page_number;
    std::vector<uint8_t> icc_profile;                    // empty: none
    std::vector<std::pair<uint32_t, std::string>> texts; // ASCII tags (ImageDescription, ...)
    float x_resolution = 0;                              // 0: resolution tags not written
    float y_resolution = 0;
    uint16_t resolution_unit = RESUNIT_INCH;
    std::optional<uint32_t> subfile_type;
    // Palette pages without a colour map of their own get a generated one.
    std::vector<uint16_t> color_map; // 3 * 2^bits entries: red, green, blue
    uint32_t pattern_seed = 1;       // varies the pixel bytes

    // Anything else, called after the fields above are set and before the pixels are written.
    std::function<void(TIFF*)> extra_tags;
    // Called before any tag of the page is set (custom directories must be written then).
    std::function<void(TIFF*)> before_tags;
};

// What a page may carry beside its pixels: XMP, IPTC and Photoshop blobs, an EXIF directory
// (a rational, a counted short array, text, a fixed byte array) and a GPS directory (a byte
// array, text, an array of rationals).
struct MetadataSample
{
    std::vector<uint8_t> xmp, iptc, photoshop;
    double exposure = 0;
    uint16_t iso = 0;
    std::string date;
    std::vector<uint8_t> exif_version;
    std::vector<uint8_t> gps_version;
    std::string latitude_ref;
    std::vector<double> latitude;
    bool has_exif = false, has_gps = false;
};
// Values that differ with `seed`.
MetadataSample metadata_sample(int seed);
// Writes the sample's EXIF and GPS directories, points the directory under construction at
// them and sets the three blobs; call it before any other tag of the page.
bool write_metadata(TIFF* tif, const MetadataSample& sample);
// What the current page carries, in the same form; the page is selected again afterwards.
MetadataSample read_metadata(TIFF* tif);
// Fails the calling test where the two differ (floating values compared as libtiff keeps them).
void expect_same_metadata(const MetadataSample& expected, const MetadataSample& actual);

// Common pages by compression.
PageSpec gray_page(uint16_t compression);
PageSpec rgb_page(uint16_t compression);
PageSpec bilevel_page(uint16_t compression); // CCITT G3/G4 and PackBits friendly
PageSpec jpeg_ycbcr_page(bool with_tables);
PageSpec palette_page();
// `page` stored in tiles of `width` x `length` instead of strips.
PageSpec tiled_page(PageSpec page, uint32_t width, uint32_t length);

// A small but well-formed ICC-like blob (header with size and signature "acsp").
std::vector<uint8_t> sample_icc_profile(size_t size = 200);

struct TiffCloser
{
    void operator()(TIFF* tif) const
    {
        if (tif != nullptr)
            TIFFClose(tif);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle open_tiff(const std::filesystem::path& path, const char* mode);
// The same through the program's own wide-path opener (TIFFOpenW).
TiffHandle open_tiff_wide(const std::filesystem::path& path, const char* mode);

// Writes one directory per page; `mode` is a libtiff write mode ("w", "wb", "wl", "w8",
// "w8b"...). Fails the calling test (gtest) and returns false when libtiff refuses.
bool write_tiff(const std::filesystem::path& path, const std::vector<PageSpec>& pages,
                const char* mode = "w");
// Appends the current page to an open output (for tests that build a file step by step).
bool write_page(TIFF* tif, const PageSpec& page);

// The decoded bytes the writer used for strip or tile `index` of `page` (for pixel checks).
std::vector<uint8_t> pattern_bytes(const PageSpec& page, uint32_t index, size_t size);

// Raw strips or tiles of the current directory, each as stored.
struct RawChunks
{
    bool tiled = false;
    std::vector<std::vector<uint8_t>> chunks;
};
// nullopt when a chunk cannot be read.
std::optional<RawChunks> read_raw_chunks(TIFF* tif);
// Every strip or tile of the current directory decoded by libtiff, samples in host order;
// empty when one cannot be decoded.
std::vector<std::vector<uint8_t>> read_decoded_chunks(TIFF* tif);
// Tags that say where the data went: rewritten by the library on every copy.
bool is_data_layout_tag(uint16_t tag);

// Copies every directory of `input` into one output the way the merge does (copy_page, then
// TIFFWriteDirectory after each page); the results of copy_page in order, empty when either
// file cannot be opened.
std::vector<int> copy_every_page(const std::filesystem::path& input,
                                 const std::filesystem::path& output, const char* output_mode);

// One directory entry as stored in the file, its values in host byte order.
struct IfdEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    std::vector<uint8_t> value; // count * size of type, host order per element
    uint64_t entry_offset = 0;  // file offset of the 12- or 20-byte entry
    // The first value as an unsigned integer (BYTE, SHORT, LONG, LONG8 and signed kinds).
    uint64_t number(size_t index = 0) const;
};
struct Ifd
{
    bool big_endian = false;
    bool big_tiff = false;
    uint64_t offset = 0;
    std::vector<IfdEntry> entries;
    const IfdEntry* find(uint16_t tag) const;
    std::vector<uint16_t> tags() const;
};
// Directory `index` (0-based) of a file, parsed byte by byte; nullopt when absent or damaged.
std::optional<Ifd> read_ifd(const std::filesystem::path& path, int index = 0);
int count_ifds(const std::filesystem::path& path);

// Rewrites an entry of directory `index` in place as one inline value of `type` (SHORT, LONG,
// or LONG8 in a BigTIFF); false when the entry is missing.
bool patch_entry(const std::filesystem::path& path, int index, uint16_t tag, uint16_t type,
                 uint64_t value);

// Points the next-directory offset of directory `index` at `offset` (past the end of the
// file: a damaged chain).
bool point_next_directory(const std::filesystem::path& path, int index, uint64_t offset);

// Collects libtiff's error and warning messages ("module: text") while alive, instead of
// printing them; the previous handlers come back afterwards.
class LibtiffMessages
{
  public:
    LibtiffMessages();
    ~LibtiffMessages();
    LibtiffMessages(const LibtiffMessages&) = delete;
    LibtiffMessages& operator=(const LibtiffMessages&) = delete;
    const std::vector<std::string>& errors() const;
    const std::vector<std::string>& warnings() const;

  private:
    TIFFErrorHandler m_old_error;
    TIFFErrorHandler m_old_warning;
};

} // namespace fixtures
