/*
 * Builds and inspects JPEG byte streams for tests. It decodes a stream to RGB through libjpeg,
 * makes reproducible ICC-like byte runs and wraps them in APP2 payloads. It walks the marker
 * segments before the scan to find or patch the frame header, and assembles small sampled streams
 * and Exif APP1 segments to splice in after SOI. find_jpeg_marker is the shared walker;
 * patch_jpeg_size relies on it returning the offset of the FF byte, so the frame's height and
 * width sit at fixed distances from that offset.
 */
#include "support/jpeg_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "support/jpeg_encoder.h"

namespace fixtures {

namespace {

// Copied with its terminating NUL, since sizeof counts it, so 12 name bytes come before the
// sequence and count bytes.
constexpr char kIccName[] = "ICC_PROFILE";

} // namespace

std::vector<uint8_t> decode_jpeg_rgb(const std::vector<uint8_t>& stream)
{
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    // With the standard error manager, a fatal error ends the process instead of returning, so a
    // corrupt stream stops the whole test run here.
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&decoder, TRUE);
    // Asking for RGB after the header makes libjpeg convert both YCbCr and gray input, so every
    // output pixel is 3 bytes whatever the component count.
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    std::vector<uint8_t> pixels(static_cast<size_t>(decoder.output_width) * decoder.output_height *
                                3);
    // One scanline per call, written straight into its own row of the buffer; output_scanline
    // advances by the rows read.
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row =
            pixels.data() + static_cast<size_t>(decoder.output_scanline) * decoder.output_width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return pixels;
}

std::vector<uint8_t> make_icc_bytes(size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
    // The seed enters through a multiply; each byte then takes bits 16..23 of the state after a
    // multiply-add step, so the same length and seed always give the same bytes.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

std::vector<uint8_t> icc_segment_payload(uint8_t sequence, uint8_t count,
                                         const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> payload(kIccName, kIccName + sizeof kIccName);
    // Nothing ties sequence to count or limits either to a range.
    payload.push_back(sequence);
    payload.push_back(count);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return payload;
}

size_t find_jpeg_marker(const std::vector<uint8_t>& stream, uint8_t code)
{
    // Starts just past SOI. Each segment's big-endian length counts itself but not the marker, so
    // the next marker is 2 + length further on; for example FF E0 00 10 at offset 2 moves on to
    // 20. Running short of 4 bytes, meeting a byte other than FF, or reaching SOS all end with
    // SIZE_MAX.
    size_t position = 2;
    while (position + 4 <= stream.size() && stream[position] == 0xFF) {
        if (stream[position + 1] == code)
            return position;
        if (stream[position + 1] == 0xDA)
            break;
        position += 2 + (static_cast<size_t>(stream[position + 2]) << 8 | stream[position + 3]);
    }
    return SIZE_MAX;
}

void patch_jpeg_size(std::vector<uint8_t>& stream, uint16_t width, uint16_t height)
{
    // The baseline frame is tried first, then progressive. The precision byte sits at +4, so
    // height is at +5..+6 and width at +7..+8, both big-endian. A missing or truncated frame
    // leaves the stream untouched.
    size_t frame = find_jpeg_marker(stream, 0xC0);
    if (frame == SIZE_MAX)
        frame = find_jpeg_marker(stream, 0xC2);
    if (frame == SIZE_MAX || frame + 9 > stream.size())
        return;
    stream[frame + 5] = static_cast<uint8_t>(height >> 8);
    stream[frame + 6] = static_cast<uint8_t>(height);
    stream[frame + 7] = static_cast<uint8_t>(width >> 8);
    stream[frame + 8] = static_cast<uint8_t>(width);
}

using Bytes = std::vector<uint8_t>;

Bytes sampling_pixels(uint32_t width, uint32_t height)
{
    // Each channel changes with x and y at its own rate, and green also with x ^ y, so a chroma
    // plane sampled at the wrong factor decodes visibly differently. Values wrap at 256 through
    // the cast.
    Bytes pixels(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (size_t{y} * width + x) * 3;
            p[0] = static_cast<uint8_t>(x * 9 + y * 3);
            p[1] = static_cast<uint8_t>((x ^ y) * 17);
            p[2] = static_cast<uint8_t>(255 - y * 7);
        }
    return pixels;
}

Bytes sampled_stream(int h, int v, int chroma_h, int chroma_v, bool progressive, uint16_t dpi)
{
    JpegSpec spec;
    spec.width = 40;
    spec.height = 24;
    spec.samples = sampling_pixels(40, 24);
    spec.quality = 75;
    spec.h_sampling = h;
    spec.v_sampling = v;
    spec.chroma_h_sampling = chroma_h;
    spec.chroma_v_sampling = chroma_v;
    spec.progressive = progressive;
    // A dpi of 0 skips spec.dpi, keeping whatever density JpegSpec starts with.
    if (dpi != 0)
        spec.dpi(dpi);
    return make_jpeg(spec);
}

Bytes exif_segment(uint32_t x, uint32_t y, uint16_t unit, bool big_endian)
{
    // The TIFF body is built in the chosen byte order: II or MM, 42, a first-directory offset of
    // 8, the directory, a zero link, then the rationals x/1 and y/1 that the resolution entries
    // point to.
    Bytes tiff;
    const auto u16 = [&](uint16_t v) {
        if (big_endian)
            tiff.insert(tiff.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else
            tiff.insert(tiff.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    const auto u32 = [&](uint32_t v) {
        if (big_endian) {
            u16(static_cast<uint16_t>(v >> 16));
            u16(static_cast<uint16_t>(v));
        } else {
            u16(static_cast<uint16_t>(v));
            u16(static_cast<uint16_t>(v >> 16));
        }
    };
    const uint8_t order = big_endian ? 'M' : 'I';
    tiff.insert(tiff.end(), {order, order});
    u16(42);
    u32(8);
    const uint16_t entries = unit != 0 ? 3 : 2;
    u16(entries);
    // Offsets count from the TIFF header: 8 header bytes, the 2-byte entry count, 12 bytes per
    // entry and the 4-byte link. With a unit that gives 8 + 2 + 36 + 4 = 50, so XResolution's
    // value is at 50 and YResolution's at 58.
    const uint32_t values = 8 + 2 + entries * 12u + 4;
    u16(282), u16(5), u32(1), u32(values);
    u16(283), u16(5), u32(1), u32(values + 8);
    if (unit != 0)
        u16(296), u16(3), u32(1), u16(unit), u16(0);
    u32(0);
    u32(x), u32(1), u32(y), u32(1);
    // The length bytes are placeholders filled in below; the length counts every byte after the
    // marker, itself included.
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const size_t length = segment.size() - 2;
    segment[2] = static_cast<uint8_t>(length >> 8);
    segment[3] = static_cast<uint8_t>(length);
    return segment;
}

Bytes with_segment_after_soi(Bytes stream, const Bytes& segment)
{
    // Offset 2 is just past SOI, so the segment lands before every existing marker.
    stream.insert(stream.begin() + 2, segment.begin(), segment.end());
    return stream;
}

} // namespace fixtures
