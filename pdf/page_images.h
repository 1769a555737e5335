#pragma once
// A page's image data in the form a PDF image XObject holds them, appended to the spill
// file: passed through byte for byte where PDF has the filter, else decoded and compressed
// again without loss.
#include <cstddef>
#include <cstdint>
#include <tiffio.h>

#include "pdf/pdf_image.h"
#include "pdf/spill_file.h"

struct t2p_context;
struct DecodedImage;

// The current page of `input`, as t2p_read_tiff_image analysed it. Non-zero on success;
// 0 for a page that cannot be read or that PDF cannot hold without loss.
int tiff_page_image(TIFF* input, t2p_context* context, SpillFile& spill, PdfImage& image);
// A complete JPEG stream, stored as it is (DCTDecode). `image` may carry the resolution and
// ICC profile of the page it came from; the stream's own fill in what is missing.
int jpeg_stream_image(const uint8_t* data, size_t size, SpillFile& spill, PdfImage& image);
// A frame of a decoded image (BMP, PNG, GIF), Flate-compressed.
int decoded_image_to_pdf(const DecodedImage& decoded, SpillFile& spill, PdfImage& image);
// True when the ICC profile's colour space fits `colours` (ICCBased needs the same count).
bool icc_fits(const uint8_t* icc, size_t length, PdfColours colours);
