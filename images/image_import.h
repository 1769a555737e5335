#pragma once
// Decoding BMP, GIF, PNG (and CMYK JPEG) images and appending each frame as a TIFF page.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tiffio.h>
#include <vector>

struct DecodedImage;

// Appends every decoded frame of the image at `path` to `output` as a page (directory
// written). Non-zero when at least the first frame became a page.
int import_image_file(TIFF* output, const std::wstring& path);
// The same for an image already in memory (the decoder is chosen by the first bytes).
int import_image_data(TIFF* output, const uint8_t* data, size_t size);
// Decodes every frame of the image in `data` (the decoder chosen by the first bytes) and
// hands each to `frame` in order, a transparent palette entry made white as on a merged page;
// stops when `frame` returns 0. The number of frames `frame` accepted.
int for_each_image_frame(const uint8_t* data, size_t size,
                         const std::function<int(DecodedImage&)>& frame);

// False when the first bytes of an image file (`head`, the file being `file_size` bytes)
// already show that it cannot become a page, so that it need not be read whole: a BMP
// claiming an image past the decode limit or pixel data past the end of the file.
bool image_claims_allowed(const uint8_t* head, size_t head_length, uint64_t file_size);
