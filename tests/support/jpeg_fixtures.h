#pragma once
// Small JPEG streams made with libjpeg for the tests.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class JpegFixtureColour { Gray, YCbCr, Rgb, Cmyk, AdobeInvertedCmyk };

struct JpegFixture {
    JpegFixtureColour colour = JpegFixtureColour::YCbCr;
    uint32_t width = 24;
    uint32_t height = 16;
    bool jfif = true;
    int density_unit = 0;  // JFIF: 0 none, 1 dots per inch, 2 dots per centimetre
    uint16_t x_density = 1;
    uint16_t y_density = 1;
    bool progressive = false;
    // An ICC profile written as this many APP2 segments of (nearly) equal size.
    std::vector<uint8_t> icc;
    int icc_segments = 1;
    // Further APP2 payloads written as they are, after the profile.
    std::vector<std::vector<uint8_t>> app2_payloads;
    // A COM segment of this many bytes (0: none), which a decoder skips rather than keeps.
    size_t comment_length = 0;
};

// The stream for `fixture`. Gray and colour images hold a gradient; CMYK images are white
// (no ink), stored inverted for the Adobe kind.
std::vector<uint8_t> make_jpeg(const JpegFixture& fixture);

// The stream decoded by libjpeg as 8-bit RGB, row by row (gray repeated in each sample).
std::vector<uint8_t> decode_jpeg_rgb(const std::vector<uint8_t>& stream);

// `length` reproducible bytes standing in for an ICC profile.
std::vector<uint8_t> make_icc_bytes(size_t length, uint8_t seed = 1);

// The payload of one APP2 "ICC_PROFILE" segment (name, sequence, count, bytes).
std::vector<uint8_t> icc_segment_payload(uint8_t sequence, uint8_t count,
                                         const std::vector<uint8_t>& bytes);

// Sets the width and height in the frame header (SOF0 or SOF2) of `stream`.
void patch_jpeg_size(std::vector<uint8_t>& stream, uint16_t width, uint16_t height);

// Offset of the first marker `code` (FF code) in the header before the scan, or SIZE_MAX.
size_t find_jpeg_marker(const std::vector<uint8_t>& stream, uint8_t code);
