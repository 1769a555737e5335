// JPEG streams and decoded images as PDF images.
#include <cstring>
#include <vector>

#include "images/decoded_image.h"
#include "pages/jpeg_probe.h"
#include "pdf/page_images.h"

namespace {

// True when the stream carries an Adobe APP14 segment: CMYK data are then stored inverted.
bool has_adobe_segment(const uint8_t* data, size_t size)
{
    // The walk starts after the two-byte SOI marker. Each step reads a marker and, for a marker
    // segment, its big-endian length, which counts the two length bytes but not the marker itself.
    size_t at = 2;
    while (at + 4 <= size) {
        // A byte other than 0xFF here means the walk has lost step, and the stream is then treated
        // as having no Adobe segment.
        if (data[at] != 0xFF)
            return false;
        const uint8_t marker = data[at + 1];
        // 0xFF fill bytes may pad the stream before a marker; one is skipped and the next byte is
        // looked at again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // At start of scan or end of image the walk stops, because header segments such as APP14
        // come before these markers.
        if (marker == 0xDA || marker == 0xD9)
            return false;
        // Restart markers and TEM carry no length field, so only the two marker bytes are skipped.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const size_t length = (size_t{data[at + 2]} << 8) | data[at + 3];
        if (length < 2)
            return false;
        // This matches an APP14 segment whose data begin with "Adobe". The test at + 9 <= size
        // keeps the five compared bytes inside the buffer: a segment at 20 compares bytes 24 to
        // 28.
        if (marker == 0xEE && length >= 7 && at + 9 <= size &&
            std::memcmp(data + at + 4, "Adobe", 5) == 0)
            return true;
        // A segment at 2 with length 16 moves the walk to 20.
        at += 2 + length;
    }
    return false;
}

void put_be16(uint8_t* out, uint16_t value)
{
    // PDF reads samples wider than 8 bits with the most significant byte first, whatever the
    // host's byte order.
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value & 0xFF);
}

} // namespace

bool icc_fits(const uint8_t* icc, size_t length, PdfColours colours)
{
    // An ICC header is 128 bytes long, and its colour-space signature sits at offset 16; the RGB
    // signature is padded with a space.
    if (icc == nullptr || length < 128)
        return false;
    const char* space = reinterpret_cast<const char*>(icc + 16);
    switch (colours) {
    case PdfColours::Gray:
        return std::memcmp(space, "GRAY", 4) == 0;
    case PdfColours::Rgb:
        return std::memcmp(space, "RGB ", 4) == 0;
    case PdfColours::Cmyk:
        return std::memcmp(space, "CMYK", 4) == 0;
    // Indexed, and any other kind, never takes a profile here.
    default:
        return false;
    }
}

int jpeg_stream_image(const uint8_t* data, size_t size, SpillFile& spill, PdfImage& image)
{
    if (data == nullptr || size < 4)
        return 0;
    JpegStreamInfo info;
    // The page's resolution is passed in so the probe can keep it or replace it; whatever results
    // is copied back below.
    info.xres = static_cast<float>(image.xres);
    info.yres = static_cast<float>(image.yres);
    if (!probe_jpeg_stream(data, size, info) || info.width == 0 || info.height == 0)
        return 0;
    switch (info.components) {
    case 1:
        image.colours = PdfColours::Gray;
        break;
    case 3:
        image.colours = PdfColours::Rgb;
        break;
    case 4:
        image.colours = PdfColours::Cmyk;
        // This flag makes image_object write a Decode array of 1 0 for each component, which shows
        // the inverted CMYK values the right way round.
        image.inverted = has_adobe_segment(data, size);
        break;
    default:
        return 0;
    }
    image.width = info.width;
    image.height = info.height;
    image.bits = 8;
    image.filter = "/DCTDecode";
    image.xres = info.xres;
    image.yres = info.yres;
    // A profile already on the image wins when its component count matches. Otherwise the stream's
    // own profile replaces it if that one fits, and with neither the image has no profile.
    if (!icc_fits(image.icc.data(), image.icc.size(), image.colours)) {
        image.icc.clear();
        if (icc_fits(info.icc.data(), info.icc.size(), image.colours))
            image.icc = info.icc;
    }
    // The offset is taken before the append, so the extent names exactly the bytes this call
    // writes.
    image.data.offset = spill.size();
    image.data.length = size;
    return spill.append(data, size) ? 1 : 0;
}

int decoded_image_to_pdf(const DecodedImage& decoded, SpillFile& spill, PdfImage& image)
{
    const uint32_t width = decoded.width;
    const uint32_t height = decoded.height;
    if (width == 0 || height == 0)
        return 0;
    image.width = width;
    image.height = height;
    image.xres = decoded.xres;
    image.yres = decoded.yres;
    image.filter = "/FlateDecode";
    FlateWriter colour(&spill);
    // The mask writer has no spill file and keeps its compressed bytes in memory. The colour
    // stream goes straight into the spill file, so the mask can only be appended once the colour
    // stream is finished; otherwise the two would interleave.
    FlateWriter mask(nullptr);
    bool with_mask = false;

    if (decoded.is_deep()) {
        // Deep images hold 16-bit samples, colour channels first and alpha last: 1 is gray, 2 is
        // gray plus alpha, 3 is RGB, 4 is RGB plus alpha.
        const int channels = decoded.deep_channels;
        if (channels < 1 || channels > 4)
            return 0;
        const int colour_channels = channels >= 3 ? 3 : 1;
        with_mask = channels == 2 || channels == 4;
        image.colours = colour_channels == 3 ? PdfColours::Rgb : PdfColours::Gray;
        image.bits = 16;
        image.mask_bits = 16;
        // With width 100 and 4 channels, a row is 400 samples in, and 600 bytes out (3 colours at
        // 2 bytes each) plus 200 bytes of alpha.
        const size_t per_row = size_t{width} * static_cast<size_t>(channels);
        if (decoded.deep.size() < per_row * height)
            return 0;
        std::vector<uint8_t> row(size_t{width} * colour_channels * 2);
        std::vector<uint8_t> alpha_row(with_mask ? size_t{width} * 2 : 0);
        for (uint32_t y = 0; y < height; ++y) {
            const uint16_t* in = decoded.deep.data() + per_row * y;
            for (uint32_t x = 0; x < width; ++x) {
                for (int c = 0; c < colour_channels; ++c)
                    put_be16(&row[(size_t{x} * colour_channels + c) * 2],
                             in[size_t{x} * channels + c]);
                if (with_mask)
                    put_be16(&alpha_row[size_t{x} * 2], in[size_t{x} * channels + colour_channels]);
            }
            if (!colour.write(row.data(), row.size()) ||
                (with_mask && !mask.write(alpha_row.data(), alpha_row.size())))
                return 0;
        }
    } else {
        const int depth = decoded.bits_per_pixel;
        // Depths of 1, 4 and 8 bits are palette indices; 24 bits are pixels of three bytes each.
        if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
            return 0;
        const size_t row_bytes = decoded.row_bytes();
        if (decoded.pixels.size() < row_bytes * height)
            return 0;
        with_mask = decoded.has_alpha();
        if (with_mask && decoded.alpha.size() < size_t{width} * height)
            return 0;
        image.mask_bits = 8;
        if (depth == 24) {
            image.colours = PdfColours::Rgb;
            image.bits = 8;
        } else {
            // The palette must be non-empty and no larger than the index range allows: at 4 bits,
            // at most 16 entries.
            if (decoded.palette.empty() || decoded.palette.size() > (size_t{1} << depth))
                return 0;
            image.colours = PdfColours::Indexed;
            image.bits = depth;
            for (const PaletteEntry& entry : decoded.palette)
                image.palette.insert(image.palette.end(), entry.begin(), entry.end());
        }
        std::vector<uint8_t> row(row_bytes);
        // Rows come bottom row first; PDF wants the top row first.
        for (uint32_t y = height; y-- > 0;) {
            const uint8_t* in = decoded.row(y);
            if (depth == 24) {
                for (size_t x = 0; x < width; ++x) {
                    // The stored bytes are in blue, green, red order, and DeviceRGB wants red,
                    // green, blue.
                    row[x * 3] = in[x * 3 + 2];
                    row[x * 3 + 1] = in[x * 3 + 1];
                    row[x * 3 + 2] = in[x * 3];
                }
            } else {
                std::memcpy(row.data(), in, row_bytes);
            }
            if (!colour.write(row.data(), row.size()) ||
                (with_mask && !mask.write(decoded.alpha_row(y), width)))
                return 0;
        }
    }
    // Indexed images are left without a profile.
    if (image.colours != PdfColours::Indexed &&
        icc_fits(decoded.icc.data(), decoded.icc.size(), image.colours))
        image.icc = decoded.icc;
    // finish fills image.data with the extent of the colour stream in the spill file.
    if (!colour.finish(image.data))
        return 0;
    if (with_mask) {
        SpillExtent memory_extent;
        if (!mask.finish(memory_extent))
            return 0;
        // The mask's bytes follow the colour stream's bytes in the spill file.
        image.mask.offset = spill.size();
        image.mask.length = mask.memory().size();
        if (!spill.append(mask.memory().data(), mask.memory().size()))
            return 0;
    }
    return 1;
}
