/*
 * Builds small test image files byte by byte and works out the pixels a correct importer should
 * produce from them. BMP files get their rows in file order from logical_row, a header from
 * info_header and a file header from assemble_bmp, which fills in the offsets last. GIF files are
 * LZW-coded by lzw_codes, and pack_codes then widens the codes exactly as a decoder's table grows;
 * compose_gif gives the expected canvas after each frame. PNG files are written and decoded back
 * through libpng. import_and_read feeds one file to import_image_data, writing into a TempPath
 * TIFF, then reads each page's tags and pixels back, and expect_same_pixels compares the pixels.
 */
#include "support/image_fixtures.h"

// clang-format off
#include <cstdio>
#include <gtest/gtest.h>
// clang-format on
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

#include "support/byte_builder.h"

namespace fixtures {

namespace {

// Counts the zero bits below the mask's lowest set bit, for example 0x03E0 gives 5; a zero mask
// gives 0.
int mask_shift(uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The largest value the mask's field holds, for example 0x03E0 gives 0x1F; an empty mask gives 0.
uint32_t mask_max(uint32_t mask)
{
    return mask ? mask >> mask_shift(mask) : 0;
}

// Scales an 8-bit value to the field's range with rounding, then shifts it into place: 200 into
// 0x7C00 gives (200*31+127)/255 = 24, then 24 << 10. An empty mask contributes 0.
uint32_t to_mask(uint8_t value, uint32_t mask)
{
    const uint32_t max = mask_max(mask);
    return ((value * max + 127) / 255) << mask_shift(mask);
}

// The 8-bit value that survives a round trip through the field, using the same rounding as
// to_mask: 200 through 0x1F gives q = 24, then (24*255+15)/31 = 197. The mask must be non-empty,
// because max is the divisor.
uint8_t through_mask(uint8_t value, uint32_t mask)
{
    const uint32_t max = mask_max(mask);
    const uint32_t q = (value * max + 127) / 255;
    return static_cast<uint8_t>((q * 255 + max / 2) / max);
}

// Rows of a BMP file in file order (bottom-up unless top-down).
uint32_t logical_row(const BmpLayout& layout, uint32_t height, uint32_t file_row)
{
    // The 12-byte core header's height has no sign, so such files are always bottom-up. For
    // example, height 4 read bottom-up maps file row 0 to image row 3.
    return layout.top_down && layout.header_size != 12 ? file_row : height - 1 - file_row;
}

// The info header, cut to its declared size; fields past the first 40 bytes are zero
// except the masks of the Windows V2+ headers.
Bytes info_header(const BmpLayout& layout, uint32_t width, uint32_t height, int bit_count,
                  uint32_t compression, uint32_t image_size, uint32_t colours)
{
    // The 12-byte core header has 16-bit width and height and no compression, size or resolution
    // fields.
    Bytes out;
    if (layout.header_size == 12) {
        append_le32(out, 12);
        append_le16(out, width);
        append_le16(out, height);
        append_le16(out, 1);
        append_le16(out, static_cast<uint32_t>(bit_count));
        return out;
    }
    append_le32(out, layout.header_size);
    append_le32(out, width);
    // A top-down image is marked by storing the height as a negative number.
    append_le32(out,
                layout.top_down ? static_cast<uint32_t>(-static_cast<int32_t>(height)) : height);
    append_le16(out, 1);
    append_le16(out, static_cast<uint32_t>(bit_count));
    append_le32(out, compression);
    append_le32(out, image_size);
    append_le32(out, static_cast<uint32_t>(layout.x_pixels_per_metre));
    append_le32(out, static_cast<uint32_t>(layout.y_pixels_per_metre));
    append_le32(out, colours);
    append_le32(out, 0);
    // Only the 52-, 56- and 108+-byte headers carry the masks at bytes 40 to 55; every other size
    // gets zeros there.
    const bool windows =
        layout.header_size == 52 || layout.header_size == 56 || layout.header_size >= 108;
    for (int i = 0; i < 4; ++i)
        append_le32(out, windows ? layout.masks[i] : 0);
    // Cuts or pads to the declared size, so a 40-byte header drops the four mask words appended
    // above and a 124-byte header is filled out with zeros.
    out.resize(layout.header_size, 0);
    return out;
}

// Writes the 14-byte file header with its size and pixel offset still zero, then fills them in
// once the lengths are known.
Bytes assemble_bmp(const Bytes& info, const Bytes& extra, const Bytes& palette, const Bytes& pixels)
{
    Bytes out = {'B', 'M'};
    append_le32(out, 0);
    append_le32(out, 0);
    append_le32(out, 0);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), palette.begin(), palette.end());
    // The pixel data offset at byte 10 counts the info header, any extra mask words and the
    // palette.
    store_le32(out, 10, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), pixels.begin(), pixels.end());
    // The file size at byte 2 is set last, after the pixels are in.
    store_le32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

// One row of indices as RLE8 or RLE4: runs of two or more as encoded runs, stretches of
// three or more differing pixels as absolute runs.
void encode_rle_row(const uint8_t* row, uint32_t width, int bits, Bytes& out)
{
    uint32_t x = 0;
    while (x < width) {
        // Counts how many pixels repeat the one at x, up to 255, the largest count one byte holds.
        uint32_t run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x])
            ++run;
        // An encoded run is a count byte and a value byte; in RLE4 the index fills both nibbles,
        // so the pixels alternate the same value.
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(bits == 8 ? row[x] : static_cast<uint8_t>((row[x] << 4) | row[x]));
            x += run;
            continue;
        }
        // A literal stretch grows until two equal pixels come next, so a following run of two is
        // left for encoded mode.
        uint32_t literal = 1;
        while (x + literal < width && literal < 255 &&
               !(x + literal + 1 < width && row[x + literal] == row[x + literal + 1]))
            ++literal;
        // Absolute mode needs at least three pixels, because the counts 0, 1 and 2 after a zero
        // byte are escapes, so shorter stretches go out as runs of one. In RLE4 the lone index
        // sits in the high nibble.
        if (literal < 3) {
            for (uint32_t i = 0; i < literal; ++i) {
                out.push_back(1);
                out.push_back(bits == 8 ? row[x + i] : static_cast<uint8_t>(row[x + i] << 4));
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(literal));
            const size_t start = out.size();
            if (bits == 8) {
                out.insert(out.end(), row + x, row + x + literal);
            } else {
                // RLE4 packs two indices per byte, high nibble first, and pads an odd count with a
                // zero nibble.
                for (uint32_t i = 0; i < literal; i += 2)
                    out.push_back(static_cast<uint8_t>((row[x + i] << 4) |
                                                       (i + 1 < literal ? row[x + i + 1] : 0)));
            }
            // Absolute data is padded to an even byte count: five RLE8 pixels take 5 bytes plus 1
            // of padding.
            if ((out.size() - start) % 2)
                out.push_back(0);
        }
        x += literal;
    }
}

// Packs indices most significant bits first and ORs them in, so the row must start zeroed. With 4
// bits and x = 3: per_byte is 2 and shift is 8 - 4*2 = 0, so the index goes into the low nibble of
// byte 1.
void pack_index(Bytes& row, uint32_t x, int bits, uint8_t index)
{
    const unsigned per_byte = 8u / static_cast<unsigned>(bits);
    const unsigned shift = 8u - static_cast<unsigned>(bits) * (x % per_byte + 1);
    row[x / per_byte] =
        static_cast<uint8_t>(row[x / per_byte] | ((index & ((1u << bits) - 1)) << shift));
}

} // namespace

// Indices past the end of the palette become black; every pixel is opaque.
RgbaImage expand_indexed(const IndexedImage& image)
{
    RgbaImage out{image.width, image.height, {}};
    out.rgba.reserve(image.indices.size() * 4);
    for (uint8_t index : image.indices) {
        const PaletteEntry e =
            index < image.palette.size() ? image.palette[index] : PaletteEntry{0, 0, 0};
        out.rgba.insert(out.rgba.end(), {e[0], e[1], e[2], 255});
    }
    return out;
}

// Expects colours above zero, since each index is taken modulo colours. A grey ramp of 4 colours
// gives the levels 0, 85, 170 and 255.
IndexedImage pattern_indexed(uint32_t width, uint32_t height, int colours, bool gray_ramp)
{
    IndexedImage image{width, height, {}, {}};
    for (int i = 0; i < colours; ++i) {
        if (gray_ramp) {
            const auto level = static_cast<uint8_t>(colours > 1 ? i * 255 / (colours - 1) : 0);
            image.palette.push_back({level, level, level});
        } else {
            image.palette.push_back({static_cast<uint8_t>(i),
                                     static_cast<uint8_t>((i * 7 + 40) & 255),
                                     static_cast<uint8_t>(255 - i)});
        }
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Left half in runs, right half varied, so run-length coders use both modes.
            const uint32_t v = x < width / 2 ? x / 3 + y : x * 7 + y * 3 + x * y;
            image.indices.push_back(static_cast<uint8_t>(v % static_cast<uint32_t>(colours)));
        }
    return image;
}

// Red rises from 0 to 255 across the width and green down the height; a width or height of 1
// divides by 1 instead of 0. Alpha varies only with with_alpha and is otherwise 255.
RgbaImage pattern_rgba(uint32_t width, uint32_t height, bool with_alpha)
{
    RgbaImage image{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.rgba.insert(image.rgba.end(),
                              {static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)),
                               static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)),
                               static_cast<uint8_t>((x * y * 7 + 13) & 255),
                               static_cast<uint8_t>(with_alpha ? ((x + y) * 40 + 5) & 255 : 255)});
    return image;
}

Bytes make_bmp_indexed(const BmpLayout& layout, const IndexedImage& image, int bit_count)
{
    const uint32_t w = image.width, h = image.height;
    Bytes pixels;
    // Compression 1 codes rows as RLE8 and 2 as RLE4; any other value stores rows uncompressed.
    const int rle_bits = layout.compression == 1 ? 8 : layout.compression == 2 ? 4 : 0;
    if (rle_bits) {
        for (uint32_t r = 0; r < h; ++r) {
            encode_rle_row(image.indices.data() + size_t{logical_row(layout, h, r)} * w, w,
                           rle_bits, pixels);
            // Each coded row ends with an end-of-line escape (0, 0), except the last, which ends
            // with end-of-bitmap (0, 1) instead.
            pixels.push_back(0);
            pixels.push_back(r + 1 < h ? 0 : 1);
        }
    } else {
        // Rows are padded to a multiple of 4 bytes: 5 pixels at 4 bits take 20 bits, which become
        // 4 bytes.
        const size_t stride = ((size_t{w} * bit_count + 31) / 32) * 4;
        for (uint32_t r = 0; r < h; ++r) {
            Bytes row(stride, 0);
            const uint8_t* source = image.indices.data() + size_t{logical_row(layout, h, r)} * w;
            for (uint32_t x = 0; x < w; ++x)
                pack_index(row, x, bit_count, source[x]);
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
    }
    // The core header has no colours-used field, so its palette always has 2^bit_count entries of
    // 3 bytes; other headers list only the palette's entries, 4 bytes each.
    const size_t entries = layout.header_size == 12 ? size_t{1} << bit_count : image.palette.size();
    Bytes palette;
    for (size_t i = 0; i < entries; ++i) {
        const PaletteEntry e = i < image.palette.size() ? image.palette[i] : PaletteEntry{0, 0, 0};
        // Palette entries are stored blue, green, red.
        palette.insert(palette.end(), {e[2], e[1], e[0]});
        if (layout.header_size != 12)
            palette.push_back(0);
    }
    const Bytes info = info_header(layout, w, h, bit_count, layout.compression,
                                   static_cast<uint32_t>(pixels.size()),
                                   static_cast<uint32_t>(image.palette.size()));
    return assemble_bmp(info, {}, palette, pixels);
}

Bytes make_bmp_colour(const BmpLayout& layout, const RgbaImage& image, int bit_count)
{
    const uint32_t w = image.width, h = image.height;
    uint32_t masks[4] = {layout.masks[0], layout.masks[1], layout.masks[2], layout.masks[3]};
    // Compression 3 takes the masks from the layout as given, and 6 adds an alpha mask; other
    // compressions use the fixed masks below.
    const bool bitfields = layout.compression == 3 || layout.compression == 6;
    if (!bitfields) {
        if (bit_count == 16) {
            // 16-bit pixels without bitfields are 5-5-5, with the top bit unused.
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x1F, masks[3] = 0;
        } else {
            // Writers leave the fourth byte zero unless the picture has transparency.
            bool any_alpha = false;
            for (size_t i = 3; i < image.rgba.size(); i += 4)
                any_alpha = any_alpha || image.rgba[i] != 255;
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF,
            masks[3] = any_alpha ? 0xFF000000 : 0;
        }
    }
    // Bytes per pixel; bit_count is expected to be 16, 24 or 32 here.
    const size_t bytes = static_cast<size_t>(bit_count / 8);
    const size_t stride = ((size_t{w} * bit_count + 31) / 32) * 4;
    Bytes pixels;
    for (uint32_t r = 0; r < h; ++r) {
        Bytes row(stride, 0);
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = image.at(x, logical_row(layout, h, r));
            uint32_t value = 0;
            // Plain 24-bit pixels put red in the top byte, so the little-endian store below writes
            // blue, green, red.
            if (bit_count == 24 && !bitfields) {
                value = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            } else {
                value = to_mask(p[0], masks[0]) | to_mask(p[1], masks[1]) |
                        to_mask(p[2], masks[2]) | to_mask(p[3], masks[3]);
            }
            // Stores the low byte of value first.
            for (size_t b = 0; b < bytes; ++b)
                row[x * bytes + b] = static_cast<uint8_t>(value >> (8 * b));
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    Bytes extra;
    // A 40-byte header cannot hold the masks, so they follow it as 3 words, or 4 for compression
    // 6; larger headers carry them inside through info_header.
    if (bitfields && layout.header_size == 40) {
        for (int i = 0; i < (layout.compression == 6 ? 4 : 3); ++i)
            append_le32(extra, layout.masks[i]);
    }
    const Bytes info = info_header(layout, w, h, bit_count, layout.compression,
                                   static_cast<uint32_t>(pixels.size()), 0);
    return assemble_bmp(info, extra, {}, pixels);
}

// Profiles are at least 132 bytes: the 128-byte header and the tag count. Numbers are big-endian,
// and colour_space must point to four characters.
Bytes make_icc_profile(const char* colour_space, size_t length, uint8_t seed)
{
    length = std::max<size_t>(length, 132);
    Bytes out(length, 0);
    const auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    const auto put_text = [&out](size_t at, const char* text) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(text[i]);
    };
    put32(0, static_cast<uint32_t>(length));
    put32(8, 0x02100000); // version 2.1
    put_text(12, "mntr");
    put_text(16, colour_space);
    put_text(20, "XYZ ");
    put_text(36, "acsp");
    // The D50 illuminant, as s15.16 numbers.
    put32(68, 0x0000F6D6);
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0); // no tags
    // Bytes past the tag count are a filler pattern, so profiles made with different seeds differ.
    for (size_t i = 132; i < length; ++i)
        out[i] = static_cast<uint8_t>(i * 31 + seed);
    return out;
}

// Appends the profile after the pixels, so the pixel offset stays the same. It expects an info
// header that reaches byte 120 of itself, as the 124-byte header does.
Bytes with_bmp_profile(Bytes bmp, const Bytes& profile)
{
    constexpr size_t info = 14;
    const size_t offset = bmp.size();
    bmp.insert(bmp.end(), profile.begin(), profile.end());
    store_le32(bmp, info + 56, 0x4D424544); // 'MBED'
    // The profile offset is counted from the start of the info header, not from the start of the
    // file.
    store_le32(bmp, info + 112, static_cast<uint32_t>(offset - info));
    store_le32(bmp, info + 116, static_cast<uint32_t>(profile.size()));
    store_le32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    return bmp;
}

// The pixels a 16-bit BMP of this image should decode to, 5-6-5 when six_green and 5-5-5
// otherwise, with alpha always 255; it rounds the same way to_mask writes.
RgbaImage quantised_like_bmp16(const RgbaImage& image, bool six_green)
{
    RgbaImage out = image;
    const uint32_t masks[3] = {six_green ? 0xF800u : 0x7C00u, six_green ? 0x07E0u : 0x03E0u, 0x1Fu};
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            out.rgba[i + c] = through_mask(out.rgba[i + c], masks[c]);
        out.rgba[i + 3] = 255;
    }
    return out;
}

// ---- GIF ----

int gif_min_code_size(size_t table_entries)
{
    int bits = 1;
    while ((size_t{1} << bits) < table_entries)
        ++bits;
    return bits < 2 ? 2 : bits;
}

namespace {

// Emits a clear code first. Table keys pack the prefix code above the 8-bit index; codes stay
// below 4096, so a shift of 12 keeps keys apart. Empty input gives only the clear and end codes.
std::vector<unsigned> lzw_codes(const std::vector<uint8_t>& indices, int min_code_size)
{
    const unsigned clear = 1u << min_code_size, end = clear + 1;
    std::vector<unsigned> codes{clear};
    std::unordered_map<uint32_t, unsigned> table;
    unsigned next = end + 1;
    int current = -1;
    for (uint8_t index : indices) {
        if (current < 0) {
            current = index;
            continue;
        }
        const uint32_t key = (static_cast<uint32_t>(current) << 12) | index;
        auto found = table.find(key);
        // The string so far plus this index is already in the table, so the string keeps growing.
        if (found != table.end()) {
            current = static_cast<int>(found->second);
            continue;
        }
        // Emits the longest known prefix, then adds the new string as the next entry.
        codes.push_back(static_cast<unsigned>(current));
        if (next < 4096) {
            table[key] = next++;
        } else {
            codes.push_back(clear);
            table.clear();
            next = end + 1;
        }
        current = index;
    }
    if (current >= 0)
        codes.push_back(static_cast<unsigned>(current));
    codes.push_back(end);
    return codes;
}

// Packs codes least significant bit first with the widths a decoder expects.
Bytes pack_codes(const std::vector<unsigned>& codes, int min_code_size)
{
    const unsigned clear = 1u << min_code_size, end = clear + 1;
    Bytes out;
    uint32_t buffer = 0;
    int bits = 0;
    // The width follows the decoder's table. For min_code_size 2, next starts at 6 with width 3,
    // and the width becomes 4 once next reaches 8.
    int width = min_code_size + 1;
    unsigned next = end + 1;
    bool previous = false;
    for (unsigned code : codes) {
        // Before each code fewer than 8 bits wait in the buffer and widths reach at most 12, so
        // the buffer cannot overflow.
        buffer |= code << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            bits -= 8;
        }
        // The clear code is written at the old width; the width and table reset only after it.
        if (code == clear) {
            width = min_code_size + 1;
            next = end + 1;
            previous = false;
            continue;
        }
        if (code == end)
            continue;
        // A decoder adds no entry for the first code after a clear, so next only grows once a
        // previous code exists.
        if (previous && next < 4096) {
            ++next;
            if (next == (1u << width) && width < 12)
                ++width;
        }
        previous = true;
    }
    // Flushes the last partial byte, whose high bits are zero.
    if (bits > 0)
        out.push_back(static_cast<uint8_t>(buffer));
    return out;
}

// Splits the data into blocks of up to 255 bytes, each led by its length, and ends with a
// zero-length block; empty data gives only that zero.
void put_sub_blocks(Bytes& out, const Bytes& data)
{
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(i),
                   data.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);
}

void put_table(Bytes& out, const std::vector<PaletteEntry>& table, int size_bits)
{
    // Writes 2 << size_bits entries, the count the flags field declares, padding with black.
    for (size_t i = 0; i < (size_t{2} << size_bits); ++i) {
        const PaletteEntry e = i < table.size() ? table[i] : PaletteEntry{0, 0, 0};
        out.insert(out.end(), e.begin(), e.end());
    }
}

// The smallest n with 2^(n+1) >= entries, as the flags field stores the size: 5 entries give 2,
// for a table of 8.
int table_size_bits(size_t entries)
{
    int bits = 0;
    while ((size_t{2} << bits) < entries)
        ++bits;
    return bits;
}

// Interlaced frames send their rows in four passes.
std::vector<uint8_t> transmission_order(const GifFrameSpec& frame)
{
    if (!frame.interlaced)
        return frame.indices;
    std::vector<uint8_t> out;
    // Pass starts and steps. For height 5 the rows go 0, then 4, then 2, then 1 and 3.
    const uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (uint32_t y = starts[p]; y < frame.height; y += steps[p])
            out.insert(out.end(),
                       frame.indices.begin() + static_cast<long>(size_t{y} * frame.width),
                       frame.indices.begin() + static_cast<long>(size_t{y + 1} * frame.width));
    return out;
}

} // namespace

Bytes gif_lzw_encode(const std::vector<uint8_t>& indices, int min_code_size)
{
    return pack_codes(lzw_codes(indices, min_code_size), min_code_size);
}

Bytes gif_lzw_with_bad_code(const std::vector<uint8_t>& indices, int min_code_size)
{
    std::vector<unsigned> codes = lzw_codes(indices, min_code_size);
    const unsigned clear = 1u << min_code_size, end = clear + 1;
    // Removes the end code, so the appended codes follow the image's own codes.
    codes.pop_back();
    // Right after a clear code the next free entry is end + 1.
    codes.insert(codes.end(), {clear, end + 2, end});
    return pack_codes(codes, min_code_size);
}

Bytes make_gif(const GifSpec& spec)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    append_le16(out, spec.width);
    append_le16(out, spec.height);
    const int global_bits = table_size_bits(spec.global_table.size());
    // 0xF0 sets the global table flag and the top colour resolution; the low bits give the table
    // size. The next two bytes are the background index and the aspect ratio, both 0.
    out.push_back(spec.global_table.empty() ? 0 : static_cast<uint8_t>(0xF0 | global_bits));
    out.push_back(0);
    out.push_back(0);
    if (!spec.global_table.empty())
        put_table(out, spec.global_table, global_bits);
    for (const GifFrameSpec& frame : spec.frames) {
        // Graphic control block: the packed byte holds the disposal in bits 2 to 4 and the
        // transparency flag in bit 0, followed by a delay of 10 and the transparent index.
        if (frame.graphic_control || frame.disposal || frame.transparent_index >= 0) {
            out.insert(out.end(), {0x21, 0xF9, 4});
            out.push_back(static_cast<uint8_t>((frame.disposal << 2) |
                                               (frame.transparent_index >= 0 ? 1 : 0)));
            out.insert(out.end(), {10, 0});
            out.push_back(
                static_cast<uint8_t>(frame.transparent_index >= 0 ? frame.transparent_index : 0));
            out.push_back(0);
        }
        // A comment block between frames, skipped by decoders.
        out.insert(out.end(), {0x21, 0xFE, 2, 'h', 'i', 0});
        out.push_back(0x2C);
        append_le16(out, frame.left);
        append_le16(out, frame.top);
        append_le16(out, frame.width);
        append_le16(out, frame.height);
        const int local_bits = table_size_bits(frame.local_table.size());
        // 0x40 marks an interlaced frame and 0x80 a local colour table.
        uint8_t flags = frame.interlaced ? 0x40 : 0;
        if (!frame.local_table.empty())
            flags = static_cast<uint8_t>(flags | 0x80 | local_bits);
        out.push_back(flags);
        if (!frame.local_table.empty())
            put_table(out, frame.local_table, local_bits);
        const size_t entries =
            frame.local_table.empty() ? spec.global_table.size() : frame.local_table.size();
        // A nonzero min_code_size in the frame overrides the one derived from the table in use.
        const int min_code = frame.min_code_size ? frame.min_code_size : gif_min_code_size(entries);
        out.push_back(static_cast<uint8_t>(min_code));
        // raw_codes go out as given; otherwise the indices are coded in the order they are sent,
        // which differs when interlaced.
        put_sub_blocks(out, frame.raw_codes.empty()
                                ? gif_lzw_encode(transmission_order(frame), min_code)
                                : frame.raw_codes);
    }
    // Leaving out the trailer makes a truncated file.
    if (spec.trailer)
        out.push_back(0x3B);
    return out;
}

// The canvas starts white and opaque. Pixels outside it and pixels equal to the transparent index
// leave it as it was; a transparent_index of -1 matches no index. Frame indices are read in
// display order.
std::vector<RgbaImage> compose_gif(const GifSpec& spec)
{
    std::vector<RgbaImage> frames;
    RgbaImage canvas{spec.width, spec.height,
                     std::vector<uint8_t>(size_t{spec.width} * spec.height * 4, 255)};
    for (const GifFrameSpec& frame : spec.frames) {
        const RgbaImage before = canvas;
        const auto& table = frame.local_table.empty() ? spec.global_table : frame.local_table;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) {
                const uint32_t cx = frame.left + x, cy = frame.top + y;
                const uint8_t index = frame.indices[size_t{y} * frame.width + x];
                if (cx >= spec.width || cy >= spec.height || index == frame.transparent_index)
                    continue;
                const PaletteEntry e = index < table.size() ? table[index] : PaletteEntry{0, 0, 0};
                std::memcpy(canvas.rgba.data() + (size_t{cy} * spec.width + cx) * 4, e.data(), 3);
            }
        // The snapshot is taken before disposal; disposal only changes what the next frame starts
        // from.
        frames.push_back(canvas);
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) {
                const uint32_t cx = frame.left + x, cy = frame.top + y;
                if (cx >= spec.width || cy >= spec.height)
                    continue;
                uint8_t* p = canvas.rgba.data() + (size_t{cy} * spec.width + cx) * 4;
                // Disposal 2 clears the frame's area to white and 3 restores it from before the
                // frame; any other value keeps it.
                if (frame.disposal == 2)
                    std::memset(p, 255, 4);
                else if (frame.disposal == 3)
                    std::memcpy(p, before.at(cx, cy), 4);
            }
    }
    return frames;
}

// ---- PNG ----

namespace {

// Write callback: appends to the Bytes set as the I/O pointer.
void png_append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void png_no_flush(png_structp) {}

// A read cursor over an in-memory file.
struct PngReadSource
{
    const Bytes* data;
    size_t position;
};

void png_read_source(png_structp png, png_bytep target, png_size_t length)
{
    auto* source = static_cast<PngReadSource*>(png_get_io_ptr(png));
    // png_error jumps back to the setjmp in png_reference instead of returning.
    if (length > source->data->size() - source->position)
        png_error(png, "short");
    std::memcpy(target, source->data->data() + source->position, length);
    source->position += length;
}

// Palette and grey types have one channel per pixel.
int png_channels(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

} // namespace

Bytes make_png(const PngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error jumps here; the structs are freed and the failure becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const PaletteEntry& e : spec.palette)
        palette.push_back({e[0], e[1], e[2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 trans_colour{};
    // Only one transparency chunk is written: palette alphas first, then the grey value, then the
    // RGB value, with a negative entry meaning none.
    if (!spec.palette_alpha.empty()) {
        png_set_tRNS(png, info, spec.palette_alpha.data(),
                     static_cast<int>(spec.palette_alpha.size()), nullptr);
    } else if (spec.transparent_gray >= 0) {
        trans_colour.gray = static_cast<png_uint_16>(spec.transparent_gray);
        png_set_tRNS(png, info, nullptr, 0, &trans_colour);
    } else if (spec.transparent_rgb[0] >= 0) {
        trans_colour.red = static_cast<png_uint_16>(spec.transparent_rgb[0]);
        trans_colour.green = static_cast<png_uint_16>(spec.transparent_rgb[1]);
        trans_colour.blue = static_cast<png_uint_16>(spec.transparent_rgb[2]);
        png_set_tRNS(png, info, nullptr, 0, &trans_colour);
    }
    if (!spec.icc.empty())
        png_set_iCCP(png, info, "fixture", PNG_COMPRESSION_TYPE_BASE, spec.icc.data(),
                     static_cast<png_uint_32>(spec.icc.size()));
    // The physical size chunk is written only when either density is nonzero.
    if (spec.x_pixels_per_metre || spec.y_pixels_per_metre)
        png_set_pHYs(png, info, spec.x_pixels_per_metre, spec.y_pixels_per_metre,
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const Bytes& row : spec.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

PngSpec pattern_png(uint32_t width, uint32_t height, int colour_type, int bit_depth)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colour_type = colour_type;
    spec.bit_depth = bit_depth;
    const int channels = png_channels(colour_type);
    // The largest sample value; palette images get a palette of max + 1 = 2^bit_depth entries.
    const uint32_t max = (1u << bit_depth) - 1;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i <= max; ++i)
            spec.palette.push_back({static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                                    static_cast<uint8_t>(i * 11)});
    }
    for (uint32_t y = 0; y < height; ++y) {
        Bytes row((size_t{width} * channels * bit_depth + 7) / 8, 0);
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // A scrambled sample kept within the bit depth, so neighbouring samples differ.
                const uint32_t v =
                    ((x * 37 + y * 59 + static_cast<uint32_t>(c) * 101 + x * y) * 7919u) & max;
                const size_t sample = size_t{x} * channels + static_cast<size_t>(c);
                // 16-bit samples are stored high byte first, as PNG requires; depths below 8 are
                // packed most significant bits first through pack_index.
                if (bit_depth == 16) {
                    row[sample * 2] = static_cast<uint8_t>(v >> 8);
                    row[sample * 2 + 1] = static_cast<uint8_t>(v);
                } else if (bit_depth == 8) {
                    row[sample] = static_cast<uint8_t>(v);
                } else {
                    pack_index(row, static_cast<uint32_t>(sample), bit_depth,
                               static_cast<uint8_t>(v));
                }
            }
        spec.rows.push_back(row);
    }
    return spec;
}

RgbaImage png_reference(const Bytes& data)
{
    RgbaImage out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngReadSource source{&data, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("png read failed");
    }
    png_set_read_fn(png, &source, png_read_source);
    png_read_info(png, info);
    // Together these turn every kind of PNG into 8-bit RGBA: palettes, low-bit grey and tRNS are
    // expanded, 16 bits are scaled to 8 with rounding, grey becomes RGB, opaque alpha is added
    // where none exists, and interlaced rows are put back together.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.rgba.resize(size_t{out.width} * out.height * 4);
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < out.height; ++y)
        rows.push_back(out.rgba.data() + size_t{y} * out.width * 4);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// ---- TIFF read-back ----

TempPath::TempPath(const std::string& tag)
{
    // The process id and a counter shared by every TempPath keep names apart across processes and
    // within one.
    static std::atomic<int> counter{0};
    path = "/tmp/plicora_import_" + std::to_string(::getpid()) + "_" + tag + "_" +
           std::to_string(counter++) + ".tif";
}

TempPath::~TempPath()
{
    // Removes the file, ignoring a failure.
    std::remove(path.c_str());
}

bool read_page_rgba(TIFF* tiff, RgbaImage& out)
{
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        return false;
    // Samples and bits fall back to libtiff's defaults when absent, but a missing photometric tag
    // fails the read.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (photometric == PHOTOMETRIC_PALETTE &&
        !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
        return false;
    out = RgbaImage{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    // Pixels are read one scanline at a time.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tiff)));
    // 16-bit samples are shown at 8 bits, rounded as libpng scales them.
    const uint32_t max = bits == 16 ? 255 : (1u << bits) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0)
            return false;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = out.rgba.data() + (size_t{y} * width + x) * 4;
            auto sample = [&](uint32_t s) -> uint32_t {
                const size_t index = size_t{x} * samples + s;
                if (bits == 8)
                    return line[index];
                if (bits == 16) {
                    uint16_t v = 0;
                    std::memcpy(&v, line.data() + index * 2, 2);
                    // Rounded scaling: 65535 gives 255 and 32768 gives 128.
                    return (uint32_t{v} * 255 + 32767) / 65535;
                }
                const size_t bit = index * bits;
                // Sub-byte samples are taken most significant bits first. With 4 bits and sample
                // index 3, the bit offset is 12, so the value is the low nibble of byte 1.
                return (line[bit / 8] >> (8 - bits - bit % 8)) & max;
            };
            p[3] = 255;
            if (photometric == PHOTOMETRIC_RGB) {
                for (uint32_t c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(sample(c));
                if (samples == 4)
                    p[3] = static_cast<uint8_t>(sample(3));
                continue;
            }
            const uint32_t v = sample(0);
            if (photometric == PHOTOMETRIC_PALETTE) {
                // Colormap entries that are not an 8-bit value times 257 have no exact 8-bit form,
                // so the page is not read.
                if (red[v] % 257 || green[v] % 257 || blue[v] % 257)
                    return false;
                p[0] = static_cast<uint8_t>(red[v] / 257);
                p[1] = static_cast<uint8_t>(green[v] / 257);
                p[2] = static_cast<uint8_t>(blue[v] / 257);
            } else {
                // Grey levels are scaled to 0 to 255; min-is-white pages are inverted.
                const uint32_t level = v * 255 / max;
                const auto gray = static_cast<uint8_t>(
                    photometric == PHOTOMETRIC_MINISWHITE ? 255 - level : level);
                p[0] = p[1] = p[2] = gray;
            }
            if (samples == 2)
                p[3] = static_cast<uint8_t>(sample(1));
        }
    }
    return true;
}

} // namespace fixtures

#include "images/image_import.h"

namespace fixtures {

std::vector<PageInfo> import_and_read(const Bytes& data, int& result)
{
    TempPath file("import");
    // Clears libtiff's error and warning handlers for the whole process.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* out = TIFFOpen(file.path.c_str(), "w");
    if (!out) {
        result = -1;
        return {};
    }
    // The import's result is returned through result, but the file is read back even when the
    // import fails.
    result = import_image_data(out, data.data(), data.size());
    TIFFClose(out);
    std::vector<PageInfo> pages;
    TIFF* in = TIFFOpen(file.path.c_str(), "r");
    if (!in)
        return pages;
    do {
        PageInfo page;
        // A tag that is absent leaves the PageInfo field at its default.
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &page.height);
        TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &page.rows_per_strip);
        TIFFGetField(in, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
        TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &page.bits);
        TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &page.photometric);
        TIFFGetField(in, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetField(in, TIFFTAG_PREDICTOR, &page.predictor);
        TIFFGetField(in, TIFFTAG_PLANARCONFIG, &page.planar);
        TIFFGetField(in, TIFFTAG_ORIENTATION, &page.orientation);
        TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &page.resolution_unit);
        TIFFGetField(in, TIFFTAG_XRESOLUTION, &page.xres);
        TIFFGetField(in, TIFFTAG_YRESOLUTION, &page.yres);
        uint16_t extra_count = 0;
        uint16_t* extra = nullptr;
        page.has_extra_samples = TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) != 0;
        if (page.has_extra_samples && extra_count > 0 && extra != nullptr)
            page.extra_sample = extra[0];
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            page.has_colormap = true;
            // Copies 2^bits colormap entries of each channel.
            const size_t entries = size_t{1} << page.bits;
            page.colormap_red.assign(red, red + entries);
            page.colormap_green.assign(green, green + entries);
            page.colormap_blue.assign(blue, blue + entries);
        }
        // Reads the pixels of the directory that is current.
        page.pixels_read = read_page_rgba(in, page.pixels);
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(in));
    TIFFClose(in);
    return pages;
}

// Each ASSERT leaves at the first mismatch, reporting the pixel and sample; without compare_alpha
// only red, green and blue are checked.
void expect_same_pixels(const RgbaImage& expected, const RgbaImage& actual, bool compare_alpha)
{
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x)
            for (int c = 0; c < (compare_alpha ? 4 : 3); ++c)
                ASSERT_EQ(expected.at(x, y)[c], actual.at(x, y)[c])
                    << "pixel " << x << "," << y << " sample " << c;
}

} // namespace fixtures
