// Workloads of the merge and split benchmark, and the check that outputs carry their inputs'
// data.
//
//   bench_workload generate DIR [--g4 N] [--jpeg N] [--jpeg-tiff-pages N] [--size WxH]
//       DIR/g4/page_NNNN.tif    one CCITT G4 page each, like a scanned book
//       DIR/jpeg/photo_NNNN.jpg baseline JPEG files, quality 85
//       DIR/jpegtiff/book.tif   one multi-page YCbCr JPEG TIFF with 16-row strips
//   bench_workload verify-merge [--first K] OUTPUT.tif SOURCE...
//       every page of OUTPUT against the pages of the sources, in order
//   bench_workload verify-split [--first K] INPUT.tif FILE...
//       every page of INPUT against one output file each (.tif or .jpg)
//   --first K checks only the first K pages (a peer tool given part of the workload).
//
// A page counts as "raw" when its compressed bytes are the source's, "coefficients" when its
// JPEG data decode to the same DCT coefficients, "pixels" when it decodes to the same pixels,
// and "LOSSY" otherwise. Verification prints one summary line; exit code 0 when lossless.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Deleter for Tiff, so every early return in the functions below still closes the open file.
struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// A file that cannot be read yields an empty vector, which load_page treats as a failed page.
Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- libjpeg with errors that unwind ----

struct JpegError
{
    // Must stay the first member: error_exit casts the jpeg_error_mgr pointer libjpeg holds back
    // to the JpegError around it.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void error_exit(j_common_ptr info)
{
    // Replaces libjpeg's default error exit, which ends the process, with a jump back to the
    // setjmp of the calling function, which destroys the libjpeg object and returns false.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Keeps libjpeg warnings and error texts off the console.
void no_output(j_common_ptr) {}

bool encode_jpeg(const uint8_t* rgb, uint32_t width, uint32_t height, unsigned char** buffer,
                 unsigned long* size)
{
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = error_exit;
    error.manager.output_message = no_output;
    // Returns here a second time, with a nonzero value, when libjpeg reports an error.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates *buffer as the stream grows; the caller frees it with free, even after a
    // failure.
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    // Density unit 1 is dots per inch, so the files claim 300 dpi like the TIFF pages.
    info.density_unit = 1;
    info.X_density = 300;
    info.Y_density = 300;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // One scanline at a time, starting at byte next_scanline * width * 3 of the packed RGB
        // input; the cast only satisfies libjpeg's non-const row type.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t{info.next_scanline} * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Quantised coefficients of every component, block rows cut to the component's size.
using Coefficients = std::vector<std::vector<int16_t>>;

// Reads the quantised DCT blocks without an inverse transform, so two streams that carry the same
// coefficients compare equal even if their bytes differ.
bool decode_coefficients(const uint8_t* data, size_t size, Coefficients* out)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = error_exit;
    error.manager.output_message = no_output;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Each component has a virtual array of blocks, read one block row at a time below.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    out->resize(static_cast<size_t>(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        // Uses height_in_blocks and width_in_blocks, the component's own size, so any blocks the
        // array holds past it are left out; each component gets width_in_blocks * height_in_blocks
        // * 64 values, appended to what out already holds.
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                              arrays[c], row, 1, FALSE);
            auto& target = (*out)[static_cast<size_t>(c)];
            for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
                target.insert(target.end(), blocks[0][column], blocks[0][column] + DCTSIZE2);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decode_pixels(const uint8_t* data, size_t size, std::vector<uint32_t>* out, uint32_t* width,
                   uint32_t* height)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = error_exit;
    error.manager.output_message = no_output;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Asking for RGB makes libjpeg convert YCbCr data, so every decoded page has three samples per
    // pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = info.output_width;
    *height = info.output_height;
    out->assign(size_t{info.output_width} * info.output_height, 0);
    std::vector<JSAMPLE> row(size_t{info.output_width} * 3);
    while (info.output_scanline < info.output_height) {
        const size_t y = info.output_scanline;
        JSAMPROW pointer = row.data();
        jpeg_read_scanlines(&info, &pointer, 1);
        // Packs red in the low byte, then green, blue and a full alpha byte, the order
        // TIFFReadRGBAImage uses, so JPEG-file pixels and TIFF pixels compare as equal words.
        for (size_t x = 0; x < info.output_width; ++x)
            (*out)[y * info.output_width + x] = 0xFF000000u | uint32_t{row[3 * x + 2]} << 16 |
                                                uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// ---- workload generation ----

// A page of text-like marks: lines of words made of small stroke glyphs.
std::vector<uint8_t> text_page_bits(uint32_t width, uint32_t height, uint32_t seed)
{
    // One bit per pixel, rows rounded up to whole bytes; set bits are the marks, which MINISWHITE
    // in write_g4_page shows as black.
    const size_t stride = (width + 7) / 8;
    std::vector<uint8_t> bits(stride * height, 0);
    std::mt19937 random(seed);
    auto set_box = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        // Clips at the page edges, so strokes near the bottom or right are cut short; the leftmost
        // pixel of each byte is its high bit, 0x80.
        for (uint32_t y = y0; y < y0 + h && y < height; ++y)
            for (uint32_t x = x0; x < x0 + w && x < width; ++x)
                bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    // Glyph sizes grow with the page: at 2480 pixels wide the scale is 4, lines are 60 pixels,
    // glyphs 24 and the side margins 248.
    const uint32_t scale = std::max<uint32_t>(1, width / 620);
    const uint32_t line_height = 15 * scale;
    const uint32_t glyph_width = 6 * scale;
    const uint32_t margin = width / 10;
    // Text lines fill the page from one twelfth below the top to one twelfth above the bottom; for
    // 3508 rows that is rows 292 to 3216.
    for (uint32_t top = height / 12; top + line_height < height - height / 12; top += line_height) {
        uint32_t x = margin;
        while (x + glyph_width < width - margin) {
            // A word has 2 to 9 letters, each letter 2 to 4 random horizontal or vertical strokes
            // inside its glyph cell.
            const uint32_t letters = 2 + random() % 8;
            for (uint32_t i = 0; i < letters && x + glyph_width < width - margin; ++i) {
                const uint32_t strokes = 2 + random() % 3;
                for (uint32_t s = 0; s < strokes; ++s) {
                    const bool vertical = random() % 2;
                    const uint32_t sx = x + random() % (glyph_width - scale);
                    const uint32_t sy = top + random() % (8 * scale);
                    if (vertical)
                        set_box(sx, sy, scale, 3 * scale + random() % (5 * scale));
                    else
                        set_box(x + random() % (2 * scale), sy, 3 * scale + random() % (3 * scale),
                                scale);
                }
                x += glyph_width;
            }
            // An empty glyph cell separates words.
            x += glyph_width;
        }
    }
    return bits;
}

// A scanned-photo-like page: gradients, soft shapes, text marks and sensor noise.
std::vector<uint8_t> photo_pixels(uint32_t width, uint32_t height, uint32_t seed)
{
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    std::mt19937 random(seed);
    // A seeded disc of random centre and a radius of a quarter to half the width sits over two
    // colour gradients.
    const uint32_t cx = random() % width;
    const uint32_t cy = random() % height;
    const uint32_t radius = width / 4 + random() % (width / 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const int64_t dx = int64_t{x} - cx;
            const int64_t dy = int64_t{y} - cy;
            const bool inside = dx * dx + dy * dy < int64_t{radius} * radius;
            // One noise value per pixel, from -4 to 4, is added to all three channels alike.
            const int noise = static_cast<int>(random() % 9) - 4;
            int r = 200 + static_cast<int>(x * 40 / width) + noise;
            int g = 190 + static_cast<int>(y * 50 / height) + noise;
            int b = 170 + noise;
            if (inside) {
                r -= 90;
                g -= 40;
                b += 30;
            }
            // Dark marks in 40-row bands every 120 rows, with every fourth 13-pixel column group
            // left clear and a diagonal pattern picking 4 of every 11 residues, imitate printed
            // text.
            if ((y / 40) % 3 == 0 && (x / 13) % 4 != 0 && ((x * 7 + y * 3 + seed) % 11) < 4) {
                r = g = b = 40 + noise;
            }
            uint8_t* pixel = &rgb[(size_t{y} * width + x) * 3];
            pixel[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
            pixel[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
            pixel[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
        }
    }
    return rgb;
}

bool write_g4_page(const fs::path& path, uint32_t width, uint32_t height, uint32_t seed)
{
    // The Tiff guard closes the file on every return, and TIFFClose also writes the directory set
    // up here.
    Tiff tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff)
        return false;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // The whole page is one strip, written by one call below.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The seed is the page number passed by generate, so each page differs but the set is the same
    // on every run.
    std::vector<uint8_t> bits = text_page_bits(width, height, seed);
    return TIFFWriteEncodedStrip(t, 0, bits.data(), static_cast<tmsize_t>(bits.size())) >= 0;
}

bool write_jpeg_file(const fs::path& path, uint32_t width, uint32_t height, uint32_t seed)
{
    const std::vector<uint8_t> rgb = photo_pixels(width, height, seed);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = encode_jpeg(rgb.data(), width, height, &buffer, &size);
    if (ok) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(size));
        ok = static_cast<bool>(out);
    }
    // The buffer is freed whether or not encoding or writing succeeded.
    std::free(buffer);
    return ok;
}

bool write_jpeg_tiff(const fs::path& path, uint32_t width, uint32_t height, int pages)
{
    Tiff tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff)
        return false;
    TIFF* t = tiff.get();
    // Every field is set again for each page, because TIFFWriteDirectory starts an empty directory
    // for the next one.
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        // With JPEGCOLORMODE_RGB libtiff takes RGB rows and converts them to YCbCr itself, so the
        // same packed RGB as the JPEG files can be written.
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // Sixteen rows is one MCU row under 2x2 subsampling, so each strip holds whole MCU rows
        // except possibly the last.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Page seeds start at 1000 and rise by page, so each page of the book has its own picture.
        const std::vector<uint8_t> rgb =
            photo_pixels(width, height, 1000 + static_cast<uint32_t>(page));
        for (uint32_t row = 0, strip = 0; row < height; row += 16, ++strip) {
            // The last strip is shorter when the height is not a multiple of 16: 3508 rows give
            // 219 full strips and one of 4 rows.
            const uint32_t rows = std::min<uint32_t>(16, height - row);
            if (TIFFWriteEncodedStrip(t, strip, const_cast<uint8_t*>(&rgb[size_t{row} * width * 3]),
                                      static_cast<tmsize_t>(size_t{rows} * width * 3)) < 0)
                return false;
        }
        if (!TIFFWriteDirectory(t))
            return false;
    }
    return true;
}

int generate(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: generate DIR [--g4 N] [--jpeg N] [--jpeg-tiff-pages N] [--size WxH]\n");
        return 2;
    }
    const fs::path dir = argv[2];
    // The default page is 2480 by 3508 pixels, A4 at 300 dpi, with 1000 G4 pages, 100 JPEG files
    // and a 100-page JPEG TIFF.
    int g4 = 1000, jpeg = 100, jpeg_tiff_pages = 100;
    uint32_t width = 2480, height = 3508;
    // Options are read as name and value pairs; an unknown name is skipped with its value, a
    // trailing name with no value is ignored, and atoi turns a non-number into 0, which writes no
    // files of that kind.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--g4")
            g4 = std::atoi(argv[i + 1]);
        else if (option == "--jpeg")
            jpeg = std::atoi(argv[i + 1]);
        else if (option == "--jpeg-tiff-pages")
            jpeg_tiff_pages = std::atoi(argv[i + 1]);
        else if (option == "--size" && std::sscanf(argv[i + 1], "%ux%u", &width, &height) != 2)
            return 2;
    }
    TIFFSetWarningHandler(nullptr);
    // All three folders are created even when a count is 0.
    for (const char* sub : {"g4", "jpeg", "jpegtiff"})
        fs::create_directories(dir / sub);
    char name[64];
    for (int i = 1; i <= g4; ++i) {
        // Four-digit numbers keep names in order when sorted as text, up to 9999.
        std::snprintf(name, sizeof name, "page_%04d.tif", i);
        if (!write_g4_page(dir / "g4" / name, width, height, static_cast<uint32_t>(i)))
            return 1;
    }
    for (int i = 1; i <= jpeg; ++i) {
        std::snprintf(name, sizeof name, "photo_%04d.jpg", i);
        if (!write_jpeg_file(dir / "jpeg" / name, width, height, static_cast<uint32_t>(i)))
            return 1;
    }
    if (jpeg_tiff_pages > 0 &&
        !write_jpeg_tiff(dir / "jpegtiff" / "book.tif", width, height, jpeg_tiff_pages))
        return 1;
    return 0;
}

// ---- verification ----

// One page of the data to compare: a TIFF page (file and directory) or a JPEG file.
struct PageRef
{
    fs::path path;
    int directory = -1; // -1: the whole file is a JPEG stream
};

struct PageData
{
    // False when the file could not be read or a strip or tile came back short; compare then skips
    // the raw and coefficient checks.
    bool ok = false;
    uint16_t compression = 0;
    std::vector<Bytes> chunks; // raw strips or tiles, or the JPEG file
    // The directory's JPEGTABLES, empty for JPEG files and for pages without the tag.
    Bytes jpeg_tables;
};

PageData load_page(const PageRef& ref)
{
    PageData data;
    // A JPEG file becomes one chunk marked as JPEG, so page_coefficients decodes it like a strip.
    if (ref.directory < 0) {
        data.chunks.push_back(read_file(ref.path));
        data.compression = COMPRESSION_JPEG;
        data.ok = !data.chunks[0].empty();
        return data;
    }
    Tiff tiff(TIFFOpen(ref.path.c_str(), "r"));
    if (!tiff || !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(ref.directory)))
        return data;
    TIFF* t = tiff.get();
    // Defaulted, so a directory without the tag reads as no compression rather than leaving 0.
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &data.compression);
    uint32_t table_size = 0;
    const uint8_t* tables = nullptr;
    // Copied now, since the pointer belongs to the TIFF that closes when this function returns.
    if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &table_size, &tables) && tables != nullptr)
        data.jpeg_tables.assign(tables, tables + table_size);
    const bool tiled = TIFFIsTiled(t);
    const uint32_t count = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    for (uint32_t i = 0; i < count; ++i) {
        // Each raw chunk is read at its recorded byte count; any short read returns with ok still
        // false.
        const uint64_t size = TIFFGetStrileByteCount(t, i);
        Bytes chunk(static_cast<size_t>(size));
        const tmsize_t got =
            tiled ? TIFFReadRawTile(t, i, chunk.data(), static_cast<tmsize_t>(size))
                  : TIFFReadRawStrip(t, i, chunk.data(), static_cast<tmsize_t>(size));
        if (got != static_cast<tmsize_t>(size))
            return data;
        data.chunks.push_back(std::move(chunk));
    }
    data.ok = true;
    return data;
}

std::optional<Coefficients> page_coefficients(const PageData& page)
{
    // Only JPEG data have coefficients; other pages go on to the pixel check.
    if (page.compression != COMPRESSION_JPEG)
        return std::nullopt;
    Coefficients all;
    for (const Bytes& chunk : page.chunks) {
        Bytes stream;
        // A TIFF JPEG strip is an abbreviated stream that relies on the tables stream; dropping
        // the tables' final 2-byte end marker and the chunk's 2-byte start marker splices them
        // into one complete stream. Chunks without tables are decoded as they are.
        if (page.jpeg_tables.size() > 4 && chunk.size() > 2) {
            stream.assign(page.jpeg_tables.begin(), page.jpeg_tables.end() - 2);
            stream.insert(stream.end(), chunk.begin() + 2, chunk.end());
        } else {
            stream = chunk;
        }
        Coefficients part;
        if (!decode_coefficients(stream.data(), stream.size(), &part))
            return std::nullopt;
        // Coefficients of successive chunks are appended per component in chunk order, and all
        // grows to the most components any chunk had, so a page in strips and a page in one stream
        // each give one sequence per component.
        all.resize(std::max(all.size(), part.size()));
        for (size_t c = 0; c < part.size(); ++c)
            all[c].insert(all[c].end(), part[c].begin(), part[c].end());
    }
    return all;
}

std::optional<std::vector<uint32_t>> page_pixels(const PageRef& ref)
{
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    if (ref.directory < 0) {
        const Bytes bytes = read_file(ref.path);
        if (!decode_pixels(bytes.data(), bytes.size(), &pixels, &width, &height))
            return std::nullopt;
        return pixels;
    }
    Tiff tiff(TIFFOpen(ref.path.c_str(), "r"));
    if (!tiff || !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(ref.directory)))
        return std::nullopt;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // Rejects empty pages and pages over 2^28 pixels (1 GiB of words) before allocating.
    if (uint64_t{width} * height == 0 || uint64_t{width} * height > (uint64_t{1} << 28))
        return std::nullopt;
    pixels.assign(size_t{width} * height, 0);
    // Top-left orientation gives rows top to bottom like decode_pixels; the last argument 0 lets
    // libtiff go on past errors.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, pixels.data(), ORIENTATION_TOPLEFT,
                                   0))
        return std::nullopt;
    return pixels;
}

// The order matters: report counts each Match by its number, 0 for Raw through 3 for Lossy.
enum class Match { Raw, Coefficients, Pixels, Lossy };

// Tries the strongest match first: identical raw chunks with the same compression and tables, then
// equal coefficients, then equal decoded pixels. The pixel check reopens both files itself, so it
// still runs when load_page failed.
Match compare(const PageRef& expected, const PageRef& actual)
{
    const PageData a = load_page(expected);
    const PageData b = load_page(actual);
    if (a.ok && b.ok && a.chunks == b.chunks && a.compression == b.compression &&
        a.jpeg_tables == b.jpeg_tables)
        return Match::Raw;
    if (a.ok && b.ok) {
        const auto ca = page_coefficients(a);
        // When the actual page has no coefficients the call gives nullopt, which never equals a
        // value, so the check falls through to pixels.
        if (ca && ca == page_coefficients(b))
            return Match::Coefficients;
    }
    const auto pa = page_pixels(expected);
    if (pa && pa == page_pixels(actual))
        return Match::Pixels;
    return Match::Lossy;
}

int directories(const fs::path& path)
{
    Tiff tiff(TIFFOpen(path.c_str(), "r"));
    // A file that is not a readable TIFF has 0 directories and so adds no pages.
    return tiff ? TIFFNumberOfDirectories(tiff.get()) : 0;
}

bool is_jpeg_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[2] = {};
    in.read(reinterpret_cast<char*>(head), 2);
    // A JPEG file starts with FF D8; a file shorter than two bytes keeps the zeros and is not
    // taken as JPEG.
    return head[0] == 0xFF && head[1] == 0xD8;
}

std::vector<PageRef> pages_of(const fs::path& path)
{
    if (is_jpeg_file(path))
        return {{path, -1}};
    std::vector<PageRef> pages;
    const int count = directories(path);
    for (int i = 0; i < count; ++i)
        pages.push_back({path, i});
    return pages;
}

// Pairs are compared in order; when page counts differ the summary adds one to the lossy count and
// says LOSSY: with 10 pages expected, 8 produced and no lossy pair it prints "LOSSY: 8/10 pages"
// with lossy 1.
int report(const std::vector<std::pair<PageRef, PageRef>>& pairs, size_t expected_pages,
           size_t actual_pages)
{
    size_t counts[4] = {};
    for (const auto& [expected, actual] : pairs)
        ++counts[static_cast<int>(compare(expected, actual))];
    const bool complete = expected_pages == actual_pages;
    const bool lossless = complete && counts[3] == 0;
    std::printf("%s: %zu/%zu pages; raw %zu, coefficients %zu, pixels %zu, lossy %zu\n",
                lossless ? "lossless" : "LOSSY", actual_pages, expected_pages, counts[0], counts[1],
                counts[2], counts[3] + (complete ? 0 : 1));
    return lossless ? 0 : 1;
}

// Reads "--first K" after the command; returns the index of the first file argument.
int first_pages_option(int argc, char** argv, size_t* limit)
{
    *limit = SIZE_MAX;
    // The option counts only directly after the command and with a value behind it; a value that
    // is not a number gives a limit of 0.
    if (argc > 3 && std::strcmp(argv[2], "--first") == 0) {
        *limit = static_cast<size_t>(std::strtoull(argv[3], nullptr, 10));
        return 4;
    }
    return 2;
}

int verify_merge(int argc, char** argv)
{
    size_t limit = SIZE_MAX;
    const int first = first_pages_option(argc, argv, &limit);
    // Needs the output and at least one source after the options.
    if (argc < first + 2)
        return 2;
    TIFFSetWarningHandler(nullptr);
    // Silences libtiff, so damaged or non-TIFF arguments show up only in the summary.
    TIFFSetErrorHandler(nullptr);
    std::vector<PageRef> expected;
    // Source pages are taken in argument order until the limit is reached; the inner check stops
    // inside a source that has more pages than remain.
    for (int i = first + 1; i < argc && expected.size() < limit; ++i)
        for (const PageRef& page : pages_of(argv[i]))
            if (expected.size() < limit)
                expected.push_back(page);
    // The output is not cut to the limit, so a merged file with more pages than the limit counts
    // as incomplete.
    const std::vector<PageRef> actual = pages_of(argv[first]);
    std::vector<std::pair<PageRef, PageRef>> pairs;
    // Pages are paired by position up to the shorter list; report accounts for the rest through
    // the page counts.
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        pairs.emplace_back(expected[i], actual[i]);
    return report(pairs, expected.size(), actual.size());
}

int verify_split(int argc, char** argv)
{
    size_t limit = SIZE_MAX;
    const int first = first_pages_option(argc, argv, &limit);
    // Only the input is required; with no output files every page counts as missing.
    if (argc < first + 1)
        return 2;
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    std::vector<PageRef> expected = pages_of(argv[first]);
    if (expected.size() > limit)
        expected.resize(limit);
    std::vector<PageRef> actual;
    // Output pages from every file are joined in argument order, a JPEG file counting as one page
    // and a TIFF as all its directories.
    for (int i = first + 1; i < argc; ++i)
        for (const PageRef& page : pages_of(argv[i]))
            actual.push_back(page);
    std::vector<std::pair<PageRef, PageRef>> pairs;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        pairs.emplace_back(expected[i], actual[i]);
    return report(pairs, expected.size(), actual.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Any other command, or none, prints the usage and exits with 2.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate")
        return generate(argc, argv);
    if (command == "verify-merge")
        return verify_merge(argc, argv);
    if (command == "verify-split")
        return verify_split(argc, argv);
    std::fprintf(stderr, "usage: bench_workload generate|verify-merge|verify-split ...\n");
    return 2;
}
