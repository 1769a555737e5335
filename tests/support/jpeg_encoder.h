#pragma once
// libjpeg's encoder run over pixels held in memory, for fixtures that need a real JPEG stream.
#include <cstdint>
#include <vector>

namespace fixtures {

// What the encoder is told beyond its defaults.
struct JpegEncoding
{
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 3; // 1: gray, 3: RGB pixels stored as YCbCr
    int quality = 75;
    uint16_t dpi = 0;   // JFIF density in dots per inch; 0: the default, no unit
    int h_sampling = 0; // of the first component; 0: the encoder's default
    int v_sampling = 0;
    int chroma_h_sampling = 0; // of the second and third components; 0: 1
    int chroma_v_sampling = 0;
    bool progressive = false;
    int restart_rows = 0;     // restart interval in MCU rows; 0: none
    std::vector<uint8_t> icc; // written as APP2 ICC_PROFILE segments when not empty
};

// A baseline JPEG of `pixels` (`components` interleaved bytes per pixel, top row first);
// empty when libjpeg refuses.
std::vector<uint8_t> encode_jpeg_pixels(const JpegEncoding& encoding, const uint8_t* pixels);

} // namespace fixtures
