#pragma once
// Joining the strips of a JPEG page into one scan, each strip one restart interval.
#include <cstddef>
#include <cstdint>
#include <vector>

// What the joiner remembers from strip 0 for the strips after it.
struct jpeg_join_state
{
    uint32_t strip_count = 1;
    // Table segments (offset, length in the joined buffer) copied from strip 0.
    std::vector<std::pair<size_t, size_t>> tables;
};

// Appends strip `strip_number` to `buffer` (whose size is the offset of the stream being
// assembled): strip 0 gives its frame header (height set to `image_length`, followed by a
// DRI), tables and scan header; later strips give a restart marker in place of their scan
// header. Returns 1 when the strip's scan header was found, else 0.
int t2p_join_jpeg_strip(const uint8_t* strip, size_t strip_length, std::vector<uint8_t>& buffer,
                        uint32_t strip_number, uint32_t image_length, jpeg_join_state& state);
