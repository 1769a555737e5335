/*
 * Keeps the process-wide cap on decode bytes and enforces it. image_size_allowed checks a frame's
 * sides, depth and packed byte count against the cap, and allocate_image checks against it before
 * sizing an image's pixel, alpha and palette buffers.
 */
#include "images/decoded_image.h"

#include <atomic>
#include <new>

namespace {
// Atomic, so the cap can change while other threads decode; each check reads the value in force at
// that moment.
std::atomic<uint64_t> g_decode_byte_limit{kDefaultDecodeByteLimit};
}

uint64_t decode_byte_limit()
{
    return g_decode_byte_limit.load();
}

void set_decode_byte_limit(uint64_t bytes)
{
    g_decode_byte_limit.store(bytes);
}

bool image_size_allowed(uint32_t width, uint32_t height, int bits_per_pixel, uint64_t extra_bytes)
{
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    if (bits_per_pixel <= 0 || bits_per_pixel > 128)
        return false;
    // Rows round up to whole bytes with no padding: 3 pixels at 4 bits give (12 + 7) / 8 = 2
    // bytes.
    const uint64_t row = (uint64_t{width} * static_cast<uint64_t>(bits_per_pixel) + 7) / 8;
    const uint64_t total = row * height + extra_bytes;
    return total <= decode_byte_limit();
}

bool allocate_image(DecodedImage& image, bool with_alpha)
{
    const int bpp = image.bits_per_pixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
        return false;
    // One alpha byte per pixel, counted against the cap together with the pixels.
    const uint64_t alpha_bytes = with_alpha ? uint64_t{image.width} * image.height : 0;
    if (!image_size_allowed(image.width, image.height, bpp, alpha_bytes))
        return false;
    try {
        image.pixels.assign(image.row_bytes() * image.height, 0);
        // Alpha starts fully opaque at 255, pixels at 0.
        image.alpha.assign(static_cast<size_t>(alpha_bytes), 255);
        // resize keeps existing entries and pads or trims to 2, 16 or 256.
        if (bpp <= 8)
            image.palette.resize(size_t{1} << bpp, PaletteEntry{0, 0, 0});
        else
            image.palette.clear();
    } catch (const std::bad_alloc&) {
        image.pixels.clear();
        image.alpha.clear();
        return false;
    }
    return true;
}
