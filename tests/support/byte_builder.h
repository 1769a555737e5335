#pragma once
// Little-endian values written into byte buffers, for fixtures assembled byte by byte.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixtures {

// Appends the low 16 bits of `value`.
void append_le16(std::vector<uint8_t>& out, uint32_t value);
void append_le32(std::vector<uint8_t>& out, uint32_t value);
// Overwrites the four bytes at `at` (already in the buffer), e.g. an offset known only later.
void store_le32(std::vector<uint8_t>& out, size_t at, uint32_t value);

} // namespace fixtures
