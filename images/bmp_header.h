#pragma once
// Byte-level reading of a BMP file's headers: file header, the OS/2 1.x core header, the
// OS/2 2.x header (16 to 64 bytes) and the Windows headers (40, 52, 56, 108, 124 bytes).
#include <cstddef>
#include <cstdint>

enum class BmpCompression { Rgb, Rle8, Rle4, Bitfields, Rle24, Jpeg, Png, Unsupported };

struct BmpHeader
{
    uint32_t header_size = 0;
    uint32_t pixel_offset = 0;
    int64_t width = 0;
    int64_t height = 0; // as stored: negative means top-down
    int bit_count = 0;
    BmpCompression compression = BmpCompression::Rgb;
    uint32_t image_size = 0; // bytes of pixel data, 0 when not given
    int32_t x_pixels_per_metre = 0;
    int32_t y_pixels_per_metre = 0;
    uint32_t colours_used = 0;
    uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
    bool has_masks = false;
    size_t palette_offset = 0;
    int palette_entry_size = 4; // 3 for the OS/2 1.x core header
    // A version 5 header's embedded colour profile: file offset and length; both 0 when the
    // header names none, links to a file, or points outside the data.
    size_t profile_offset = 0;
    size_t profile_size = 0;
};

// True when `data` starts with the BMP signature.
bool is_bmp(const uint8_t* data, size_t size);

// Reads the headers (bounds-checked). False when they are truncated or of no known kind.
bool read_bmp_header(const uint8_t* data, size_t size, BmpHeader& header);
