#pragma once
// Decoding BMP, GIF, PNG (and CMYK JPEG) images and appending each frame as a TIFF page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <tiffio.h>

// Appends every decoded frame of the image at `path` to `output` as a page (directory
// written). Non-zero when at least the first frame became a page.
int import_image_file(TIFF* output, const std::wstring& path);
// The same for an image already in memory (the decoder is chosen by the first bytes).
int import_image_data(TIFF* output, const uint8_t* data, size_t size);
