#include "support/jpeg_encoder.h"

#include <cstdlib>

#include "support/jpeg_error_jump.h"

namespace fixtures {

namespace {

// Kept free of objects with destructors because of setjmp.
bool compress(const JpegEncoding& encoding, const uint8_t* pixels, unsigned char** buffer,
              unsigned long* size)
{
    jpeg_compress_struct info{};
    JpegErrorJump error{};
    info.err = jpeg_error_jump(error);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = encoding.width;
    info.image_height = encoding.height;
    info.input_components = encoding.components;
    info.in_color_space = encoding.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    if (encoding.dpi != 0) {
        info.density_unit = 1;
        info.X_density = encoding.dpi;
        info.Y_density = encoding.dpi;
    }
    if (encoding.h_sampling != 0)
        info.comp_info[0].h_samp_factor = encoding.h_sampling;
    if (encoding.v_sampling != 0)
        info.comp_info[0].v_samp_factor = encoding.v_sampling;
    for (int c = 1; c < info.num_components && c < 3; ++c) {
        if (encoding.chroma_h_sampling != 0)
            info.comp_info[c].h_samp_factor = encoding.chroma_h_sampling;
        if (encoding.chroma_v_sampling != 0)
            info.comp_info[c].v_samp_factor = encoding.chroma_v_sampling;
    }
    if (encoding.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = encoding.restart_rows;
    jpeg_start_compress(&info, TRUE);
    if (!encoding.icc.empty())
        jpeg_write_icc_profile(&info, encoding.icc.data(),
                               static_cast<unsigned>(encoding.icc.size()));
    const size_t stride = size_t{encoding.width} * static_cast<size_t>(encoding.components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::vector<uint8_t> encode_jpeg_pixels(const JpegEncoding& encoding, const uint8_t* pixels)
{
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> stream;
    if (compress(encoding, pixels, &buffer, &size))
        stream.assign(buffer, buffer + size);
    std::free(buffer);
    return stream;
}

} // namespace fixtures
