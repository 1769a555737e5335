/*
 * Turns a JpegSpec into a JPEG stream held in memory. make_jpeg takes the caller's samples or a
 * generated gradient, refuses a buffer shorter than width × height × components, and calls
 * compress. compress runs libjpeg into a buffer from jpeg_mem_dest, which make_jpeg copies and
 * then frees. Any libjpeg error jumps back into compress and gives an empty stream.
 */
#include "support/jpeg_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "support/jpeg_error_jump.h"
#include "support/jpeg_fixtures.h"

namespace fixtures {

namespace {

// What one APP2 marker holds after its name, sequence number and count.
constexpr size_t icc_bytes_per_segment = 65519;

// YCbCr and Rgb both take RGB input; they differ only in the colour space that compress stores.
J_COLOR_SPACE input_space_of(JpegCoding colour)
{
    switch (colour) {
    case JpegCoding::Gray:
        return JCS_GRAYSCALE;
    case JpegCoding::Cmyk:
    case JpegCoding::AdobeInvertedCmyk:
        return JCS_CMYK;
    default:
        return JCS_RGB;
    }
}

std::vector<uint8_t> gradient(const JpegSpec& spec)
{
    const int components = jpeg_components(spec.colour);
    std::vector<uint8_t> samples(size_t{spec.width} * spec.height * components);
    size_t at = 0;
    for (uint32_t y = 0; y < spec.height; ++y)
        for (uint32_t x = 0; x < spec.width; ++x)
            for (int c = 0; c < components; ++c) {
                // For x 2, y 1 and component 1 this is 18 + 5 + 70 = 93, and the mask wraps larger
                // sums into a byte. CMYK replaces every sample: 0 in plain CMYK and 255 in
                // inverted CMYK both mean no ink.
                uint8_t value = static_cast<uint8_t>((x * 9 + y * 5 + c * 70) & 0xFF);
                if (spec.colour == JpegCoding::Cmyk)
                    value = 0;
                else if (spec.colour == JpegCoding::AdobeInvertedCmyk)
                    value = 255;
                samples[at++] = value;
            }
    return samples;
}

void write_icc_segments(jpeg_compress_struct& info, const std::vector<uint8_t>& icc, int segments)
{
    if (icc.empty())
        return;
    // A 1000-byte profile asked for in 3 segments gives needed 1, count 3 and per_segment 334, so
    // the parts are 334, 334 and 332 bytes. A segment count below 1 is raised to 1, and a profile
    // over 65519 bytes gets more segments than were asked for.
    const size_t needed = (icc.size() + icc_bytes_per_segment - 1) / icc_bytes_per_segment;
    const size_t count = std::max(needed, size_t(std::max(segments, 1)));
    const size_t per_segment = (icc.size() + count - 1) / count;
    for (size_t sequence = 1; sequence <= count; ++sequence) {
        // The clamps keep begin and end inside the profile when count exceeds its size, so
        // trailing parts can be empty.
        const size_t begin = std::min(icc.size(), per_segment * (sequence - 1));
        const size_t end = std::min(icc.size(), begin + per_segment);
        const std::vector<uint8_t> part(icc.begin() + begin, icc.begin() + end);
        const auto payload =
            icc_segment_payload(static_cast<uint8_t>(sequence), static_cast<uint8_t>(count), part);
        jpeg_write_marker(&info, JPEG_APP0 + 2, payload.data(),
                          static_cast<unsigned>(payload.size()));
    }
}

// Kept free of objects with destructors because of setjmp.
bool compress(const JpegSpec& spec, const uint8_t* samples, unsigned char** buffer,
              unsigned long* size)
{
    jpeg_compress_struct info{};
    JpegErrorJump error{};
    info.err = jpeg_error_jump(error);
    // This is nonzero only when jump_to_caller longjmps out of a failing libjpeg call; the memory
    // buffer is left for make_jpeg to free.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = spec.width;
    info.image_height = spec.height;
    info.input_components = jpeg_components(spec.colour);
    info.in_color_space = input_space_of(spec.colour);
    // This must follow in_color_space, because the defaults, including the stored colour space,
    // are chosen from it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, spec.quality, TRUE);
    if (spec.colour == JpegCoding::Rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    // JFIF implies YCbCr to a decoder, so an RGB-coded stream never carries it.
    info.write_JFIF_header = spec.jfif && spec.colour != JpegCoding::Rgb;
    info.density_unit = static_cast<UINT8>(spec.density_unit);
    info.X_density = spec.x_density;
    info.Y_density = spec.y_density;
    // libjpeg's defaults mark CMYK with an Adobe marker, and plain CMYK drops it.
    if (spec.colour == JpegCoding::Cmyk)
        info.write_Adobe_marker = FALSE;
    if (spec.h_sampling != 0)
        info.comp_info[0].h_samp_factor = spec.h_sampling;
    if (spec.v_sampling != 0)
        info.comp_info[0].v_samp_factor = spec.v_sampling;
    // Only the second and third components count as chroma. Gray skips the loop, and the fourth
    // CMYK component keeps its default.
    for (int c = 1; c < info.num_components && c < 3; ++c) {
        if (spec.chroma_h_sampling != 0)
            info.comp_info[c].h_samp_factor = spec.chroma_h_sampling;
        if (spec.chroma_v_sampling != 0)
            info.comp_info[c].v_samp_factor = spec.chroma_v_sampling;
    }
    if (spec.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = spec.restart_rows;
    // Markers may only be written between jpeg_start_compress and the first scanline, so the
    // profile, the extra APP2 payloads and the comment come here.
    jpeg_start_compress(&info, TRUE);
    write_icc_segments(info, spec.icc, spec.icc_segments);
    for (const auto& payload : spec.app2_payloads)
        jpeg_write_marker(&info, JPEG_APP0 + 2, payload.data(),
                          static_cast<unsigned>(payload.size()));
    if (spec.comment_length > 0) {
        const std::vector<uint8_t> comment(spec.comment_length, 'c');
        jpeg_write_marker(&info, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
    }
    const size_t stride = size_t{spec.width} * static_cast<size_t>(info.input_components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

int jpeg_components(JpegCoding colour)
{
    switch (colour) {
    case JpegCoding::Gray:
        return 1;
    case JpegCoding::Cmyk:
    case JpegCoding::AdobeInvertedCmyk:
        return 4;
    default:
        return 3;
    }
}

std::vector<uint8_t> make_jpeg(const JpegSpec& spec)
{
    const size_t needed = size_t{spec.width} * spec.height * jpeg_components(spec.colour);
    const std::vector<uint8_t> generated =
        spec.samples.empty() ? gradient(spec) : std::vector<uint8_t>{};
    const std::vector<uint8_t>& samples = spec.samples.empty() ? generated : spec.samples;
    // A short buffer is a fault of the test, not something for libjpeg to read past.
    if (samples.size() < needed)
        return {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> stream;
    if (compress(spec, samples.data(), &buffer, &size))
        stream.assign(buffer, buffer + size);
    // The buffer is freed even when compress fails, since jpeg_mem_dest may already have allocated
    // it; freeing a null pointer does nothing.
    std::free(buffer);
    return stream;
}

} // namespace fixtures
