#pragma once
// ICC profiles in JPEG streams: APP2 "ICC_PROFILE" segments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

// Profile bytes per APP2 segment: 65,535 less the length field, the 12-byte name and the two
// sequence bytes would allow 65,519; the segments written here hold at most this many.
inline constexpr uint32_t kIccBytesPerSegment = 65490;
// The sequence number and segment count are single bytes.
inline constexpr uint32_t kIccMaxSegments = 255;
inline constexpr uint64_t kIccMaxLength = uint64_t{kIccBytesPerSegment} * kIccMaxSegments;

// Assembles the profile from the APP2 markers that `decoder` saved (jpeg_save_markers).
// 1 with `icc` filled when a complete, consistent profile was found; else 0, `icc` empty.
int read_icc_from_jpeg(j_decompress_ptr decoder, std::vector<uint8_t>& icc);

// Writes `icc` as ICC_PROFILE APP2 segments of at most 65,490 profile bytes each.
void write_icc_app2_segments(std::FILE* file, const uint8_t* icc, uint32_t icc_length);
