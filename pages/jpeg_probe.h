#pragma once
// Reading what a JPEG stream says about itself (size, colour kind, density, ICC profile)
// without decoding any scan line.
#include <cstddef>
#include <cstdint>
#include <vector>

// Colour kinds of a probed stream.
enum JpegColourKind : int { JpegColour = 0, JpegGray = 1, JpegCmyk = 2 };

struct JpegStreamInfo
{
    int kind = JpegColour;
    uint32_t width = 0;
    uint32_t height = 0;
    // Pixels per inch; left as the caller set them unless the JFIF header states a unit.
    float xres = 0;
    float yres = 0;
    // Number of components and the stream's own colour space (libjpeg's J_COLOR_SPACE).
    int components = 0;
    int colour_space = 0;
    // Sampling factors of the first four components (horizontal, vertical).
    int h_sampling[4] = {0, 0, 0, 0};
    int v_sampling[4] = {0, 0, 0, 0};
    // A progressive or arithmetic-coded frame.
    bool progressive = false;
    // The EXIF Orientation (1 to 8), 0 when the stream states none.
    int orientation = 0;
    // Assembled from the APP2 "ICC_PROFILE" segments; empty when absent or incomplete.
    std::vector<uint8_t> icc;
};

// Fills `info` as far as the stream allows; the fields set before a failure keep their
// values. 1 on success, 0 when the decoder rejected the stream.
int probe_jpeg_stream(const uint8_t* data, size_t size, JpegStreamInfo& info);

// The same with separate outputs. `xres` and `yres` carry the caller's densities in.
int probe_jpeg_stream(const uint8_t* data, size_t size, int* kind, uint32_t* width,
                      uint32_t* height, float* xres, float* yres, std::vector<uint8_t>& icc);
