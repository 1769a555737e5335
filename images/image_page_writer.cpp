/*
 * Turns one decoded frame into the current directory of an output TIFF. choose_photometric picks
 * how the samples are read: RGB, BlackIsZero gray ramp, WhiteIsZero bilevel or palette.
 * set_common_tags fills the size, layout, strip, resolution and profile tags, and each row then
 * passes through fill_row to TIFFWriteScanline. write_image_page takes a frame held whole: 16-bit
 * frames go to write_deep_page, and the rest go to write_image_page_rows through a callback that
 * reads the stored rows bottom-up. Tags must be set before the first scanline, and the caller
 * writes the directory afterwards.
 */
#include "images/image_page_writer.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace {

// Mean of the three channels, rounded down: {0,0,0} gives 0 and {255,255,255} gives 255.
int entry_average(const PaletteEntry& entry)
{
    return (entry[0] + entry[1] + entry[2]) / 3;
}

// Entry d must show the gray level a BlackIsZero sample d stands for at this depth
// (d for 8 bits, d x 17 for 4 bits), or the picture would change.
bool is_gray_ramp(const DecodedImage& image)
{
    // One entry per possible pixel value (16 for 4 bits, 256 for 8); a palette of any other size
    // is not taken as a ramp.
    const size_t entries = size_t{1} << image.bits_per_pixel;
    if (image.palette.size() != entries)
        return false;
    const size_t top = entries - 1;
    for (size_t d = 0; d < entries; ++d) {
        // With top 15 (4 bits), entry 1 must be 17 and entry 15 must be 255; with top 255, entry d
        // must equal d.
        const auto level = static_cast<uint8_t>(d * 255 / top);
        const PaletteEntry& entry = image.palette[d];
        if (entry[0] != level || entry[1] != level || entry[2] != level)
            return false;
    }
    return true;
}

// Colour has three samples per pixel; 1-, 4- and 8-bit pixels are one sample each, whether index
// or gray.
int samples_without_alpha(const DecodedImage& image)
{
    return image.bits_per_pixel == 24 ? 3 : 1;
}

// Alpha goes out only with 24-bit and 8-bit pixels; a 1- or 4-bit image with alpha is written with
// its colours alone.
bool alpha_written(const DecodedImage& image)
{
    return image.has_alpha() && (image.bits_per_pixel == 24 || image.bits_per_pixel == 8);
}

// One output row from a decoded row (and its alpha values when written).
void fill_row(const DecodedImage& image, const uint8_t* source, const uint8_t* alpha,
              bool invert_bits, std::vector<uint8_t>& out)
{
    // Decoded colour is blue, green, red and TIFF RGB wants red first, so each pixel is reversed;
    // when alpha is given, it is appended as the fourth sample.
    const uint32_t width = image.width;
    if (image.bits_per_pixel == 24) {
        uint8_t* target = out.data();
        for (uint32_t x = 0; x < width; ++x) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target += 3;
            if (alpha)
                *target++ = alpha[x];
            source += 3;
        }
        return;
    }
    // An 8-bit pixel with alpha becomes two samples, value then alpha, so the output row is twice
    // the width.
    if (alpha) {
        for (uint32_t x = 0; x < width; ++x) {
            out[2 * size_t{x}] = source[x];
            out[2 * size_t{x} + 1] = alpha[x];
        }
        return;
    }
    // Otherwise the packed row is copied as is, every bit flipped for a WhiteIsZero page.
    const size_t bytes = image.row_bytes();
    for (size_t i = 0; i < bytes; ++i)
        out[i] = invert_bits ? static_cast<uint8_t>(~source[i]) : source[i];
}

// The fourth (or second) sample is alpha that the colours were not multiplied by; without
// the tag a reader does not know what the sample means.
bool set_alpha_sample(TIFF* output)
{
    const uint16_t kind[1] = {EXTRASAMPLE_UNASSALPHA};
    return TIFFSetField(output, TIFFTAG_EXTRASAMPLES, 1, kind) != 0;
}

bool set_common_tags(TIFF* output, const DecodedImage& image, int samples, int bits_per_sample,
                     int photometric)
{
    // An orientation outside the TIFF range 1 to 8 falls back to top-left.
    bool ok = TIFFSetField(output, TIFFTAG_IMAGEWIDTH, image.width) &&
              TIFFSetField(output, TIFFTAG_IMAGELENGTH, image.height) &&
              TIFFSetField(output, TIFFTAG_SAMPLESPERPIXEL, samples) &&
              TIFFSetField(output, TIFFTAG_BITSPERSAMPLE, bits_per_sample) &&
              TIFFSetField(output, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(output, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(output, TIFFTAG_ORIENTATION,
                           image.orientation >= 1 && image.orientation <= 8 ? image.orientation
                                                                            : ORIENTATION_TOPLEFT);
    // TIFFDefaultStripSize works from the scanline size, so the width, sample and depth tags above
    // must already be set when it is asked.
    if (!ok)
        return false;
    // The default strip height is taken before the compression is set.
    const uint32_t rows_per_strip = TIFFDefaultStripSize(output, 0);
    // Resolution is stated in inches, taken from the image's xres and yres.
    ok = TIFFSetField(output, TIFFTAG_ROWSPERSTRIP, rows_per_strip) &&
         TIFFSetField(output, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(output, TIFFTAG_XRESOLUTION, static_cast<float>(image.xres)) &&
         TIFFSetField(output, TIFFTAG_YRESOLUTION, static_cast<float>(image.yres));
    // A profile is attached only when the decoder kept one, passed with its byte length.
    if (ok && !image.icc.empty())
        ok = TIFFSetField(output, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()),
                          image.icc.data());
    return ok;
}

// 16-bit gray or RGB, with or without alpha: every bit kept, LZW with differencing.
int write_deep_page(TIFF* output, const DecodedImage& image)
{
    // Channels 1 and 3 are gray and RGB; 2 and 4 carry alpha as their last sample, marked by
    // set_alpha_sample.
    const int channels = image.deep_channels;
    if (channels < 1 || channels > 4)
        return 0;
    const size_t row_samples = size_t{image.width} * static_cast<size_t>(channels);
    // The samples are held top row first, row after row; a buffer shorter than width × channels ×
    // height is refused (10 × 3 × 4 needs 120 samples).
    if (image.deep.size() < row_samples * image.height)
        return 0;
    const int photometric = channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    if (!set_common_tags(output, image, channels, 16, photometric))
        return 0;
    if ((channels == 2 || channels == 4) && !set_alpha_sample(output))
        return 0;
    if (!TIFFSetField(output, TIFFTAG_COMPRESSION, COMPRESSION_LZW) ||
        !TIFFSetField(output, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL))
        return 0;
    std::vector<uint16_t> row;
    try {
        row.resize(row_samples);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (uint32_t y = 0; y < image.height; ++y) {
        // The encoder may change the row it is given: hand it a copy.
        std::copy_n(image.deep.begin() + static_cast<std::ptrdiff_t>(row_samples * y), row_samples,
                    row.begin());
        if (TIFFWriteScanline(output, row.data(), y, 0) < 0)
            return 0;
    }
    return 1;
}

} // namespace

int choose_photometric(const DecodedImage& image)
{
    switch (image.bits_per_pixel) {
    case 24:
        return PHOTOMETRIC_RGB;
    case 4:
    case 8:
        // A 4- or 8-bit palette that is exactly the gray ramp is written as gray with no colour
        // map; any other becomes a palette page.
        return is_gray_ramp(image) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
    case 1:
        // WhiteIsZero can show only black and white: other two-colour palettes whose first
        // entry is darker keep their colours as a palette page.
        if (image.palette.size() >= 2 &&
            entry_average(image.palette[0]) < entry_average(image.palette[1]) &&
            image.palette[0] == PaletteEntry{0, 0, 0} &&
            image.palette[1] == PaletteEntry{255, 255, 255})
            return PHOTOMETRIC_MINISWHITE;
        return PHOTOMETRIC_PALETTE;
    default:
        return -1;
    }
}

int write_image_page(TIFF* output, const DecodedImage& image)
{
    // A 16-bit frame skips the checks below, which concern the packed pixels and alpha it does not
    // use.
    if (output != nullptr && image.width != 0 && image.height != 0 && image.is_deep())
        return write_deep_page(output, image);
    // The packed rows must cover the whole image, and when alpha will be written there must be one
    // alpha byte per pixel; a short buffer gives 0 before any tag is set.
    if (image.pixels.size() < image.row_bytes() * image.height)
        return 0;
    if (alpha_written(image) && image.alpha.size() < size_t{image.width} * image.height)
        return 0;
    return write_image_page_rows(output, image, image.has_alpha(),
                                 [&](uint32_t top_row, const uint8_t*& row, const uint8_t*& alpha) {
                                     // Decoded rows are stored bottom-up, so output row 0 is
                                     // stored row height − 1; for height 4, top row 1 reads stored
                                     // row 2.
                                     const uint32_t index = image.height - 1 - top_row;
                                     row = image.row(index);
                                     alpha = image.has_alpha() ? image.alpha_row(index) : nullptr;
                                     return true;
                                 });
}

int write_image_page_rows(TIFF* output, const DecodedImage& image, bool alpha_rows,
                          const ImageRowSource& rows)
{
    const int bpp = image.bits_per_pixel;
    // Zero size, 16-bit frames and depths other than 1, 4, 8 and 24 give 0 before any tag is set.
    if (!output || image.width == 0 || image.height == 0 || image.is_deep() ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24))
        return 0;
    // Alpha rows from the source are ignored for 1- and 4-bit pixels.
    const bool with_alpha = alpha_rows && (bpp == 24 || bpp == 8);
    const int photometric = choose_photometric(image);
    const size_t palette_entries = bpp <= 8 ? size_t{1} << bpp : 0;
    // The colour map needs one entry per pixel value (16 for 4 bits); fewer give 0, again before
    // any tag is set.
    if (photometric == PHOTOMETRIC_PALETTE && image.palette.size() < palette_entries)
        return 0;
    // A 1-bit page whose entry 0 is the darker one is stored WhiteIsZero: entries swapped
    // and every bit inverted, so the picture stays the same.
    const bool invert_bits = photometric == PHOTOMETRIC_MINISWHITE;

    const int base_samples = samples_without_alpha(image);
    const int samples = base_samples + (with_alpha ? 1 : 0);
    // 24-bit colour is 8 bits per sample; the other depths are one sample of their full width.
    const int bits_per_sample = bpp / base_samples;
    if (!set_common_tags(output, image, samples, bits_per_sample, photometric))
        return 0;
    if (with_alpha && !set_alpha_sample(output))
        return 0;
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> red(palette_entries), green(palette_entries), blue(palette_entries);
        for (size_t i = 0; i < palette_entries; ++i) {
            // TIFF colour maps hold 16-bit values: × 257 maps 255 to 65535 and 128 to 32896.
            red[i] = static_cast<uint16_t>(image.palette[i][0] * 257);
            green[i] = static_cast<uint16_t>(image.palette[i][1] * 257);
            blue[i] = static_cast<uint16_t>(image.palette[i][2] * 257);
        }
        if (!TIFFSetField(output, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()))
            return 0;
    }
    // Group 4 fax coding holds only bilevel data, so it is used just for the 1-bit WhiteIsZero
    // page; every other page is LZW.
    const bool group4 = bpp == 1 && photometric == PHOTOMETRIC_MINISWHITE;
    if (!TIFFSetField(output, TIFFTAG_COMPRESSION,
                      group4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW))
        return 0;
    // Differencing is set for 8- and 24-bit pages, whose samples fill whole bytes; 1- and 4-bit
    // samples are packed below a byte.
    if (!group4 && bpp >= 8 && !TIFFSetField(output, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL))
        return 0;

    std::vector<uint8_t> row;
    try {
        // One extra byte covers a row whose bits end inside a byte: 3 pixels at 1 bit give 0 + 1
        // byte.
        row.resize(static_cast<size_t>(image.width) * static_cast<size_t>(samples) *
                       static_cast<size_t>(bits_per_sample) / 8 +
                   1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* source = nullptr;
        const uint8_t* alpha = nullptr;
        // Rows are asked for top first. The source fails the page by returning false or by leaving
        // a needed pointer null.
        if (!rows(y, source, alpha) || source == nullptr || (with_alpha && alpha == nullptr))
            return 0;
        fill_row(image, source, with_alpha ? alpha : nullptr, invert_bits, row);
        if (TIFFWriteScanline(output, row.data(), y, 0) < 0)
            return 0;
    }
    return 1;
}
