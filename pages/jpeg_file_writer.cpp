/*
 * Edits and writes JPEG byte streams at the marker level. add_jfif_density and
 * add_exif_orientation each walk the header segments after SOI up to the first frame, scan or EOI
 * marker. From what they find they decide whether the stream already carries the information, and
 * then patch or insert one segment. write_jpeg_with_icc copies a stream with ICC APP2 segments put
 * before its first table or frame marker, and write_bytes_to_file writes bytes as they are. Both
 * end in close_file, which removes the file when any step failed.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "images/exif_resolution.h"

#include "pages/jpeg_file_writer.h"
#include "pages/jpeg_icc.h"
#include "platform/text.h"

namespace {

struct FileCloser
{
    // unique_ptr calls its deleter only for a non-null pointer, so fclose is never given null.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

bool put(std::FILE* file, const uint8_t* bytes, size_t count)
{
    // A zero count succeeds without calling fwrite, so a null pointer with no bytes is accepted.
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// Closes the file; a failed write or close removes what was written, so that no truncated
// file is left under the name.
int close_file(FilePointer file, const std::string& path, bool ok)
{
    ok = ok && !std::ferror(file.get());
    // fclose sits first in the expression so that it runs even after a failure, and the file is
    // closed before remove is tried.
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok ? 1 : 0;
}

bool is_standalone_marker(uint8_t code)
{
    // TEM, RST0 to RST7, SOI and EOI: markers that have no length field.
    return code == 0x01 || (code >= 0xD0 && code <= 0xD9);
}

// The markers before which the profile goes: SOF0, DHT, SOS, DQT, DRI.
bool is_table_or_frame_marker(uint8_t code)
{
    return code == 0xC0 || code == 0xC4 || code == 0xDA || code == 0xDB || code == 0xDD;
}

constexpr uint8_t kJfifName[5] = {'J', 'F', 'I', 'F', 0};
// Offsets inside a JFIF APP0 segment, from its FF: name, version, unit, densities.
constexpr size_t kJfifUnit = 11;
constexpr size_t kJfifSegmentLength = 18;

uint16_t density_of(float pixels_per_inch, bool per_centimetre)
{
    const double value = per_centimetre ? pixels_per_inch / 2.54 : pixels_per_inch;
    // The negated test also refuses NaN, and 0 tells the caller that no density can be written.
    // For example, 300 pixels per inch written per centimetre gives 300 / 2.54 = 118.11, which
    // rounds to 118.
    if (!(value >= 1) || value > 65535)
        return 0;
    return static_cast<uint16_t>(value + 0.5);
}

} // namespace

bool add_jfif_density(std::vector<uint8_t>& stream, float xres, float yres, bool per_centimetre)
{
    const uint16_t x = density_of(xres, per_centimetre);
    const uint16_t y = density_of(yres, per_centimetre);
    if (x == 0 || y == 0 || stream.size() < 4 || stream[0] != 0xFF || stream[1] != 0xD8)
        return false;
    // The header up to the first frame or scan: where a JFIF or EXIF resolution would be.
    size_t jfif = 0;
    size_t position = 2;
    while (position + 4 <= stream.size() && stream[position] == 0xFF) {
        const uint8_t code = stream[position + 1];
        // FF FF is fill: the walk moves on one byte and reads the marker again.
        if (code == 0xFF) {
            ++position;
            continue;
        }
        // Stops at SOS, EOI or any SOFn. C4 (DHT), C8 and CC lie in that range but are not frame
        // markers.
        if (code == 0xDA || code == 0xD9 ||
            (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC))
            break;
        const size_t length = static_cast<size_t>(stream[position + 2]) << 8 | stream[position + 3];
        // A length that runs past the stream leaves the stream unchanged. The subtraction cannot
        // wrap, because the loop condition keeps four bytes after position.
        if (length < 2 || length > stream.size() - position - 2)
            return false;
        const uint8_t* payload = stream.data() + position + 4;
        const size_t payload_length = length - 2;
        if (code == 0xE0 && jfif == 0 && payload_length >= 12 &&
            std::memcmp(payload, kJfifName, sizeof kJfifName) == 0) {
            // A JFIF APP0 that already states a unit has a resolution, so the stream is left as it
            // is.
            if (stream[position + kJfifUnit] != 0)
                return false;
            jfif = position;
        }
        ExifResolution exif;
        // A readable EXIF resolution also counts as one.
        if (code == 0xE1 && read_exif_resolution(payload, payload_length, exif))
            return false;
        position += 2 + length;
    }
    const uint8_t unit = per_centimetre ? 2 : 1;
    // A JFIF APP0 with unit 0 is patched in place: the unit byte, then the two big-endian
    // densities.
    if (jfif != 0) {
        uint8_t* p = stream.data() + jfif + kJfifUnit;
        p[0] = unit;
        p[1] = static_cast<uint8_t>(x >> 8), p[2] = static_cast<uint8_t>(x);
        p[3] = static_cast<uint8_t>(y >> 8), p[4] = static_cast<uint8_t>(y);
        return true;
    }
    // A new 18-byte APP0: length 16, "JFIF" and a zero byte, version 1.1, the unit, the densities
    // and no thumbnail.
    const uint8_t segment[kJfifSegmentLength] = {0xFF,
                                                 0xE0,
                                                 0,
                                                 16,
                                                 'J',
                                                 'F',
                                                 'I',
                                                 'F',
                                                 0,
                                                 1,
                                                 1,
                                                 unit,
                                                 static_cast<uint8_t>(x >> 8),
                                                 static_cast<uint8_t>(x),
                                                 static_cast<uint8_t>(y >> 8),
                                                 static_cast<uint8_t>(y),
                                                 0,
                                                 0};
    stream.insert(stream.begin() + 2, segment, segment + kJfifSegmentLength);
    return true;
}

bool add_exif_orientation(std::vector<uint8_t>& stream, int orientation)
{
    if (orientation < 2 || orientation > 8 || stream.size() < 4 || stream[0] != 0xFF ||
        stream[1] != 0xD8)
        return false;
    size_t insert_at = 2;
    size_t position = 2;
    while (position + 4 <= stream.size() && stream[position] == 0xFF) {
        const uint8_t code = stream[position + 1];
        if (code == 0xFF) {
            ++position;
            continue;
        }
        if (code == 0xDA || code == 0xD9 ||
            (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC))
            break;
        const size_t length = static_cast<size_t>(stream[position + 2]) << 8 | stream[position + 3];
        if (length < 2 || length > stream.size() - position - 2)
            return false;
        const uint8_t* payload = stream.data() + position + 4;
        const size_t payload_length = length - 2;
        // Any APP1 that starts with "Exif" and two zero bytes (the literal's terminator is the
        // sixth byte) means the stream has EXIF data of its own.
        if (code == 0xE1 && payload_length >= 6 && std::memcmp(payload, "Exif\0", 6) == 0)
            return false;
        // JFIF readers expect their APP0 right after SOI.
        if (code == 0xE0 && position == 2 && payload_length >= 5 &&
            std::memcmp(payload, kJfifName, sizeof kJfifName) == 0)
            insert_at = position + 2 + length;
        position += 2 + length;
    }
    const std::vector<uint8_t> payload = exif_orientation_payload(orientation);
    // The length field counts its own two bytes plus the payload.
    std::vector<uint8_t> segment = {0xFF, 0xE1, 0, static_cast<uint8_t>(payload.size() + 2)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    // Put at offset 2, right after SOI, or after a JFIF APP0 found there.
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(insert_at), segment.begin(),
                  segment.end());
    return true;
}

int write_bytes_to_file(const std::wstring& path, const uint8_t* data, size_t size)
{
    if (data == nullptr && size != 0)
        return 0;
    const std::string name = platform::to_utf8(path);
    FilePointer file(std::fopen(name.c_str(), "wb"));
    if (!file)
        return 0;
    const bool ok = put(file.get(), data, size);
    return close_file(std::move(file), name, ok);
}

int write_jpeg_with_icc(const std::wstring& path, const uint8_t* data, size_t size,
                        const uint8_t* icc, uint32_t icc_length)
{
    if (data == nullptr || icc_length > kIccMaxLength)
        return 0;
    const std::string name = platform::to_utf8(path);
    FilePointer file(std::fopen(name.c_str(), "wb"));
    if (!file)
        return 0;

    size_t position = 0;
    while (position < size) {
        // Bytes outside a marker segment are not part of the header: they are dropped.
        if (data[position] != 0xFF) {
            ++position;
            continue;
        }
        // A lone FF as the last byte ends the walk before any table marker, so the file is
        // removed.
        if (size - position < 2)
            break;
        const uint8_t code = data[position + 1];
        if (code == 0xFF) {
            ++position;
            continue;
        }
        // FF 00 is a stuffed byte, not a marker; both bytes are dropped.
        if (code == 0x00) {
            position += 2;
            continue;
        }
        if (is_standalone_marker(code)) {
            if (!put(file.get(), data + position, 2))
                return close_file(std::move(file), name, false);
            position += 2;
            continue;
        }
        // The profile goes before the first DQT, DHT, SOF0, DRI or SOS, and everything from there
        // to the end is copied unchanged, so only the header before that point is parsed.
        if (is_table_or_frame_marker(code)) {
            write_icc_app2_segments(file.get(), icc, icc_length);
            const bool ok = put(file.get(), data + position, size - position);
            return close_file(std::move(file), name, ok);
        }
        if (size - position < 4)
            break;
        const size_t length = static_cast<size_t>(data[position + 2]) << 8 | data[position + 3];
        // A length that is too short or runs past the data ends the copy, and the file is removed.
        if (length < 2 || length > size - position - 2)
            break;
        if (!put(file.get(), data + position, 2 + length))
            return close_file(std::move(file), name, false);
        position += 2 + length;
    }
    // No table, frame or scan marker: not a stream that can be written.
    return close_file(std::move(file), name, false);
}
