#pragma once
// Writes one decoded frame into the directory under construction of an output TIFF.
#include <tiffio.h>

#include "images/decoded_image.h"

// Sets the page's tags and writes its rows; the caller writes the directory. Non-zero on
// success, 0 when a tag or a row cannot be written or a row buffer cannot be allocated.
int write_image_page(TIFF* output, const DecodedImage& image);

// The photometric interpretation the page gets: 0 (1-bit black-then-white palette: entries
// swapped and bits inverted), 1 (gray ramp palette), 2 (24-bit) or 3 (palette).
int choose_photometric(const DecodedImage& image);
