/*
 * Writes unsigned values into byte buffers lowest byte first. append_le32 is two append_le16
 * calls, and store_le32 overwrites bytes already in the buffer.
 */
#include "support/byte_builder.h"

namespace fixtures {

void append_le16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void append_le32(std::vector<uint8_t>& out, uint32_t value)
{
    append_le16(out, value & 0xFFFF);
    append_le16(out, value >> 16);
}

void store_le32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace fixtures
