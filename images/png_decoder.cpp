#include "images/png_decoder.h"
#include "images/decode_status.h"
#include "images/image_page_writer.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Plain data shared with libpng's callbacks and across its longjmp.
struct PngRun
{
    png_structp png;
    png_infop info;
    const uint8_t* data;
    size_t size;
    size_t position;
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int color_type;
    int channels;       // after the transforms
    size_t row_bytes;   // after the transforms
    bool palette_alpha; // palette with transparency: expanded to colour plus alpha
    bool interlaced;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_read(png_structp png, png_bytep target, png_size_t length)
{
    auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
    if (length > run->size - run->position)
        png_error(png, "truncated");
    std::memcpy(target, run->data + run->position, length);
    run->position += length;
}

// A palette with any entry less than opaque becomes colour with an alpha channel: an entry
// turned white would lose what the file says is behind it.
void classify_palette_transparency(PngRun* run)
{
    png_bytep trans = nullptr;
    int count = 0;
    png_color_16p trans_color = nullptr;
    if (!png_get_tRNS(run->png, run->info, &trans, &count, &trans_color) || !trans || count <= 0)
        return;
    for (int i = 0; i < count && i < 256; ++i)
        if (trans[i] != 255)
            run->palette_alpha = true;
}

// Reads the header and sets the transforms. False on any failure.
bool read_header(PngRun* run)
{
    if (setjmp(png_jmpbuf(run->png)))
        return false;
    png_set_user_limits(run->png, kMaxImageSide, kMaxImageSide);
    // libpng allocates a chunk's claimed length before reading it; no chunk can be longer
    // than the file. The one decompressed chunk kept, the ICC profile, may inflate: it gets
    // four times the file or 256 KiB, whichever is more. Chunks this decoder never looks at
    // are skipped without being held in memory at all.
    constexpr size_t kProfileFloor = size_t(256) << 10;
    png_set_chunk_malloc_max(run->png, std::max(run->size * 4, kProfileFloor));
    png_set_chunk_cache_max(run->png, 32);
    static const png_byte unused_chunks[] =
        "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0tIME\0oFFs";
    png_set_keep_unknown_chunks(run->png, PNG_HANDLE_CHUNK_NEVER, unused_chunks,
                                static_cast<int>(sizeof unused_chunks / 5));
    png_set_keep_unknown_chunks(run->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_read_fn(run->png, run, on_png_read);
    png_read_info(run->png, run->info);
    int interlace = 0;
    png_get_IHDR(run->png, run->info, &run->width, &run->height, &run->bit_depth, &run->color_type,
                 &interlace, nullptr, nullptr);
    run->interlaced = interlace != PNG_INTERLACE_NONE;
    const bool has_trns = png_get_valid(run->png, run->info, PNG_INFO_tRNS) != 0;
    switch (run->color_type) {
    case PNG_COLOR_TYPE_PALETTE:
        classify_palette_transparency(run);
        if (run->palette_alpha) {
            png_set_palette_to_rgb(run->png);
            png_set_tRNS_to_alpha(run->png);
        }
        break;
    case PNG_COLOR_TYPE_GRAY:
        if (run->bit_depth == 1 && !has_trns)
            break;
        png_set_expand_gray_1_2_4_to_8(run->png);
        if (has_trns)
            png_set_tRNS_to_alpha(run->png);
        break;
    case PNG_COLOR_TYPE_RGB:
        if (has_trns)
            png_set_tRNS_to_alpha(run->png);
        break;
    default:
        break;
    }
    png_set_interlace_handling(run->png);
    png_read_update_info(run->png, run->info);
    run->channels = png_get_channels(run->png, run->info);
    run->row_bytes = png_get_rowbytes(run->png, run->info);
    return true;
}

bool read_pixels(PngRun* run, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(run->png)))
        return false;
    png_read_image(run->png, rows);
    return true;
}

int meters_to_dpi(png_uint_32 per_metre)
{
    if (per_metre == 0)
        return 96;
    return static_cast<int>(per_metre * 0.0254 + 0.5);
}

void set_gray_ramp(DecodedImage& image)
{
    for (size_t i = 0; i < image.palette.size(); ++i) {
        const auto level = static_cast<uint8_t>(i * 255 / (image.palette.size() - 1));
        image.palette[i] = {level, level, level};
    }
}

// The palette of a palette image, or the gray ramp of a gray one.
void set_palette(PngRun& run, DecodedImage& image)
{
    if (run.color_type == PNG_COLOR_TYPE_PALETTE && !run.palette_alpha) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(run.png, run.info, &palette, &count) && palette) {
            for (int i = 0; i < count && static_cast<size_t>(i) < image.palette.size(); ++i)
                image.palette[i] = {palette[i].red, palette[i].green, palette[i].blue};
        }
    } else if (image.bits_per_pixel <= 8) {
        set_gray_ramp(image);
    }
}

// What surrounds the pixels: resolution and colour profile.
bool finish_image(PngRun& run, DecodedImage& image)
{
    png_uint_32 x_per_metre = 0, y_per_metre = 0;
    int unit = 0;
    if (png_get_pHYs(run.png, run.info, &x_per_metre, &y_per_metre, &unit) &&
        unit == PNG_RESOLUTION_METER) {
        image.xres = meters_to_dpi(x_per_metre);
        image.yres = meters_to_dpi(y_per_metre);
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_length = 0;
    if (png_get_iCCP(run.png, run.info, &name, &compression, &profile, &profile_length) &&
        profile != nullptr && profile_length > 0) {
        try {
            image.icc.assign(profile, profile + profile_length);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    image.frame_count = 1;
    return true;
}

// The decoded image's depth for the library's output rows.
int target_depth(const PngRun& run)
{
    if (run.bit_depth == 16)
        return 16 * run.channels;
    if (run.color_type == PNG_COLOR_TYPE_PALETTE && !run.palette_alpha)
        return run.bit_depth == 1 ? 1 : run.bit_depth <= 4 ? 4 : 8;
    if (run.color_type == PNG_COLOR_TYPE_GRAY && run.channels == 1 && run.bit_depth == 1)
        return 1;
    return run.channels >= 3 ? 24 : 8;
}

// One library row into a decoded row (`target` zeroed) and its alpha values (when given).
void convert_row(const PngRun& run, const uint8_t* source, const DecodedImage& image,
                 uint8_t* target, uint8_t* alpha)
{
    const uint32_t width = image.width;
    if (image.bits_per_pixel == 1 || (image.bits_per_pixel == 4 && run.bit_depth == 4) ||
        (image.bits_per_pixel == 8 && !alpha && run.channels == 1)) {
        std::memcpy(target, source, image.row_bytes());
        return;
    }
    if (image.bits_per_pixel == 4) {
        // 2-bit palette indices widened to 4 bits.
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned index = (source[x / 4] >> (6 - 2 * (x % 4))) & 3u;
            target[x / 2] = static_cast<uint8_t>(target[x / 2] | (index << (x % 2 ? 0 : 4)));
        }
        return;
    }
    if (image.bits_per_pixel == 8) {
        for (uint32_t x = 0; x < width; ++x) {
            target[x] = source[2 * size_t{x}];
            alpha[x] = source[2 * size_t{x} + 1];
        }
        return;
    }
    const size_t step = static_cast<size_t>(run.channels);
    for (uint32_t x = 0; x < width; ++x, source += step, target += 3) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
        if (alpha)
            alpha[x] = source[3];
    }
}

// 16-bit samples are kept whole: the library's big-endian rows become host-order samples.
bool fill_deep_image(PngRun& run, DecodedImage& image)
{
    const auto channels = static_cast<size_t>(run.channels);
    if (channels < 1 || channels > 4 || run.row_bytes != size_t{run.width} * channels * 2)
        return false;
    const uint64_t library_bytes = uint64_t{run.row_bytes} * run.height;
    // The library's rows and the samples, each the same size.
    if (!image_size_allowed(run.width, run.height, 16 * run.channels, library_bytes))
        return false;
    std::vector<uint8_t> buffer;
    std::vector<png_bytep> rows;
    try {
        buffer.resize(static_cast<size_t>(library_bytes));
        rows.resize(run.height);
        image.deep.resize(static_cast<size_t>(library_bytes / 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t y = 0; y < run.height; ++y)
        rows[y] = buffer.data() + run.row_bytes * y;
    if (!read_pixels(&run, rows.data()))
        return false;
    for (size_t i = 0; i < image.deep.size(); ++i)
        image.deep[i] = static_cast<uint16_t>(buffer[2 * i] << 8 | buffer[2 * i + 1]);
    image.deep_channels = run.channels;
    return true;
}

bool fill_image(PngRun& run, DecodedImage& image)
{
    if (run.bit_depth == 16) {
        image.width = run.width;
        image.height = run.height;
        image.bits_per_pixel = target_depth(run);
        return fill_deep_image(run, image) && finish_image(run, image);
    }
    image.width = run.width;
    image.height = run.height;
    image.bits_per_pixel = target_depth(run);
    const bool with_alpha = run.channels == 2 || run.channels == 4 || run.palette_alpha;
    const uint64_t library_bytes = uint64_t{run.row_bytes} * run.height;
    const uint64_t alpha_bytes = with_alpha ? uint64_t{run.width} * run.height : 0;
    if (!image_size_allowed(run.width, run.height, image.bits_per_pixel,
                            library_bytes + alpha_bytes))
        return false;
    std::vector<uint8_t> buffer;
    std::vector<png_bytep> rows;
    try {
        buffer.resize(static_cast<size_t>(library_bytes));
        rows.resize(run.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!allocate_image(image, with_alpha))
        return false;
    for (uint32_t y = 0; y < run.height; ++y)
        rows[y] = buffer.data() + run.row_bytes * y;
    if (!read_pixels(&run, rows.data()))
        return false;

    set_palette(run, image);
    for (uint32_t y = 0; y < run.height; ++y) {
        const uint32_t bottom_row = run.height - 1 - y;
        convert_row(run, rows[y], image, image.row(bottom_row),
                    with_alpha ? image.alpha_row(bottom_row) : nullptr);
    }
    return finish_image(run, image);
}

bool read_one_row(PngRun* run, png_bytep row)
{
    if (setjmp(png_jmpbuf(run->png)))
        return false;
    png_read_row(run->png, row, nullptr);
    return true;
}

// Row by row into the page: the library's row, one decoded row and its alpha are all that
// is held. Data that fail part way (a cut or damaged file) set decode status 5; the rows
// decoded so far stay and the rest are zero. `rows_started` tells whether any row was asked
// for: a directory with rows written cannot be dropped.
int stream_rows(PngRun& run, TIFF* output, bool& rows_started)
{
    DecodedImage shape;
    shape.width = run.width;
    shape.height = run.height;
    shape.bits_per_pixel = target_depth(run);
    const bool with_alpha = run.channels == 2 || run.channels == 4 || run.palette_alpha;
    // The same limit as a decode of the whole image, so that the same files are taken.
    const uint64_t library_bytes = uint64_t{run.row_bytes} * run.height;
    const uint64_t alpha_bytes = with_alpha ? uint64_t{run.width} * run.height : 0;
    if (!image_size_allowed(run.width, run.height, shape.bits_per_pixel,
                            library_bytes + alpha_bytes))
        return 0;
    if (shape.bits_per_pixel <= 8)
        shape.palette.resize(size_t{1} << shape.bits_per_pixel, PaletteEntry{0, 0, 0});
    set_palette(run, shape);
    if (!finish_image(run, shape))
        return 0;
    std::vector<uint8_t> library_row(run.row_bytes), row(shape.row_bytes()),
        alpha(with_alpha ? run.width : 0);
    bool failed = false;
    // Interlaced rows arrive in passes over the whole image: the library's image is the one
    // copy held, and each page row is converted from it as it is written.
    std::vector<uint8_t> library_image;
    std::vector<png_bytep> library_rows;
    if (run.interlaced) {
        library_image.resize(static_cast<size_t>(library_bytes));
        library_rows.resize(run.height);
        for (uint32_t y = 0; y < run.height; ++y)
            library_rows[y] = library_image.data() + run.row_bytes * y;
        // Rows the library did not reach stay zero; the file is reported damaged.
        if (!read_pixels(&run, library_rows.data())) {
            failed = true;
            decode_status_set(5);
        }
    }
    return write_image_page_rows(
        output, shape, with_alpha,
        [&](uint32_t y, const uint8_t*& out_row, const uint8_t*& out_alpha) {
            rows_started = true;
            std::fill(row.begin(), row.end(), uint8_t{0});
            std::fill(alpha.begin(), alpha.end(), uint8_t{255});
            const uint8_t* source = library_row.data();
            if (run.interlaced) {
                source = library_rows[y];
            } else if (!failed && !read_one_row(&run, library_row.data())) {
                // After the library's error it must not be called again.
                failed = true;
                decode_status_set(5);
            }
            if (run.interlaced || !failed)
                convert_row(run, source, shape, row.data(), with_alpha ? alpha.data() : nullptr);
            out_row = row.data();
            out_alpha = with_alpha ? alpha.data() : nullptr;
            return true;
        });
}

bool start_png(PngRun& run, const uint8_t* data, size_t size)
{
    std::memset(&run, 0, sizeof(run));
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    run.data = data;
    run.size = size;
    run.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!run.png)
        return false;
    run.info = png_create_info_struct(run.png);
    return run.info != nullptr;
}

void end_png(PngRun& run)
{
    if (run.png)
        png_destroy_read_struct(&run.png, run.info ? &run.info : nullptr, nullptr);
}

// Drops the tags and rows set so far, so that no half page is written with the next one.
void discard_directory(TIFF* output)
{
    TIFFSetField(output, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFFreeDirectory(output);
    TIFFCreateDirectory(output);
}

} // namespace

int write_png_page(TIFF* output, const uint8_t* data, size_t size)
{
    if (output == nullptr)
        return 0;
    PngRun run;
    int written = 0;
    bool whole_image = false;
    bool rows_started = false;
    try {
        if (start_png(run, data, size) && read_header(&run)) {
            // 16-bit samples go another way: those are decoded whole.
            whole_image = run.bit_depth == 16;
            if (!whole_image)
                written = stream_rows(run, output, rows_started);
        }
    } catch (const std::bad_alloc&) {
        written = 0;
    }
    end_png(run);
    if (whole_image) {
        DecodedImage image;
        written = decode_png(data, size, image) ? write_image_page(output, image) : 0;
    } else if (!written && !rows_started) {
        // Tags may be set; no row is written yet, so the directory can still go.
        discard_directory(output);
    }
    return written;
}

bool decode_png(const uint8_t* data, size_t size, DecodedImage& image)
{
    image = DecodedImage{};
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    PngRun run;
    std::memset(&run, 0, sizeof(run));
    run.data = data;
    run.size = size;
    run.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!run.png)
        return false;
    run.info = png_create_info_struct(run.png);
    bool ok = run.info && read_header(&run) && fill_image(run, image);
    png_destroy_read_struct(&run.png, run.info ? &run.info : nullptr, nullptr);
    if (!ok)
        image = DecodedImage{};
    return ok;
}
