#pragma once
// The tests' one JPEG encoder: libjpeg run over pixels held in memory, with the markers and
// coding choices the fixtures need.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixtures {

// How the pixels are coded: gray, RGB pixels stored as YCbCr, RGB stored as it is (no JFIF),
// CMYK without the Adobe marker, CMYK with it (samples inverted, as Adobe writes them).
enum class JpegCoding { Gray, YCbCr, Rgb, Cmyk, AdobeInvertedCmyk };
int jpeg_components(JpegCoding colour);

struct JpegSpec
{
    uint32_t width = 24;
    uint32_t height = 16;
    JpegCoding colour = JpegCoding::YCbCr;
    // Interleaved samples, top row first; empty: a gradient (CMYK: white, no ink).
    std::vector<uint8_t> samples{};
    int quality = 90;
    bool jfif = true;
    int density_unit = 0; // JFIF: 0 none, 1 dots per inch, 2 dots per centimetre
    uint16_t x_density = 1;
    uint16_t y_density = 1;
    int h_sampling = 0; // of the first component; 0: the encoder's default
    int v_sampling = 0;
    int chroma_h_sampling = 0; // of the second and third components; 0: 1
    int chroma_v_sampling = 0;
    bool progressive = false;
    int restart_rows = 0; // restart interval in MCU rows; 0: none
    // An ICC profile written as at least this many APP2 segments of (nearly) equal size.
    std::vector<uint8_t> icc{};
    int icc_segments = 1;
    // Further APP2 payloads written as they are, after the profile.
    std::vector<std::vector<uint8_t>> app2_payloads{};
    // A COM segment of this many bytes (0: none), which a decoder skips rather than keeps.
    size_t comment_length = 0;

    // JFIF density in dots per inch.
    JpegSpec& dpi(uint16_t value)
    {
        density_unit = 1;
        x_density = y_density = value;
        return *this;
    }
};

// The stream for `spec`; empty when libjpeg refuses.
std::vector<uint8_t> make_jpeg(const JpegSpec& spec);

} // namespace fixtures
