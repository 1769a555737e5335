/*
 * Reads and writes an ICC profile split over APP2 "ICC_PROFILE" segments, each holding a 1-based
 * sequence number and the segment count after the 12-byte name. read_icc_from_jpeg gathers the
 * segments that libjpeg saved and joins them in sequence order. write_icc_app2_segments splits a
 * profile into such segments for write_jpeg_with_icc.
 */
#include "pages/jpeg_icc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kApp2 = JPEG_APP0 + 2;
constexpr char kIccName[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
// Name plus sequence number plus segment count.
constexpr unsigned kIccHeaderLength = sizeof kIccName + 2;

bool is_icc_marker(const jpeg_saved_marker_ptr marker)
{
    // The length check makes sure the name and both sequence bytes are present before they are
    // read.
    return marker->marker == kApp2 && marker->data != nullptr &&
           marker->data_length >= kIccHeaderLength &&
           std::memcmp(marker->data, kIccName, sizeof kIccName) == 0;
}

} // namespace

int read_icc_from_jpeg(j_decompress_ptr decoder, std::vector<uint8_t>& icc)
{
    icc.clear();
    if (decoder == nullptr)
        return 0;

    // Segment data by sequence number (1-based); a count of 0 means none seen yet.
    std::array<jpeg_saved_marker_ptr, kIccMaxSegments + 1> segments{};
    unsigned count = 0;
    uint64_t total = 0;
    for (jpeg_saved_marker_ptr marker = decoder->marker_list; marker; marker = marker->next) {
        if (!is_icc_marker(marker))
            continue;
        const unsigned sequence = marker->data[sizeof kIccName];
        const unsigned stated_count = marker->data[sizeof kIccName + 1];
        // The first ICC segment fixes the count. Every later segment must state the same count and
        // a new sequence from 1 to count, or the profile is refused with icc still empty.
        if (count == 0)
            count = stated_count;
        if (stated_count != count || sequence == 0 || sequence > count || segments[sequence])
            return 0;
        segments[sequence] = marker;
        total += marker->data_length - kIccHeaderLength;
    }
    if (count == 0 || total == 0)
        return 0;
    // A gap refuses the profile: with a count of 3, segments 1 and 3 alone give 0.
    for (unsigned sequence = 1; sequence <= count; ++sequence)
        if (!segments[sequence])
            return 0;

    icc.reserve(static_cast<size_t>(total));
    // Joined in sequence order, whatever order the markers came in.
    for (unsigned sequence = 1; sequence <= count; ++sequence) {
        const jpeg_saved_marker_ptr marker = segments[sequence];
        icc.insert(icc.end(), marker->data + kIccHeaderLength, marker->data + marker->data_length);
    }
    return 1;
}

void write_icc_app2_segments(std::FILE* file, const uint8_t* icc, uint32_t icc_length)
{
    if (file == nullptr || icc == nullptr || icc_length == 0 || icc_length > kIccMaxLength)
        return;
    // Rounded up: a 100,000-byte profile gives 2 segments of 65,490 and 34,510 bytes, with length
    // fields 65,506 and 34,526. The kIccMaxLength bound keeps the count within one byte.
    const uint32_t count = (icc_length + kIccBytesPerSegment - 1) / kIccBytesPerSegment;
    uint32_t offset = 0;
    for (uint32_t sequence = 1; sequence <= count; ++sequence) {
        const uint32_t chunk = std::min(kIccBytesPerSegment, icc_length - offset);
        // The length field counts itself, the name and the two sequence bytes.
        const uint32_t length = chunk + 2 + kIccHeaderLength;
        const uint8_t head[4] = {0xFF, 0xE2, static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length & 0xFF)};
        const uint8_t numbers[2] = {static_cast<uint8_t>(sequence), static_cast<uint8_t>(count)};
        std::fwrite(head, 1, sizeof head, file);
        std::fwrite(kIccName, 1, sizeof kIccName, file);
        std::fwrite(numbers, 1, sizeof numbers, file);
        std::fwrite(icc + offset, 1, chunk, file);
        offset += chunk;
    }
}
