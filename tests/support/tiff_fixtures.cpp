/*
 * Builds TIFF test files through libtiff and inspects or damages them again at byte level.
 * PageSpec values flow through set_fields, then write_pixels, then TIFFWriteDirectory, and
 * pattern_bytes regenerates the same pixel bytes so tests can compare what they decode. read_ifd
 * parses directories without libtiff by way of read_header and ifd_offset, and patch_entry and
 * point_next_directory reuse its entry offsets to rewrite single fields in place. LibtiffMessages
 * swaps libtiff's global handlers for functions that append to file-level vectors, so every live
 * instance shares one error list and one warning list. write_metadata must run before other tags
 * of a page, because it starts a fresh directory after writing the EXIF and GPS ones.
 */
#include "support/tiff_fixtures.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tiffio/page_copier.h"
#include "tiffio/tiff_open.h"

namespace fixtures {

PageSpec gray_page(uint16_t compression)
{
    PageSpec page;
    page.compression = compression;
    // Only the LZW and Deflate codecs get a horizontal predictor; the other codecs leave the
    // predictor at 0, so set_fields writes no Predictor tag.
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
        page.predictor = PREDICTOR_HORIZONTAL;
    return page;
}

PageSpec rgb_page(uint16_t compression)
{
    // Starts from the gray page so an LZW or Deflate RGB page keeps the horizontal predictor.
    PageSpec page = gray_page(compression);
    page.samples_per_pixel = 3;
    page.photometric = PHOTOMETRIC_RGB;
    return page;
}

PageSpec bilevel_page(uint16_t compression)
{
    PageSpec page;
    page.compression = compression;
    page.bits_per_sample = 1;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.width = 200;
    page.height = 40;
    return page;
}

PageSpec jpeg_ycbcr_page(bool with_tables)
{
    // JPEG is not LZW or Deflate, so the inherited page has no predictor; only photometric and
    // table mode change.
    PageSpec page = rgb_page(COMPRESSION_JPEG);
    page.photometric = PHOTOMETRIC_YCBCR;
    page.jpeg_tables = with_tables;
    return page;
}

PageSpec palette_page()
{
    PageSpec page;
    page.photometric = PHOTOMETRIC_PALETTE;
    page.compression = COMPRESSION_PACKBITS;
    return page;
}

PageSpec tiled_page(PageSpec page, uint32_t width, uint32_t length)
{
    page.tile_width = width;
    page.tile_length = length;
    return page;
}

std::vector<uint8_t> sample_icc_profile(size_t size)
{
    // Never shorter than 128 bytes, so the size field and the signature at offset 36 always fit.
    size = std::max<size_t>(size, 128);
    std::vector<uint8_t> profile(size);
    for (size_t i = 0; i < size; ++i)
        profile[i] = static_cast<uint8_t>(i * 11 + 3);
    // Overwrites the first four bytes with the total size, most significant byte first: size 200
    // gives 0, 0, 0, 200.
    for (int i = 0; i < 4; ++i)
        profile[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    std::memcpy(profile.data() + 36, "acsp", 4);
    return profile;
}

TiffHandle open_tiff(const std::filesystem::path& path, const char* mode)
{
    // The handle closes the file on destruction; a failed open yields an empty handle that tests
    // can check with operator bool.
    return TiffHandle(TIFFOpen(path.c_str(), mode));
}

TiffHandle open_tiff_wide(const std::filesystem::path& path, const char* mode)
{
    return TiffHandle(TIFFOpenW(path.wstring(), mode));
}

std::vector<uint8_t> pattern_bytes(const PageSpec& page, uint32_t index, size_t size)
{
    std::vector<uint8_t> bytes(size);
    // Positions are counted in bytes along a row of `width` bytes, not in pixels, and tiles use
    // the page width as well; max guards against a zero width.
    const uint32_t row = std::max<uint32_t>(1, page.width);
    for (size_t i = 0; i < size; ++i) {
        const size_t x = i % row;
        const size_t y = i / row;
        // Example with width 64, seed 1 and index 0: byte 130 has x 2 and y 2, so 6 + 10 + 0 + 0 +
        // 29 = 45.
        bytes[i] = static_cast<uint8_t>(x * 3 + y * 5 + (x / 8) * 40 + index * 17 +
                                        page.pattern_seed * 29);
    }
    return bytes;
}

namespace {

bool set_fields(TIFF* tif, const PageSpec& page)
{
    // Runs before any standard tag, so whatever it writes, such as custom directories, cannot
    // overwrite these fields afterwards.
    if (page.before_tags)
        page.before_tags(tif);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits_per_sample) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples_per_pixel) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, page.planar) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    // Without the basic geometry none of the optional tags below are worth setting.
    if (!ok)
        return false;
    if (page.compression == COMPRESSION_JPEG) {
        // Table mode 0 makes each strip carry complete tables instead of sharing a JPEGTables tag.
        if (!page.jpeg_tables)
            ok = ok && TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
        ok = ok && TIFFSetField(tif, TIFFTAG_JPEGQUALITY, page.jpeg_quality);
        // With JPEGCOLORMODE_RGB the codec takes RGB pixels and does the YCbCr conversion and
        // subsampling itself.
        if (page.photometric == PHOTOMETRIC_YCBCR)
            ok = ok &&
                 TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, page.ycbcr_horizontal,
                              page.ycbcr_vertical) &&
                 TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (page.compression == COMPRESSION_CCITTFAX3)
        ok = ok && TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, page.group3_options);
    if (page.predictor != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_PREDICTOR, page.predictor);
    if (page.fill_order != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_FILLORDER, page.fill_order);
    // Tiles take precedence: rows_per_strip is ignored whenever both tile sizes are non-zero.
    if (page.tile_width != 0 && page.tile_length != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_TILEWIDTH, page.tile_width) &&
             TIFFSetField(tif, TIFFTAG_TILELENGTH, page.tile_length);
    else if (page.rows_per_strip != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.rows_per_strip);
    if (!page.extra_samples.empty())
        ok = ok &&
             TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<int>(page.extra_samples.size()),
                          page.extra_samples.data());
    if (page.page_number)
        ok = ok && TIFFSetField(tif, TIFFTAG_PAGENUMBER, page.page_number->first,
                                page.page_number->second);
    if (!page.icc_profile.empty())
        ok = ok &&
             TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(page.icc_profile.size()),
                          page.icc_profile.data());
    for (const auto& [tag, text] : page.texts)
        ok = ok && TIFFSetField(tif, tag, text.c_str());
    if (page.x_resolution > 0 && page.y_resolution > 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(page.x_resolution)) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(page.y_resolution)) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.resolution_unit);
    if (page.subfile_type)
        ok = ok && TIFFSetField(tif, TIFFTAG_SUBFILETYPE, *page.subfile_type);
    // The limit keeps the shift below from growing huge; deeper palette pages get no colour map.
    if (page.photometric == PHOTOMETRIC_PALETTE && page.bits_per_sample <= 16) {
        const size_t entries = size_t{1} << page.bits_per_sample;
        std::vector<uint16_t> map = page.color_map;
        // A supplied map of the wrong length is replaced entirely; for 8 bits, 256 entries give a
        // 768-value map.
        if (map.size() != 3 * entries) {
            map.resize(3 * entries);
            for (size_t i = 0; i < map.size(); ++i)
                map[i] = static_cast<uint16_t>(i * 2749);
        }
        // The one vector is passed as three planes: red from 0, green from entries, blue from 2 *
        // entries.
        ok = ok && TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries,
                                map.data() + 2 * entries);
    }
    // Runs only when every earlier field was accepted; its own results are not checked.
    if (ok && page.extra_tags)
        page.extra_tags(tif);
    return ok;
}

bool write_pixels(TIFF* tif, const PageSpec& page)
{
    if (TIFFIsTiled(tif)) {
        const tmsize_t size = TIFFTileSize(tif);
        const uint32_t count = TIFFNumberOfTiles(tif);
        for (uint32_t tile = 0; tile < count; ++tile) {
            // Each tile is filled to the full tile size, edge tiles included, with the tile index
            // varying the pattern.
            std::vector<uint8_t> bytes = pattern_bytes(page, tile, static_cast<size_t>(size));
            if (TIFFWriteEncodedTile(tif, tile, bytes.data(), size) < 0)
                return false;
        }
        return true;
    }
    uint32_t rows_per_strip = 0;
    // Defaulted so a page with rows_per_strip 0 gets libtiff's own value.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // Clamped to the height so a default larger than the image still gives one strip per plane.
    rows_per_strip = std::min(rows_per_strip, page.height);
    // Strips per plane; with separate planes the strip index wraps every per_plane strips. Height
    // 50 and 16 rows give 4, and strip 3 starts at row 48 with 2 rows.
    const uint32_t per_plane = (page.height + rows_per_strip - 1) / rows_per_strip;
    const uint32_t count = TIFFNumberOfStrips(tif);
    for (uint32_t strip = 0; strip < count; ++strip) {
        const uint32_t first_row = (strip % per_plane) * rows_per_strip;
        const uint32_t rows = std::min(rows_per_strip, page.height - first_row);
        // Sized by the rows actually present, so the last strip of a plane is shorter rather than
        // padded.
        const tmsize_t size = TIFFVStripSize(tif, rows);
        std::vector<uint8_t> bytes = pattern_bytes(page, strip, static_cast<size_t>(size));
        if (TIFFWriteEncodedStrip(tif, strip, bytes.data(), size) < 0)
            return false;
    }
    return true;
}

} // namespace

bool write_page(TIFF* tif, const PageSpec& page)
{
    // Short-circuits: pixels are not written if a tag was refused, and the directory is not
    // written if pixels fail.
    const bool ok = set_fields(tif, page) && write_pixels(tif, page) && TIFFWriteDirectory(tif);
    // EXPECT rather than ASSERT, so the test keeps running and the caller sees false.
    EXPECT_TRUE(ok) << "libtiff refused a fixture page";
    return ok;
}

bool write_tiff(const std::filesystem::path& path, const std::vector<PageSpec>& pages,
                const char* mode)
{
    // The handle closes the file at return, which is when libtiff finishes writing it; a refused
    // page stops the loop and leaves the later pages unwritten.
    TiffHandle tif = open_tiff(path, mode);
    EXPECT_TRUE(tif) << "cannot create " << path;
    if (!tif)
        return false;
    for (const PageSpec& page : pages)
        if (!write_page(tif.get(), page))
            return false;
    return true;
}

std::optional<RawChunks> read_raw_chunks(TIFF* tif)
{
    RawChunks raw;
    raw.tiled = TIFFIsTiled(tif) != 0;
    const uint32_t count = raw.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (uint32_t index = 0; index < count; ++index) {
        const uint64_t size = TIFFGetStrileByteCount(tif, index);
        // A zero count or one above 1 GiB is treated as unreadable instead of allocating it.
        if (size == 0 || size > (uint64_t{1} << 30))
            return std::nullopt;
        std::vector<uint8_t> bytes(size);
        const tmsize_t got =
            raw.tiled ? TIFFReadRawTile(tif, index, bytes.data(), static_cast<tmsize_t>(size))
                      : TIFFReadRawStrip(tif, index, bytes.data(), static_cast<tmsize_t>(size));
        // A short read counts as failure, so each chunk holds exactly the stored byte count.
        if (got != static_cast<tmsize_t>(size))
            return std::nullopt;
        raw.chunks.push_back(std::move(bytes));
    }
    return raw;
}

std::vector<std::vector<uint8_t>> read_decoded_chunks(TIFF* tif)
{
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // One buffer size for all chunks; the last strip usually decodes to fewer bytes.
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    std::vector<std::vector<uint8_t>> decoded;
    for (uint32_t index = 0; index < count; ++index) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, index, bytes.data(), size)
                                   : TIFFReadEncodedStrip(tif, index, bytes.data(), size);
        // A single failed chunk discards everything, so an empty result can also mean a page that
        // has no chunks.
        if (got < 0)
            return {};
        // Trims to what was decoded, so a short final strip compares by its real length.
        bytes.resize(static_cast<size_t>(got));
        decoded.push_back(std::move(bytes));
    }
    return decoded;
}

bool is_data_layout_tag(uint16_t tag)
{
    return tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS ||
           tag == TIFFTAG_TILEOFFSETS || tag == TIFFTAG_TILEBYTECOUNTS;
}

std::vector<int> copy_every_page(const std::filesystem::path& input,
                                 const std::filesystem::path& output, const char* output_mode)
{
    TiffHandle in = open_tiff_wide(input, "r");
    TiffHandle out = open_tiff_wide(output, output_mode);
    // Both handles close at return, including when only one of them opened.
    if (!in || !out)
        return {};
    std::vector<int> results;
    // do-while copies the directory opened first before reading on; the result of
    // TIFFWriteDirectory is not collected, only that of copy_page.
    do {
        results.push_back(copy_page(in.get(), out.get()));
        TIFFWriteDirectory(out.get());
    } while (TIFFReadDirectory(in.get()));
    return results;
}

namespace {

// Size of one element of a TIFF type for byte swapping (a RATIONAL swaps as two LONGs);
// 0 for an unknown type.
unsigned element_size(uint16_t type)
{
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
        return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
        return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
        return 4;
    case TIFF_DOUBLE:
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8:
        return 8;
    default:
        return 0;
    }
}

// A RATIONAL or SRATIONAL value is two 4-byte parts, numerator then denominator, so a count of n
// needs 2n elements.
unsigned values_per_element(uint16_t type)
{
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL ? 2 : 1;
}

// Reads unsigned integers of 1 to 8 bytes in the file's byte order from the whole file image.
struct ByteReader
{
    const std::vector<uint8_t>& bytes;
    bool big_endian;

    bool has(uint64_t offset, uint64_t size) const
    {
        // Compares against the remaining length instead of adding offset and size, so a huge size
        // cannot wrap around.
        return offset <= bytes.size() && size <= bytes.size() - offset;
    }
    // Does no bounds check; callers call has first.
    uint64_t get(uint64_t offset, unsigned size) const
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            const unsigned shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
            value |= uint64_t{bytes[offset + i]} << shift;
        }
        return value;
    }
};

bool host_is_big_endian()
{
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    // The value 1 keeps its low byte last in memory only on a big-endian host.
    return first == 0;
}

// Classic TIFF: 2-byte count, 12-byte entries, 4-byte value field. BigTIFF: 8, 20 and 8.
struct Layout
{
    bool big_tiff;
    unsigned count_size; // bytes of the entry count
    unsigned entry_size;
    unsigned field_size; // inline value bytes
};

std::optional<std::pair<ByteReader, Layout>> read_header(const std::vector<uint8_t>& bytes)
{
    // Both bytes must match, 'II' for little-endian or 'MM' for big-endian.
    if (bytes.size() < 8 || bytes[0] != bytes[1] || (bytes[0] != 'I' && bytes[0] != 'M'))
        return std::nullopt;
    ByteReader reader{bytes, bytes[0] == 'M'};
    const uint64_t version = reader.get(2, 2);
    if (version == 42)
        return std::make_pair(reader, Layout{false, 2, 12, 4});
    // BigTIFF keeps the first directory offset as 8 bytes at 8, so its header needs 16 bytes.
    if (version == 43 && bytes.size() >= 16)
        return std::make_pair(reader, Layout{true, 8, 20, 8});
    return std::nullopt;
}

// File offset of directory `index`, or 0.
uint64_t ifd_offset(const ByteReader& reader, const Layout& layout, int index)
{
    // The header's first-directory offset; 0 ends the chain at once.
    uint64_t offset = layout.big_tiff ? reader.get(8, 8) : reader.get(4, 4);
    for (int i = 0; offset != 0; ++i) {
        // The iteration cap stops a chain that loops back on itself.
        if (i > 100000 || !reader.has(offset, layout.count_size))
            return 0;
        if (i == index)
            return offset;
        const uint64_t count = reader.get(offset, layout.count_size);
        // The next offset follows the entries; classic directory at 8 with 10 entries: 8 + 2 + 120
        // = 130.
        const uint64_t next = offset + layout.count_size + count * layout.entry_size;
        // Limiting count to the file size keeps count * entry_size from overflowing.
        if (count > reader.bytes.size() || !reader.has(next, layout.field_size))
            return 0;
        offset = reader.get(next, layout.field_size);
    }
    return 0;
}

} // namespace

uint64_t IfdEntry::number(size_t index) const
{
    const unsigned size = element_size(type);
    // An out-of-range index or unknown type gives 0 rather than failing.
    if (size == 0 || (index + 1) * size > value.size())
        return 0;
    uint64_t result = 0;
    // Values are already host order, so memcpy yields the native integer; signed kinds come back
    // as their unsigned bit pattern, and for a rational index 0 is the numerator and index 1 the
    // denominator.
    if (size == 1)
        return value[index];
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, value.data() + index * 2, 2);
        result = v;
    } else if (size == 4) {
        uint32_t v;
        std::memcpy(&v, value.data() + index * 4, 4);
        result = v;
    } else {
        std::memcpy(&result, value.data() + index * 8, 8);
    }
    return result;
}

// With duplicate tags the first entry in file order wins.
const IfdEntry* Ifd::find(uint16_t tag) const
{
    for (const IfdEntry& entry : entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

std::vector<uint16_t> Ifd::tags() const
{
    std::vector<uint16_t> result;
    for (const IfdEntry& entry : entries)
        result.push_back(entry.tag);
    return result;
}

std::optional<Ifd> read_ifd(const std::filesystem::path& path, int index)
{
    // The whole file is read into memory for every call.
    const std::vector<uint8_t> bytes = read_file(path);
    const auto header = read_header(bytes);
    if (!header)
        return std::nullopt;
    const auto& [reader, layout] = *header;
    const uint64_t offset = ifd_offset(reader, layout, index);
    if (offset == 0)
        return std::nullopt;
    Ifd ifd;
    ifd.big_endian = reader.big_endian;
    ifd.big_tiff = layout.big_tiff;
    ifd.offset = offset;
    const uint64_t count = reader.get(offset, layout.count_size);
    // Checks that all entries fit before any is read, so the loop below needs no bounds checks of
    // its own.
    if (count > bytes.size() || !reader.has(offset + layout.count_size, count * layout.entry_size))
        return std::nullopt;
    // The value bytes are swapped element by element only when the file's order differs from the
    // host's.
    const bool swap = reader.big_endian != host_is_big_endian();
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = offset + layout.count_size + i * layout.entry_size;
        IfdEntry entry;
        entry.entry_offset = at;
        entry.tag = static_cast<uint16_t>(reader.get(at, 2));
        entry.type = static_cast<uint16_t>(reader.get(at + 2, 2));
        entry.count = reader.get(at + 4, layout.big_tiff ? 8 : 4);
        const uint64_t field = at + (layout.big_tiff ? 12 : 8);
        const unsigned size = element_size(entry.type);
        const uint64_t elements = entry.count * values_per_element(entry.type);
        if (size != 0 && entry.count <= bytes.size()) {
            const uint64_t total = elements * size;
            // Values that fit in the field are stored inline; otherwise the field holds their
            // offset. Classic SHORT with count 2 is 4 bytes inline, with count 3 it is 6 bytes
            // behind an offset.
            const uint64_t data =
                total <= layout.field_size ? field : reader.get(field, layout.field_size);
            // An entry whose values lie outside the file, or whose type is unknown, is still
            // listed but with an empty value.
            if (reader.has(data, total)) {
                entry.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(data + total));
                if (swap && size > 1)
                    for (uint64_t e = 0; e < elements; ++e)
                        std::reverse(entry.value.begin() + static_cast<std::ptrdiff_t>(e * size),
                                     entry.value.begin() +
                                         static_cast<std::ptrdiff_t>((e + 1) * size));
            }
        }
        ifd.entries.push_back(std::move(entry));
    }
    return ifd;
}

int count_ifds(const std::filesystem::path& path)
{
    int count = 0;
    // Counts until the first index that read_ifd rejects, so a damaged link ends the count early.
    while (read_ifd(path, count))
        ++count;
    return count;
}

bool patch_entry(const std::filesystem::path& path, int index, uint16_t tag, uint16_t type,
                 uint64_t value)
{
    const auto ifd = read_ifd(path, index);
    if (!ifd)
        return false;
    const IfdEntry* entry = ifd->find(tag);
    if (entry == nullptr)
        return false;
    std::vector<uint8_t> bytes = read_file(path);
    // Writes in the file's byte order, the same way ByteReader reads.
    auto put = [&](uint64_t offset, uint64_t number, unsigned size) {
        for (unsigned i = 0; i < size; ++i) {
            const unsigned shift = ifd->big_endian ? 8 * (size - 1 - i) : 8 * i;
            bytes[offset + i] = static_cast<uint8_t>(number >> shift);
        }
    };
    const unsigned field_size = ifd->big_tiff ? 8 : 4;
    const uint64_t at = entry->entry_offset;
    put(at + 2, type, 2);
    // The count becomes 1, so the entry always describes a single inline value.
    put(at + 4, 1, ifd->big_tiff ? 8 : 4);
    const uint64_t field = at + (ifd->big_tiff ? 12 : 8);
    // Clears the whole field first so leftover bytes of an earlier offset or a wider value cannot
    // remain.
    put(field, 0, field_size);
    // Inline values start at the field's first byte; an unknown type writes nothing more, and a
    // value wider than the field keeps only its low bytes.
    put(field, value, std::min(element_size(type), field_size));
    return write_file(path, bytes);
}

bool point_next_directory(const std::filesystem::path& path, int index, uint64_t offset)
{
    const auto ifd = read_ifd(path, index);
    if (!ifd)
        return false;
    std::vector<uint8_t> bytes = read_file(path);
    const unsigned count_size = ifd->big_tiff ? 8 : 2;
    const unsigned entry_size = ifd->big_tiff ? 20 : 12;
    const unsigned field_size = ifd->big_tiff ? 8 : 4;
    // The next-directory link follows the last entry, at the same place ifd_offset reads it.
    const uint64_t at = ifd->offset + count_size + entry_size * ifd->entries.size();
    if (at + field_size > bytes.size())
        return false;
    for (unsigned i = 0; i < field_size; ++i) {
        const unsigned shift = ifd->big_endian ? 8 * (field_size - 1 - i) : 8 * i;
        bytes[at + i] = static_cast<uint8_t>(offset >> shift);
    }
    return write_file(path, bytes);
}

namespace {

// File-level because libtiff's handlers are plain function pointers that cannot carry an object.
std::vector<std::string> collected_errors;
std::vector<std::string> collected_warnings;

std::string format_message(const char* module, const char* format, va_list args)
{
    char text[1024];
    // Messages longer than the buffer are cut, ending at 1023 characters.
    std::vsnprintf(text, sizeof text, format, args);
    return std::string(module ? module : "") + ": " + text;
}

void collect_error(const char* module, const char* format, va_list args)
{
    collected_errors.push_back(format_message(module, format, args));
}

void collect_warning(const char* module, const char* format, va_list args)
{
    collected_warnings.push_back(format_message(module, format, args));
}

} // namespace

// Installs the collectors and keeps the handlers they replace for the destructor.
LibtiffMessages::LibtiffMessages()
    : m_old_error(TIFFSetErrorHandler(collect_error)),
      m_old_warning(TIFFSetWarningHandler(collect_warning))
{
    // Cleared on construction, so a second live instance also clears the lists of the first.
    collected_errors.clear();
    collected_warnings.clear();
}

LibtiffMessages::~LibtiffMessages()
{
    TIFFSetErrorHandler(m_old_error);
    TIFFSetWarningHandler(m_old_warning);
}

const std::vector<std::string>& LibtiffMessages::errors() const
{
    return collected_errors;
}
const std::vector<std::string>& LibtiffMessages::warnings() const
{
    return collected_warnings;
}

} // namespace fixtures

namespace fixtures {

MetadataSample metadata_sample(int seed)
{
    MetadataSample sample;
    const auto text = [seed](const std::string& base) {
        std::string t = base + std::to_string(seed);
        return std::vector<uint8_t>(t.begin(), t.end());
    };
    sample.xmp = text("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta> ");
    sample.iptc = {0x1C, 0x02, 0x78, 0x00, 0x05,
                   'p',  'a',  'g',  'e',  static_cast<uint8_t>('0' + seed % 10)};
    sample.photoshop = text("8BIM\x04\x04 photoshop ");
    // seed 0 gives 1/60; a float-backed tag keeps only an approximation, hence the tolerance in
    // expect_same_metadata.
    sample.exposure = 1.0 / (60 + seed);
    sample.iso = static_cast<uint16_t>(100 * (seed + 1));
    sample.date = "2024:05:0" + std::to_string(1 + seed % 9) + " 10:20:30";
    sample.exif_version = {'0', '2', '3', '1'};
    // The last byte carries the seed so two samples' GPS versions differ.
    sample.gps_version = {2, 3, 0, static_cast<uint8_t>(seed)};
    sample.latitude_ref = seed % 2 ? "S" : "N";
    sample.latitude = {31.0 + seed, 14.0, 15.5};
    sample.has_exif = sample.has_gps = true;
    return sample;
}

namespace {

// Rationals are kept as float or double, as libtiff defines the tag.
bool set_rational(TIFF* tif, uint32_t tag, double value)
{
    return TIFFSetField(tif, tag, value) == 1;
}

double get_rational(TIFF* tif, uint32_t tag)
{
    // -1 when libtiff has no such tag or it is not set on the current directory.
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (field == nullptr)
        return -1;
    // A set size of 4 means libtiff keeps this tag as float, and TIFFGetField then writes a float,
    // not a double.
    if (TIFFFieldSetGetSize(field) == 4) {
        float value = 0;
        return TIFFGetField(tif, tag, &value) ? value : -1;
    }
    double value = 0;
    return TIFFGetField(tif, tag, &value) ? value : -1;
}

std::vector<double> get_rationals(TIFF* tif, uint32_t tag, size_t count)
{
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    void* data = nullptr;
    // libtiff returns a pointer to its own array, of float or double by the same set size.
    if (field == nullptr || !TIFFGetField(tif, tag, &data) || data == nullptr)
        return {};
    std::vector<double> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(TIFFFieldSetGetSize(field) == 4 ? static_cast<const float*>(data)[i]
                                                         : static_cast<const double*>(data)[i]);
    return values;
}

bool set_rationals(TIFF* tif, uint32_t tag, const std::vector<double>& values)
{
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (field == nullptr)
        return false;
    if (TIFFFieldSetGetSize(field) == 4) {
        // Narrowed to float because libtiff would read a float array for this tag.
        std::vector<float> narrow(values.begin(), values.end());
        return TIFFSetField(tif, tag, narrow.data()) == 1;
    }
    return TIFFSetField(tif, tag, values.data()) == 1;
}

std::string get_text(TIFF* tif, uint32_t tag)
{
    const char* text = nullptr;
    // Empty when the tag is absent.
    return TIFFGetField(tif, tag, &text) && text ? text : "";
}

std::vector<uint8_t> get_blob(TIFF* tif, uint32_t tag)
{
    uint32_t count = 0;
    void* data = nullptr;
    if (!TIFFGetField(tif, tag, &count, &data) || data == nullptr)
        return {};
    // Copies the blob out of libtiff's storage, whose lifetime ends with the directory.
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + count);
}

} // namespace

bool write_metadata(TIFF* tif, const MetadataSample& sample)
{
    uint64_t exif = 0, gps = 0;
    // Creates an EXIF directory in place of the page's current one; TIFFWriteCustomDirectory then
    // stores it and sets `exif` to its file offset.
    if (TIFFCreateEXIFDirectory(tif) != 0)
        return false;
    uint16_t iso[1] = {sample.iso};
    bool ok = set_rational(tif, EXIFTAG_EXPOSURETIME, sample.exposure) &&
              TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, iso) &&
              TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, sample.date.c_str()) &&
              TIFFSetField(tif, EXIFTAG_EXIFVERSION, sample.exif_version.data()) &&
              TIFFWriteCustomDirectory(tif, &exif);
    // Freed even after a failure, so the GPS step and the final directory start from a clean
    // state.
    TIFFFreeDirectory(tif);
    ok = ok && TIFFCreateGPSDirectory(tif) == 0 &&
         TIFFSetField(tif, GPSTAG_VERSIONID, sample.gps_version.data()) &&
         TIFFSetField(tif, GPSTAG_LATITUDEREF, sample.latitude_ref.c_str()) &&
         set_rationals(tif, GPSTAG_LATITUDE, sample.latitude) &&
         TIFFWriteCustomDirectory(tif, &gps);
    TIFFFreeDirectory(tif);
    // Starts the page's own directory empty; any tag set before this call is lost, which is why
    // the header asks for it first.
    TIFFCreateDirectory(tif);
    // The custom directories are already in the file, so only their offsets are recorded here.
    return ok && TIFFSetField(tif, TIFFTAG_EXIFIFD, exif) &&
           TIFFSetField(tif, TIFFTAG_GPSIFD, gps) &&
           TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(sample.xmp.size()),
                        sample.xmp.data()) &&
           TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(sample.iptc.size()),
                        sample.iptc.data()) &&
           TIFFSetField(tif, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(sample.photoshop.size()),
                        sample.photoshop.data());
}

MetadataSample read_metadata(TIFF* tif)
{
    MetadataSample sample;
    sample.xmp = get_blob(tif, TIFFTAG_XMLPACKET);
    sample.iptc = get_blob(tif, TIFFTAG_RICHTIFFIPTC);
    sample.photoshop = get_blob(tif, TIFFTAG_PHOTOSHOP);
    uint64_t exif = 0, gps = 0;
    TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif);
    TIFFGetField(tif, TIFFTAG_GPSIFD, &gps);
    // Reading EXIF or GPS replaces the current directory, so the page's offset is kept to return
    // to it.
    const uint64_t page = TIFFCurrentDirOffset(tif);
    if (exif != 0 && TIFFReadEXIFDirectory(tif, exif)) {
        sample.has_exif = true;
        sample.exposure = get_rational(tif, EXIFTAG_EXPOSURETIME);
        uint16_t count = 0;
        uint16_t* iso = nullptr;
        // ISOSpeedRatings comes back as a count and an array; only a single value is taken.
        if (TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &count, &iso) && count == 1 && iso)
            sample.iso = iso[0];
        sample.date = get_text(tif, EXIFTAG_DATETIMEORIGINAL);
        uint8_t* version = nullptr;
        if (TIFFGetField(tif, EXIFTAG_EXIFVERSION, &version) && version)
            sample.exif_version.assign(version, version + 4);
    }
    if (gps != 0 && TIFFReadGPSDirectory(tif, gps)) {
        sample.has_gps = true;
        uint8_t* version = nullptr;
        if (TIFFGetField(tif, GPSTAG_VERSIONID, &version) && version)
            sample.gps_version.assign(version, version + 4);
        sample.latitude_ref = get_text(tif, GPSTAG_LATITUDEREF);
        sample.latitude = get_rationals(tif, GPSTAG_LATITUDE, 3);
    }
    // Returns to the page only when one of the custom directories was tried; otherwise the page is
    // still current.
    if (exif != 0 || gps != 0)
        TIFFSetSubDirectory(tif, page);
    return sample;
}

void expect_same_metadata(const MetadataSample& expected, const MetadataSample& actual)
{
    EXPECT_EQ(actual.xmp, expected.xmp);
    EXPECT_EQ(actual.iptc, expected.iptc);
    EXPECT_EQ(actual.photoshop, expected.photoshop);
    // ASSERT ends the function here, since comparing EXIF or GPS fields is meaningless when one
    // side lacks them.
    ASSERT_EQ(actual.has_exif, expected.has_exif);
    ASSERT_EQ(actual.has_gps, expected.has_gps);
    // Tolerance relative to the exposure, as the value may have passed through a float.
    EXPECT_NEAR(actual.exposure, expected.exposure, expected.exposure * 1e-6);
    EXPECT_EQ(actual.iso, expected.iso);
    EXPECT_EQ(actual.date, expected.date);
    EXPECT_EQ(actual.exif_version, expected.exif_version);
    EXPECT_EQ(actual.gps_version, expected.gps_version);
    EXPECT_EQ(actual.latitude_ref, expected.latitude_ref);
    // A size mismatch stops the comparison before the element loop could index past the shorter
    // vector.
    ASSERT_EQ(actual.latitude.size(), expected.latitude.size());
    for (size_t i = 0; i < expected.latitude.size(); ++i)
        EXPECT_NEAR(actual.latitude[i], expected.latitude[i], 1e-4);
}

} // namespace fixtures
