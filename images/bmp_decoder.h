#pragma once
// BMP images: 1, 2, 4, 8, 16, 24 and 32 bits; uncompressed, RLE8, RLE4, OS/2 RLE24, bit
// fields, and embedded JPEG or PNG data; bottom-up and top-down rows.
#include <cstddef>
#include <cstdint>
#include <tiffio.h>

#include "images/decoded_image.h"

// Decodes `data` into `image` (16- and 32-bit pixels become 24-bit colour, 2-bit indices
// widen to 4 bits). Damaged run-length data or missing rows set decode status 5 and keep
// what was decoded. False when no image resulted.
bool decode_bmp(const uint8_t* data, size_t size, DecodedImage& image);

// False when the BMP headers in `head` (the file's first bytes) claim an image the decoder
// would refuse, so that a file of `file_size` bytes need not be read to find out: a decoded
// size past the decode limit, or pixel data starting past the end of the file. True for
// anything else, a header that does not fit in `head` included.
bool bmp_claims_allowed(const uint8_t* head, size_t head_length, uint64_t file_size);

// Decodes `data` into the page under construction of `output` (tags and rows; the caller
// writes the directory). Uncompressed and bit-field files go row by row, holding one row,
// not the image; run-length and embedded data are decoded whole. Non-zero on success.
int write_bmp_page(TIFF* output, const uint8_t* data, size_t size);
