#pragma once
// Decoding BMP, GIF, PNG (and CMYK JPEG) images and appending each frame as a TIFF page;
// the whole-file reader and the decode status.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <tiffio.h>

// Reads the whole file into `data`. Returns its size; 0 with `data` empty when the file
// cannot be opened or read, or is empty.
size_t read_whole_file(const std::wstring& path, std::vector<uint8_t>& data);

// Appends every decoded frame of the image at `path` to `output` as a page (directory
// written). Non-zero when at least the first frame became a page.
int import_image_file(TIFF* output, const std::wstring& path);
// The same for an image already in memory (the decoder is chosen by the first bytes).
int import_image_data(TIFF* output, const uint8_t* data, size_t size);

// The program-wide damage report of the decoders: 0 none, 2 warning, 5 corrupt.
void decode_status_reset();
// Stores `code` when it is 0 or no status is stored yet.
void decode_status_set(int code);
int decode_status_get();
