#pragma once
// One decoded frame as every image decoder delivers it, and the size limits they share.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using PaletteEntry = std::array<uint8_t, 3>; // red, green, blue

struct DecodedImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    int bits_per_pixel = 0;            // 1, 4, 8 or 24
    std::vector<PaletteEntry> palette; // 2, 16 or 256 entries for 1, 4 and 8 bits
    // Rows bottom row first, each row_bytes() long without padding; 24-bit pixels in blue,
    // green, red order; palette pixels packed most significant bit first.
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> alpha; // empty, or width * height values, bottom row first
    int transparent_index = -1;
    int xres = 96;
    int yres = 96;
    int frame_count = 0; // frames in the file (GIF); 0 or 1 for single images
    int orientation = 1; // TIFF Orientation the page gets: 1 to 8, from a JPEG's EXIF data
    // The colour profile the source gave these pixels; empty when none.
    std::vector<uint8_t> icc;
    // 16-bit images: 1 to 4 samples per pixel (gray, gray + alpha, RGB, RGB + alpha) held
    // in `deep`, host order, interleaved, top row first; `bits_per_pixel` is 16 per sample
    // and `pixels`, `alpha` and `palette` stay empty. 0 for every 8-bit or palette image.
    int deep_channels = 0;
    std::vector<uint16_t> deep;

    size_t row_bytes() const { return (static_cast<size_t>(width) * bits_per_pixel + 7) / 8; }
    // Row `index` counted from the bottom.
    uint8_t* row(uint32_t index) { return pixels.data() + row_bytes() * index; }
    const uint8_t* row(uint32_t index) const { return pixels.data() + row_bytes() * index; }
    uint8_t* alpha_row(uint32_t index) { return alpha.data() + static_cast<size_t>(width) * index; }
    const uint8_t* alpha_row(uint32_t index) const
    {
        return alpha.data() + static_cast<size_t>(width) * index;
    }
    bool has_alpha() const { return !alpha.empty(); }
    bool is_deep() const { return deep_channels != 0; }
};

// Largest width or height any decoder accepts.
inline constexpr uint32_t kMaxImageSide = 65535;
// Default cap on the bytes one decoder may allocate for a frame (pixels, alpha and any
// working canvas together).
inline constexpr uint64_t kDefaultDecodeByteLimit = uint64_t{1} << 30;

// The cap in force; fuzz harnesses lower it to keep runs fast.
uint64_t decode_byte_limit();
void set_decode_byte_limit(uint64_t bytes);

// True when a width x height frame at `bytes_per_pixel` (fractions allowed through
// bits) fits the side and byte limits; `extra_bytes` adds the decoder's own buffers.
bool image_size_allowed(uint32_t width, uint32_t height, int bits_per_pixel,
                        uint64_t extra_bytes = 0);

// Sizes `image` for its width, height and depth (pixels zero, palette padded to the
// depth's entry count with black). False when the size is refused or memory runs out.
bool allocate_image(DecodedImage& image, bool with_alpha);
