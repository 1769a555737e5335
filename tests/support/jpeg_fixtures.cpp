#include "support/jpeg_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

constexpr char kIccName[] = "ICC_PROFILE";

int components_of(JpegFixtureColour colour)
{
    switch (colour) {
    case JpegFixtureColour::Gray:
        return 1;
    case JpegFixtureColour::Cmyk:
    case JpegFixtureColour::AdobeInvertedCmyk:
        return 4;
    default:
        return 3;
    }
}

J_COLOR_SPACE input_space_of(JpegFixtureColour colour)
{
    switch (colour) {
    case JpegFixtureColour::Gray:
        return JCS_GRAYSCALE;
    case JpegFixtureColour::Cmyk:
    case JpegFixtureColour::AdobeInvertedCmyk:
        return JCS_CMYK;
    default:
        return JCS_RGB;
    }
}

std::vector<JSAMPLE> make_row(const JpegFixture& fixture, uint32_t y)
{
    const int components = components_of(fixture.colour);
    std::vector<JSAMPLE> row(static_cast<size_t>(fixture.width) * components);
    for (uint32_t x = 0; x < fixture.width; ++x)
        for (int c = 0; c < components; ++c) {
            JSAMPLE value = static_cast<JSAMPLE>((x * 9 + y * 5 + c * 70) & 0xFF);
            if (fixture.colour == JpegFixtureColour::Cmyk)
                value = 0;
            else if (fixture.colour == JpegFixtureColour::AdobeInvertedCmyk)
                value = 255;
            row[static_cast<size_t>(x) * components + c] = value;
        }
    return row;
}

void write_icc_segments(jpeg_compress_struct& encoder, const JpegFixture& fixture)
{
    if (fixture.icc.empty())
        return;
    const int count = fixture.icc_segments;
    const size_t per_segment = (fixture.icc.size() + count - 1) / count;
    for (int sequence = 1; sequence <= count; ++sequence) {
        const size_t begin = std::min(fixture.icc.size(), per_segment * (sequence - 1));
        const size_t end = std::min(fixture.icc.size(), begin + per_segment);
        const std::vector<uint8_t> part(fixture.icc.begin() + begin, fixture.icc.begin() + end);
        const auto payload = icc_segment_payload(static_cast<uint8_t>(sequence),
                                                 static_cast<uint8_t>(count), part);
        jpeg_write_marker(&encoder, JPEG_APP0 + 2, payload.data(),
                          static_cast<unsigned>(payload.size()));
    }
}

}  // namespace

std::vector<uint8_t> make_jpeg(const JpegFixture& fixture)
{
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long buffer_size = 0;
    jpeg_mem_dest(&encoder, &buffer, &buffer_size);

    encoder.image_width = fixture.width;
    encoder.image_height = fixture.height;
    encoder.input_components = components_of(fixture.colour);
    encoder.in_color_space = input_space_of(fixture.colour);
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 90, TRUE);
    if (fixture.colour == JpegFixtureColour::Rgb)
        jpeg_set_colorspace(&encoder, JCS_RGB);
    // JFIF implies YCbCr to a decoder, so an RGB-coded stream never carries it.
    encoder.write_JFIF_header = fixture.jfif && fixture.colour != JpegFixtureColour::Rgb;
    encoder.density_unit = static_cast<UINT8>(fixture.density_unit);
    encoder.X_density = fixture.x_density;
    encoder.Y_density = fixture.y_density;
    if (fixture.colour == JpegFixtureColour::Cmyk)
        encoder.write_Adobe_marker = FALSE;
    if (fixture.progressive)
        jpeg_simple_progression(&encoder);

    jpeg_start_compress(&encoder, TRUE);
    write_icc_segments(encoder, fixture);
    for (const auto& payload : fixture.app2_payloads)
        jpeg_write_marker(&encoder, JPEG_APP0 + 2, payload.data(),
                          static_cast<unsigned>(payload.size()));
    if (fixture.comment_length > 0) {
        const std::vector<uint8_t> comment(fixture.comment_length, 'c');
        jpeg_write_marker(&encoder, JPEG_COM, comment.data(),
                          static_cast<unsigned>(comment.size()));
    }
    for (uint32_t y = 0; y < fixture.height; ++y) {
        std::vector<JSAMPLE> row = make_row(fixture, y);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    std::vector<uint8_t> stream(buffer, buffer + buffer_size);
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
    return stream;
}

std::vector<uint8_t> decode_jpeg_rgb(const std::vector<uint8_t>& stream)
{
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    std::vector<uint8_t> pixels(static_cast<size_t>(decoder.output_width) *
                                decoder.output_height * 3);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(decoder.output_scanline) *
                                           decoder.output_width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return pixels;
}

std::vector<uint8_t> make_icc_bytes(size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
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
    payload.push_back(sequence);
    payload.push_back(count);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return payload;
}

size_t find_jpeg_marker(const std::vector<uint8_t>& stream, uint8_t code)
{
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
