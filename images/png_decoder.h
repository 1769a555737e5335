#pragma once
// PNG images through libpng: every colour type and depth, 16 bits reduced to 8.
#include <cstddef>
#include <cstdint>
#include <tiffio.h>

#include "images/decoded_image.h"

// Palette images keep their palette (2-bit ones widened to 4); a palette with transparency
// becomes 24-bit colour with alpha; any other transparency becomes an alpha channel (8-bit
// gray or 24-bit colour). pHYs in pixels per metre gives whole
// dots per inch. False when no image resulted.
bool decode_png(const uint8_t* data, size_t size, DecodedImage& image);

// Decodes `data` into the page under construction of `output` (tags and rows; the caller
// writes the directory). A PNG that is not interlaced and has at most 8 bits per sample is
// decoded row by row, holding a few rows, not the image; data that fail part way then set
// decode status 5 and keep the rows decoded before (the rest zero), as the other decoders
// do. Non-zero on success; 0 when no page resulted.
int write_png_page(TIFF* output, const uint8_t* data, size_t size);
