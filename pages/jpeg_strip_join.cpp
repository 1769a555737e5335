/*
 * Walks the markers of one JPEG strip and appends to a shared buffer what one joined scan needs.
 * Strip 0 contributes SOI, its frame header (rewritten to the page height and followed by a DRI),
 * its quantisation and Huffman tables and its scan header with data. Later strips must carry
 * byte-identical tables and add only a restart marker and their entropy data. Strips must be
 * passed in order from 0 with the same buffer and state: later strips compare their tables against
 * the offsets recorded from strip 0, and restart numbering follows strip_number.
 */
#include "pages/jpeg_strip_join.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t be16(const uint8_t* bytes)
{
    // Big-endian: bytes {0x01, 0x2C} give 300.
    return uint32_t{bytes[0]} << 8 | bytes[1];
}

bool is_frame_header(uint8_t marker)
{
    // Other SOFn markers are not matched here and are skipped like any unrecognised segment.
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC3 || marker == 0xC9 || marker == 0xCA;
}

bool same_as_copied_table(const std::vector<uint8_t>& buffer, const jpeg_join_state& state,
                          const uint8_t* segment, size_t length)
{
    // A table matches only if one recorded from strip 0 has the same length and identical bytes,
    // marker and length included; an offset past the buffer's end never matches.
    for (const auto& [offset, copied_length] : state.tables)
        if (copied_length == length && offset + length <= buffer.size() &&
            std::memcmp(buffer.data() + offset, segment, length) == 0)
            return true;
    return false;
}

// Copies strip 0's frame header with the page height and follows it with a DRI; false
// when the header cannot describe the joined scan.
bool copy_frame_header(const uint8_t* segment, size_t length, std::vector<uint8_t>& buffer,
                       uint32_t image_length, const jpeg_join_state& state)
{
    // FF Cn, length (2), precision, height (2), width (2), component count, 3 bytes each.
    if (length < 10)
        return false;
    // Layout: FF Cn at 0-1, length at 2-3, precision at 4, height at 5-6, width at 7-8, component
    // count at 9.
    const size_t components = segment[9];
    // Three components need at least 19 bytes; a page height above 65535 cannot go into the
    // two-byte height field.
    if (components == 0 || 10 + 3 * components > length || image_length > 0xFFFF)
        return false;
    // The pointer into the copy is taken after the insert, because the insert may reallocate the
    // buffer.
    const size_t start = buffer.size();
    buffer.insert(buffer.end(), segment, segment + length);
    uint8_t* copy = buffer.data() + start;
    uint32_t max_h = 1;
    uint32_t max_v = 1;
    // Each component's sampling byte holds H in the high nibble and V in the low; the largest of
    // each sets the MCU size of 8*max_h by 8*max_v pixels.
    for (size_t c = 0; c < components; ++c) {
        const uint8_t sampling = copy[10 + 3 * c + 1];
        max_h = std::max<uint32_t>(max_h, sampling >> 4);
        max_v = std::max<uint32_t>(max_v, sampling & 15);
    }
    // Read before the height is overwritten: the interval counts the MCUs of strip 0's own frame.
    // For example, width 1000, height 64 and 2x2 sampling give ceil(1000/16) = 63 times
    // ceil(64/16) = 4, so 252.
    const uint64_t frame_height = be16(copy + 5);
    const uint64_t width = be16(copy + 7);
    const uint64_t interval =
        (width + 8 * max_h - 1) / (8 * max_h) * ((frame_height + 8 * max_v - 1) / (8 * max_v));
    copy[5] = static_cast<uint8_t>(image_length >> 8);
    copy[6] = static_cast<uint8_t>(image_length);
    // The DRI's two bytes hold up to 65535 MCUs; strips of more cannot become restart
    // intervals.
    if (interval > 0xFFFF || interval == 0)
        return state.strip_count <= 1;
    // DRI segment: marker FF DD, length 4, then the interval as two big-endian bytes.
    const uint8_t dri[] = {0xFF,
                           0xDD,
                           0x00,
                           0x04,
                           static_cast<uint8_t>(interval >> 8),
                           static_cast<uint8_t>(interval)};
    buffer.insert(buffer.end(), dri, dri + sizeof dri);
    return true;
}

} // namespace

int t2p_join_jpeg_strip(const uint8_t* strip, size_t strip_length, std::vector<uint8_t>& buffer,
                        uint32_t strip_number, uint32_t image_length, jpeg_join_state& state)
{
    // A strip needs at least an FF and a marker code to start.
    if (strip == nullptr || strip_length < 2 || strip[0] != 0xFF)
        return 0;
    size_t i = 1; // the marker code; its FF is at i - 1
    while (i < strip_length) {
        const uint8_t marker = strip[i];
        // Runs of FF before a marker code are padding and are stepped over one at a time.
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        // SOI has no length field, and only the first strip's SOI is kept. Adding 2 moves from D8
        // past the next FF to the next marker code: for FF D8 FF DB, i goes from 1 to 3.
        if (marker == 0xD8) {
            if (buffer.empty()) {
                buffer.push_back(0xFF);
                buffer.push_back(0xD8);
            }
            i += 2;
            continue;
        }
        // The two length bytes at i + 1 and i + 2 must both lie inside the strip.
        if (i + 2 >= strip_length)
            return 0;
        const size_t length = be16(strip + i + 1);
        // The segment runs from its FF over the marker code and `length` bytes.
        const size_t segment_end = i + 1 + length;
        if (length < 2 || segment_end > strip_length)
            return 0;
        const uint8_t* segment = strip + i - 1;
        const size_t segment_length = length + 2;
        // Frame headers of later strips are passed over without being checked.
        if (is_frame_header(marker)) {
            if (strip_number == 0 &&
                !copy_frame_header(segment, segment_length, buffer, image_length, state))
                return 0;
        } else if (marker == 0xC4 || marker == 0xDB) {
            if (strip_number == 0) {
                // The offset is recorded before the insert so that it points at the copy's first
                // byte.
                state.tables.emplace_back(buffer.size(), segment_length);
                buffer.insert(buffer.end(), segment, segment + segment_length);
            } else if (!same_as_copied_table(buffer, state, segment, segment_length)) {
                // New tables cannot change in the middle of one scan.
                return 0;
            }
        } else if (marker == 0xDA) {
            if (strip_number == 0) {
                buffer.insert(buffer.end(), segment, segment + segment_length);
            } else {
                buffer.push_back(0xFF);
                // Restart markers cycle through RST0 to RST7: strip 1 gives D0, strip 8 gives D7
                // and strip 9 gives D0 again.
                buffer.push_back(static_cast<uint8_t>(0xD0 + (strip_number - 1) % 8));
            }
            // Everything after the scan header is taken as entropy data up to the strip's end. A
            // trailing EOI is dropped so it cannot end the joined stream between strips; the
            // length check keeps the EOI test out of the scan header.
            size_t data_end = strip_length;
            if (data_end - segment_end >= 2 && strip[data_end - 2] == 0xFF &&
                strip[data_end - 1] == 0xD9)
                data_end -= 2;
            buffer.insert(buffer.end(), strip + segment_end, strip + data_end);
            // Only the first scan header is handled; any bytes after it are copied as scan data.
            return 1;
        }
        i = segment_end + 1;
    }
    // The bytes ran out before a scan header was found.
    return 0;
}
