/*
 * Turns BMP data into a DecodedImage, or writes it out as one TIFF page. Uncompressed and bitfield
 * pixels are unpacked row by row through channel masks. RLE4, RLE8 and RLE24 runs are written out
 * pixel by pixel, and JPEG or PNG payloads are passed to their own decoders. Output is indexed at
 * 1, 4 or 8 bits, with 2-bit images widened to 4, or 24-bit BGR with an alpha plane that is
 * dropped when it is zero everywhere. write_bmp_page streams plain images row by row under the
 * same size limit and decodes every other kind whole. Truncated pixel data is kept as far as it
 * goes and is flagged through decode_status_set.
 */
#include "images/bmp_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "images/bmp_header.h"
#include "images/decode_status.h"
#include "images/image_page_writer.h"
#include "images/jpeg_decoder.h"
#include "images/png_decoder.h"

namespace {

// An inch is 0.0254 m, so 3780 pixels per metre gives 96.01, which rounds to 96. Zero or negative
// values give 96.
int metres_to_dpi(int32_t per_metre)
{
    if (per_metre <= 0)
        return 96;
    return static_cast<int>(per_metre * 0.0254 + 0.5);
}

// Two-bit indices widen to four-bit ones and every direct-colour depth becomes 24-bit BGR; 0 marks
// a depth that callers reject.
int output_depth(int bit_count)
{
    switch (bit_count) {
    case 1:
        return 1;
    case 2:
    case 4:
        return 4;
    case 8:
        return 8;
    case 16:
    case 24:
    case 32:
        return 24;
    default:
        return 0;
    }
}

// Rgb accepts any nonzero depth here; output_depth then turns away depths it does not know.
bool compression_fits(const BmpHeader& header)
{
    switch (header.compression) {
    case BmpCompression::Rgb:
        return header.bit_count != 0;
    case BmpCompression::Rle8:
        return header.bit_count == 8;
    case BmpCompression::Rle4:
        return header.bit_count == 4;
    case BmpCompression::Rle24:
        return header.bit_count == 24;
    case BmpCompression::Bitfields:
        return header.bit_count == 16 || header.bit_count == 24 || header.bit_count == 32;
    default:
        return false;
    }
}

// Reads 2^bit_count entries, cut to colours_used when that is smaller, then to the entries that
// fit before the pixels or the end of data. For 8 bits with palette_offset 54, pixel_offset 1078
// and 4-byte entries, (1078 - 54) / 4 = 256 entries are read. Entries beyond image.palette's
// current size are skipped, so the palette must be sized first. Depths above 8 bits have no table.
void read_palette(const uint8_t* data, size_t size, const BmpHeader& header, DecodedImage& image)
{
    if (header.bit_count > 8)
        return;
    size_t count = size_t{1} << header.bit_count;
    if (header.colours_used != 0 && header.colours_used < count)
        count = header.colours_used;
    // The table ends where the pixels begin (when they follow it) or at the end of data.
    size_t end = size;
    // Pixels placed before the table, or past the end of data, give no limit; the end of data is
    // used instead.
    if (header.pixel_offset > header.palette_offset && header.pixel_offset < size)
        end = header.pixel_offset;
    const size_t entry = static_cast<size_t>(header.palette_entry_size);
    // A table that starts at or beyond the limit gives no entries.
    if (header.palette_offset < end)
        count = std::min(count, (end - header.palette_offset) / entry);
    else
        count = 0;
    const uint8_t* table = data + header.palette_offset;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* bgr = table + i * entry;
        // 2-bit images widen to 4 bits: entries 0..3 stay where they are.
        if (i < image.palette.size())
            image.palette[i] = {bgr[2], bgr[1], bgr[0]};
    }
}

// A mask's shift and its largest value after shifting, for scaling to 8 bits.
struct MaskChannel
{
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // Example: mask 0x03E0 has five trailing zero bits, so shift is 5 and max is 31.
    explicit MaskChannel(uint32_t m) : mask(m)
    {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    // Scales the channel to 0..255 with rounding: 16 out of 31 gives (16 * 255 + 15) / 31 = 132. A
    // zero mask gives 0 for every pixel.
    uint8_t get(uint32_t value) const
    {
        if (max == 0)
            return 0;
        // The value is held in 64 bits because v * 255 can exceed 32 bits when a mask spans all 32
        // bits.
        const uint64_t v = (value & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

struct PixelMasks
{
    MaskChannel red, green, blue, alpha;
};

// Without explicit masks, 16-bit pixels are read as 5-5-5 with the top bit unused, and 24- and
// 32-bit pixels as 8 bits per channel.
PixelMasks masks_for(const BmpHeader& header)
{
    if (header.has_masks)
        return {MaskChannel(header.red_mask), MaskChannel(header.green_mask),
                MaskChannel(header.blue_mask), MaskChannel(header.alpha_mask)};
    if (header.bit_count == 16)
        return {MaskChannel(0x7C00), MaskChannel(0x03E0), MaskChannel(0x001F), MaskChannel(0)};
    // 32-bit pixels without masks may carry alpha in their fourth byte.
    const uint32_t alpha = header.bit_count == 32 ? 0xFF000000 : 0;
    return {MaskChannel(0xFF0000), MaskChannel(0xFF00), MaskChannel(0xFF), MaskChannel(alpha)};
}

// Decoded row for file row `file_row` (0 = first row in the file).
uint32_t target_row(const DecodedImage& image, bool top_down, uint64_t file_row)
{
    // For a top-down file, file row r goes to decoded row height - 1 - r; otherwise the two
    // indices match. With height 10, top-down file row 0 lands in row 9. Callers pass rows below
    // height, so the narrowing cast keeps the value.
    const auto row = static_cast<uint32_t>(file_row);
    return top_down ? image.height - 1 - row : row;
}

// One file row into a decoded row (`target` zeroed) and, when given, its alpha values.
void unpack_row(const BmpHeader& header, const PixelMasks& masks, const uint8_t* source,
                const DecodedImage& image, uint8_t* target, uint8_t* alpha)
{
    // Depths 1, 4 and 8 already match the output layout, so each row is copied whole.
    const uint32_t width = image.width;
    switch (header.bit_count) {
    case 1:
    case 4:
    case 8:
        std::memcpy(target, source, image.row_bytes());
        return;
    case 2:
        for (uint32_t x = 0; x < width; ++x) {
            // Pixel x sits in byte x/4 at bit 6 - 2*(x%4) and moves to byte x/2, in the high
            // nibble for even x. Byte 0x1B gives indices 0, 1, 2, 3, which become the bytes 0x01
            // and 0x23; this ORing is why `target` must start zeroed.
            const unsigned index = (source[x / 4] >> (6 - 2 * (x % 4))) & 3u;
            target[x / 2] = static_cast<uint8_t>(target[x / 2] | (index << (x % 2 ? 0 : 4)));
        }
        return;
    default:
        break;
    }
    // Plain 24-bit pixels are already in BGR order and are copied directly.
    if (header.bit_count == 24 && !header.has_masks) {
        std::memcpy(target, source, size_t{width} * 3);
        return;
    }
    // Other depths gather 2, 3 or 4 little-endian bytes into one value and split it through the
    // masks into B, G, R output order.
    const size_t bytes = static_cast<size_t>(header.bit_count / 8);
    for (uint32_t x = 0; x < width; ++x, source += bytes, target += 3) {
        uint32_t value = 0;
        for (size_t b = 0; b < bytes; ++b)
            value |= static_cast<uint32_t>(source[b]) << (8 * b);
        target[0] = masks.blue.get(value);
        target[1] = masks.green.get(value);
        target[2] = masks.red.get(value);
        if (alpha)
            alpha[x] = masks.alpha.get(value);
    }
}

bool decode_uncompressed(const uint8_t* data, size_t size, const BmpHeader& header, bool top_down,
                         DecodedImage& image)
{
    // Rows are padded to 4 bytes. Width 3 at 24 bits is 72 bits, so stride = (72 + 31) / 32 * 4 =
    // 12, while `needed` is the 9 bytes of real pixels.
    const uint64_t stride =
        ((uint64_t{image.width} * static_cast<uint64_t>(header.bit_count) + 31) / 32) * 4;
    const uint64_t needed =
        (uint64_t{image.width} * static_cast<uint64_t>(header.bit_count) + 7) / 8;
    // decode_bmp has already refused pixel_offset >= size, so this subtraction stays positive.
    const uint64_t available = size - header.pixel_offset;
    if (available < needed)
        return false;
    // Rows past the end of a truncated file stay zero and count as damage.
    const uint64_t rows = std::min<uint64_t>(image.height, (available - needed) / stride + 1);
    const PixelMasks masks = masks_for(header);
    for (uint64_t r = 0; r < rows; ++r) {
        const uint32_t row = target_row(image, top_down, r);
        unpack_row(header, masks, data + header.pixel_offset + r * stride, image, image.row(row),
                   image.has_alpha() ? image.alpha_row(row) : nullptr);
    }
    // A short file still returns true: the rows that were read are kept and the status is set.
    if (rows < image.height)
        decode_status_set(5);
    return true;
}

// Writes one run-length pixel; pixels outside the image are dropped.
void put_indexed(DecodedImage& image, bool top_down, uint64_t x, uint64_t y, unsigned index)
{
    // Pixels beyond the image, from long runs or delta moves, are dropped instead of running into
    // other rows.
    if (x >= image.width || y >= image.height)
        return;
    uint8_t* row = image.row(target_row(image, top_down, y));
    if (image.bits_per_pixel == 8) {
        row[x] = static_cast<uint8_t>(index);
    } else {
        // Even x writes the high nibble and odd x the low nibble; the other nibble in the byte is
        // kept.
        const unsigned shift = x % 2 ? 0 : 4;
        row[x / 2] =
            static_cast<uint8_t>((row[x / 2] & ~(0xFu << shift)) | ((index & 0xFu) << shift));
    }
}

void put_colour(DecodedImage& image, bool top_down, uint64_t x, uint64_t y, const uint8_t* bgr)
{
    if (x >= image.width || y >= image.height)
        return;
    std::memcpy(image.row(target_row(image, top_down, y)) + x * 3, bgr, 3);
}

// RLE8, RLE4 and RLE24. Skipped pixels stay index 0 (black for RLE24).
void decode_run_length(const uint8_t* data, size_t size, const BmpHeader& header, bool top_down,
                       DecodedImage& image)
{
    // The kind picks the unit: 4- or 8-bit indices, or 24-bit BGR triplets.
    const int kind = header.compression == BmpCompression::Rle4   ? 4
                     : header.compression == BmpCompression::Rle8 ? 8
                                                                  : 24;
    const uint8_t* p = data + header.pixel_offset;
    const uint8_t* end = data + size;
    uint64_t x = 0, y = 0;
    bool finished = false;
    // Each step reads a count and value pair. The loop stops at the end-of-bitmap code, when fewer
    // than two bytes remain, or once y passes the last row.
    while (!finished && end - p >= 2 && y < image.height) {
        const unsigned count = p[0];
        const unsigned value = p[1];
        p += 2;
        // An encoded run of `count` pixels. In RLE4 the high and low nibbles of `value` alternate:
        // count 5 with value 0x12 gives 1, 2, 1, 2, 1.
        if (count > 0) {
            if (kind == 24) {
                // An RLE24 run is its count and three colour bytes, the first read as `value`.
                if (end - p < 2)
                    break;
                const uint8_t* bgr = p - 1;
                p += 2;
                for (unsigned i = 0; i < count; ++i)
                    put_colour(image, top_down, x + i, y, bgr);
            } else if (kind == 8) {
                for (unsigned i = 0; i < count; ++i)
                    put_indexed(image, top_down, x + i, y, value);
            } else {
                for (unsigned i = 0; i < count; ++i)
                    put_indexed(image, top_down, x + i, y, i % 2 ? value & 0xFu : value >> 4);
            }
            x += count;
            continue;
        }
        // A zero count starts an escape: 0 ends the line, 1 ends the bitmap, 2 moves right and
        // down by the next two bytes, and any larger value is an absolute run of that many pixels.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            finished = true;
        } else if (value == 2) {
            if (end - p < 2)
                break;
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            // An absolute run takes 3 bytes per pixel in RLE24, 1 in RLE8 and half a byte rounded
            // up in RLE4, padded to an even count. So 3 RLE4 pixels take 2 bytes and 5 RLE8 pixels
            // take 6.
            const size_t bytes = kind == 24  ? size_t{value} * 3
                                 : kind == 8 ? value
                                             : (value + 1) / 2;
            const size_t padded = bytes + (bytes & 1);
            // Too few bytes for the pixels ends decoding. Padding missing at the very end is
            // allowed, because the step below is limited to what remains.
            if (static_cast<size_t>(end - p) < bytes)
                break;
            for (unsigned i = 0; i < value; ++i) {
                if (kind == 24)
                    put_colour(image, top_down, x + i, y, p + size_t{i} * 3);
                else if (kind == 8)
                    put_indexed(image, top_down, x + i, y, p[i]);
                else
                    put_indexed(image, top_down, x + i, y, i % 2 ? p[i / 2] & 0xFu : p[i / 2] >> 4);
            }
            x += value;
            p += std::min(padded, static_cast<size_t>(end - p));
        }
    }
    // The status is set only when the data ran out before the end-of-bitmap code while rows were
    // still unfilled.
    if (!finished && y < image.height)
        decode_status_set(5);
}

// BMP files may wrap a whole JPEG or PNG image as their pixel data.
bool decode_embedded(const uint8_t* data, size_t size, const BmpHeader& header, DecodedImage& image)
{
    const uint8_t* start = data + header.pixel_offset;
    // The payload runs from pixel_offset to the end of data, cut to image_size when that is set
    // and smaller.
    size_t length = size - header.pixel_offset;
    if (header.image_size != 0 && header.image_size < length)
        length = header.image_size;
    // Any compression other than Jpeg goes to the PNG decoder; decode_bmp calls this only for
    // those two.
    const bool ok = header.compression == BmpCompression::Jpeg ? decode_jpeg(start, length, image)
                                                               : decode_png(start, length, image);
    return ok;
}

} // namespace

bool decode_bmp(const uint8_t* data, size_t size, DecodedImage& image)
{
    // `image` is reset first, so it never keeps an earlier image's fields.
    image = DecodedImage{};
    BmpHeader header;
    if (!read_bmp_header(data, size, header))
        return false;
    // Pixel data must start inside the buffer; the helpers rely on size - pixel_offset being
    // positive.
    if (header.pixel_offset >= size)
        return false;
    // A negative height marks top-down row order; its absolute value is the row count.
    const bool top_down = header.height < 0;
    const int64_t height = top_down ? -header.height : header.height;
    if (header.width <= 0 || height <= 0 || header.width > kMaxImageSide || height > kMaxImageSide)
        return false;

    // Embedded images get their size and pixels from the wrapped data; the BMP header adds only
    // resolution and a profile below.
    if (header.compression == BmpCompression::Jpeg || header.compression == BmpCompression::Png) {
        if (!decode_embedded(data, size, header, image))
            return false;
    } else {
        if (!compression_fits(header))
            return false;
        image.width = static_cast<uint32_t>(header.width);
        image.height = static_cast<uint32_t>(height);
        image.bits_per_pixel = output_depth(header.bit_count);
        const PixelMasks masks = masks_for(header);
        // Room for alpha is taken only for direct-colour pixels with a nonzero alpha mask. Without
        // explicit masks that means 32-bit pixels.
        const bool may_have_alpha = header.bit_count > 8 && masks.alpha.max != 0;
        if (image.bits_per_pixel == 0 || !allocate_image(image, may_have_alpha))
            return false;
        read_palette(data, size, header, image);
        const bool run_length = header.compression == BmpCompression::Rle8 ||
                                header.compression == BmpCompression::Rle4 ||
                                header.compression == BmpCompression::Rle24;
        // Run-length decoding does not fail outright; damage is reported only through the decode
        // status.
        if (run_length) {
            decode_run_length(data, size, header, top_down, image);
        } else if (!decode_uncompressed(data, size, header, top_down, image)) {
            image = DecodedImage{};
            return false;
        }
        // An alpha byte that is zero everywhere is an unused field, not a transparent image.
        if (image.has_alpha() &&
            std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a == 0; })) {
            image.alpha.clear();
            image.alpha.shrink_to_fit();
        }
    }
    // When either axis is given, both are set, and an axis of 0 becomes 96 through metres_to_dpi.
    if (header.x_pixels_per_metre > 0 || header.y_pixels_per_metre > 0) {
        image.xres = metres_to_dpi(header.x_pixels_per_metre);
        image.yres = metres_to_dpi(header.y_pixels_per_metre);
    }
    if (header.profile_size != 0) {
        const uint8_t* profile = data + header.profile_offset;
        image.icc.assign(profile, profile + header.profile_size);
    }
    image.frame_count = 1;
    return true;
}

// Judges a file from its header bytes and total size before any decoding; true lets it proceed. An
// unreadable header, embedded data or a compression that does not fit is let through here for
// decode_bmp to judge. Only a pixel offset past the file, bad dimensions, an unknown depth or a
// pixel size over the limit are refused.
bool bmp_claims_allowed(const uint8_t* head, size_t head_length, uint64_t file_size)
{
    BmpHeader header;
    if (!read_bmp_header(head, head_length, header))
        return true;
    if (header.pixel_offset >= file_size)
        return false;
    if (header.compression == BmpCompression::Jpeg || header.compression == BmpCompression::Png ||
        !compression_fits(header))
        return true;
    const int64_t height = header.height < 0 ? -header.height : header.height;
    const int depth = output_depth(header.bit_count);
    if (header.width <= 0 || height <= 0 || header.width > kMaxImageSide ||
        height > kMaxImageSide || depth == 0)
        return false;
    // The smallest allocation the decoder would make: the pixels without alpha.
    return image_size_allowed(static_cast<uint32_t>(header.width), static_cast<uint32_t>(height),
                              depth);
}

// Returns 0 on failure, otherwise what write_image_page or write_image_page_rows returns.
int write_bmp_page(TIFF* output, const uint8_t* data, size_t size)
{
    BmpHeader header;
    if (output == nullptr || !read_bmp_header(data, size, header) || header.pixel_offset >= size)
        return 0;
    const bool top_down = header.height < 0;
    const int64_t height = top_down ? -header.height : header.height;
    const bool plain = header.compression == BmpCompression::Rgb ||
                       header.compression == BmpCompression::Bitfields;
    // Only Rgb and Bitfields images with a fitting depth and valid dimensions take the streaming
    // path; everything else is decoded whole first.
    if (!plain || !compression_fits(header) || header.width <= 0 || height <= 0 ||
        header.width > kMaxImageSide || height > kMaxImageSide) {
        // Run-length and embedded data are decoded whole.
        DecodedImage image;
        return decode_bmp(data, size, image) ? write_image_page(output, image) : 0;
    }
    DecodedImage shape;
    shape.width = static_cast<uint32_t>(header.width);
    shape.height = static_cast<uint32_t>(height);
    shape.bits_per_pixel = output_depth(header.bit_count);
    const PixelMasks masks = masks_for(header);
    const bool may_have_alpha = header.bit_count > 8 && masks.alpha.max != 0;
    // The same limit as a decode of the whole image, so that the same files are taken.
    const uint64_t alpha_bytes = may_have_alpha ? uint64_t{shape.width} * shape.height : 0;
    if (shape.bits_per_pixel == 0 ||
        !image_size_allowed(shape.width, shape.height, shape.bits_per_pixel, alpha_bytes))
        return 0;
    // The same row arithmetic as decode_uncompressed: 4-byte padded stride, unpadded last row, and
    // as many whole rows as the data holds.
    const uint64_t stride =
        ((uint64_t{shape.width} * static_cast<uint64_t>(header.bit_count) + 31) / 32) * 4;
    const uint64_t needed =
        (uint64_t{shape.width} * static_cast<uint64_t>(header.bit_count) + 7) / 8;
    const uint64_t available = size - header.pixel_offset;
    if (available < needed)
        return 0;
    const uint64_t rows = std::min<uint64_t>(shape.height, (available - needed) / stride + 1);
    // The palette is sized to 2^depth before read_palette, which fills only entries that exist. A
    // 2-bit file gets 16 entries, of which 4 are read.
    if (shape.bits_per_pixel <= 8)
        shape.palette.resize(size_t{1} << shape.bits_per_pixel, PaletteEntry{0, 0, 0});
    read_palette(data, size, header, shape);
    if (header.x_pixels_per_metre > 0 || header.y_pixels_per_metre > 0) {
        shape.xres = metres_to_dpi(header.x_pixels_per_metre);
        shape.yres = metres_to_dpi(header.y_pixels_per_metre);
    }
    if (header.profile_size != 0) {
        const uint8_t* profile = data + header.profile_offset;
        shape.icc.assign(profile, profile + header.profile_size);
    }
    std::vector<uint8_t> row(shape.row_bytes()), alpha(may_have_alpha ? shape.width : 0);
    const uint8_t* pixels = data + header.pixel_offset;
    // An alpha byte that is zero everywhere is an unused field, not a transparent image; rows
    // missing from a cut file count as opaque.
    bool with_alpha = may_have_alpha && rows < shape.height;
    // Reads the rows once before writing, stopping at the first nonzero alpha, to decide whether
    // the page gets an alpha plane; the rows are unpacked again as they are written.
    for (uint64_t r = 0; may_have_alpha && !with_alpha && r < rows; ++r) {
        unpack_row(header, masks, pixels + r * stride, shape, row.data(), alpha.data());
        with_alpha = std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 0; });
    }
    if (rows < shape.height)
        decode_status_set(5);
    return write_image_page_rows(
        output, shape, with_alpha,
        [&](uint32_t top_row, const uint8_t*& out_row, const uint8_t*& out_alpha) {
            // For a top-down file the requested row is the file row; otherwise it counts from the
            // other end, so with height 10, top_row 0 reads file row 9. Each row is zeroed and its
            // alpha set to 255 first, so rows past a cut file come out zero-filled and opaque.
            const uint64_t file_row = top_down ? top_row : shape.height - 1 - top_row;
            std::fill(row.begin(), row.end(), uint8_t{0});
            std::fill(alpha.begin(), alpha.end(), uint8_t{255});
            if (file_row < rows)
                unpack_row(header, masks, pixels + file_row * stride, shape, row.data(),
                           with_alpha ? alpha.data() : nullptr);
            out_row = row.data();
            out_alpha = with_alpha ? alpha.data() : nullptr;
            // Always true: rows missing from the file are filled, not reported as errors.
            return true;
        });
}
