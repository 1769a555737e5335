#pragma once
// Writes one decoded frame into the directory under construction of an output TIFF.
#include <cstdint>
#include <functional>
#include <tiffio.h>

#include "images/decoded_image.h"

// Sets the page's tags and writes its rows; the caller writes the directory. Non-zero on
// success, 0 when a tag or a row cannot be written or a row buffer cannot be allocated.
int write_image_page(TIFF* output, const DecodedImage& image);

// Hands over the row `top_row` (counted from the top) in DecodedImage's row layout, and its
// alpha values when the image has alpha; false when the row cannot be had.
using ImageRowSource =
    std::function<bool(uint32_t top_row, const uint8_t*& row, const uint8_t*& alpha)>;

// The same for an image whose rows come one at a time (its `pixels` and `alpha` may be
// empty; 8 bits or less per sample): a decoder then holds a row, not the image.
// `alpha_rows`: the rows come with alpha values. 0 also when a row cannot be had; rows
// written before stay in the directory, which the caller must then discard.
int write_image_page_rows(TIFF* output, const DecodedImage& image, bool alpha_rows,
                          const ImageRowSource& rows);

// The photometric interpretation the page gets: 0 (1-bit black-then-white palette: entries
// swapped and bits inverted), 1 (gray ramp palette), 2 (24-bit) or 3 (palette).
int choose_photometric(const DecodedImage& image);
