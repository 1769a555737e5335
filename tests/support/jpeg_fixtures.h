#pragma once
// JPEG streams taken apart, patched and decoded for the tests (made by support/jpeg_encoder.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/jpeg_encoder.h"

namespace fixtures {

// The stream decoded by libjpeg as 8-bit RGB, row by row (gray repeated in each sample).
std::vector<uint8_t> decode_jpeg_rgb(const std::vector<uint8_t>& stream);

// `length` reproducible bytes standing in for an ICC profile.
std::vector<uint8_t> make_icc_bytes(size_t length, uint8_t seed = 1);

// The payload of one APP2 "ICC_PROFILE" segment (name, sequence, count, bytes).
std::vector<uint8_t> icc_segment_payload(uint8_t sequence, uint8_t count,
                                         const std::vector<uint8_t>& bytes);

// Sets the width and height in the frame header (SOF0 or SOF2) of `stream`.
void patch_jpeg_size(std::vector<uint8_t>& stream, uint16_t width, uint16_t height);

// Offset of the first marker `code` (FF code) in the header before the scan, or SIZE_MAX.
size_t find_jpeg_marker(const std::vector<uint8_t>& stream, uint8_t code);

// An RGB picture with detail in every channel, so that a wrong sampling shows.
std::vector<uint8_t> sampling_pixels(uint32_t width, uint32_t height);
// A 40 x 24 stream of sampling_pixels with the first component sampled `h` x `v` and the
// others `chroma_h` x `chroma_v`.
std::vector<uint8_t> sampled_stream(int h, int v, int chroma_h = 1, int chroma_v = 1,
                                    bool progressive = false, uint16_t dpi = 150);

// An APP1 "Exif" segment whose first directory holds XResolution, YResolution and, when
// `unit` is not 0, ResolutionUnit; `big_endian` picks the byte order.
std::vector<uint8_t> exif_segment(uint32_t x, uint32_t y, uint16_t unit, bool big_endian = false);
// `stream` with `segment` (marker and length included) inserted right after SOI.
std::vector<uint8_t> with_segment_after_soi(std::vector<uint8_t> stream,
                                            const std::vector<uint8_t>& segment);

} // namespace fixtures
