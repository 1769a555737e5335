#pragma once
// Reading tag values of any integer type and reading file bytes through a TIFF handle's own
// procedures, for the data libtiff will not hand out (old-style JPEG strips, tables and
// interchange streams).
#include <cstddef>
#include <cstdint>
#include <tiffio.h>
#include <vector>

namespace t2p_detail {

// The values of an integer tag however libtiff stores it (scalar or counted array of 8 to
// 64 bits); false when the tag is absent, unknown or not of an integer type. At most
// `max_values` are taken.
bool tag_values(TIFF* input, uint32_t tag, std::vector<uint64_t>& values,
                size_t max_values = 1u << 20);
// The first value of such a tag; 0 when absent.
uint64_t tag_first_value(TIFF* input, uint32_t tag);

// Size of the input file as its handle reports it.
uint64_t input_file_size(TIFF* input);
// Reads up to `length` bytes at `offset` through the handle's seek and read procedures,
// clipped to the file's size; restores the file position. Returns the bytes read.
size_t read_at(TIFF* input, uint64_t offset, uint8_t* buffer, size_t length);
// Bytes of strip or tile `index` present in the file: its byte count clipped to the file.
uint64_t available_bytes(TIFF* input, uint64_t offset, uint64_t byte_count);

} // namespace t2p_detail
