#pragma once
// PNG images through libpng: every colour type and depth, 16 bits reduced to 8.
#include <cstddef>
#include <cstdint>

#include "images/decoded_image.h"

// Palette images keep their palette (2-bit ones widened to 4); a palette with transparency
// becomes 24-bit colour with alpha; any other transparency becomes an alpha channel (8-bit
// gray or 24-bit colour). pHYs in pixels per metre gives whole
// dots per inch. False when no image resulted.
bool decode_png(const uint8_t* data, size_t size, DecodedImage& image);
