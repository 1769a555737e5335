/*
 * Reads resolution and orientation from a JPEG APP1 Exif payload, and builds a minimal payload
 * that carries an orientation. open_exif checks the six-byte Exif name and the TIFF header after
 * it: byte-order mark, magic 42, the first directory's offset and its entry count. Both readers
 * then walk that directory's 12-byte entries with an ExifReader, whose offsets count from the TIFF
 * header and whose reads fail rather than pass its end. Only the first directory is searched.
 */
#include "images/exif_resolution.h"

#include <cstring>

namespace {

constexpr uint8_t kExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;

// The TIFF structure inside the segment, every read bounded by its length.
class ExifReader
{
  public:
    ExifReader(const uint8_t* data, size_t size, bool big_endian)
        : m_data(data), m_size(size), m_big_endian(big_endian)
    {
    }

    bool u16(size_t at, uint16_t& value) const
    {
        // Two comparisons, so at + 2 is never computed and cannot wrap.
        if (at > m_size || m_size - at < 2)
            return false;
        const uint8_t* p = m_data + at;
        value = m_big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                             : static_cast<uint16_t>(p[1] << 8 | p[0]);
        return true;
    }

    bool u32(size_t at, uint32_t& value) const
    {
        uint16_t first = 0, second = 0;
        if (!u16(at, first) || !u16(at + 2, second))
            return false;
        // Built from two 16-bit halves in file order: little-endian bytes 01 00 00 00 give first
        // 1, second 0, value 1.
        value = m_big_endian ? (uint32_t{first} << 16 | second) : (uint32_t{second} << 16 | first);
        return true;
    }

    // A RATIONAL entry of count 1: numerator over denominator; false for anything else.
    bool rational(size_t entry, double& value) const
    {
        uint16_t type = 0;
        uint32_t count = 0, offset = 0, numerator = 0, denominator = 0;
        // Entry layout: tag at 0, type at 2, count at 4, value or offset at 8. A single RATIONAL
        // needs 8 bytes, so its value lies at the stored offset.
        if (!u16(entry + 2, type) || !u32(entry + 4, count) || !u32(entry + 8, offset))
            return false;
        // The offset is widened before adding 4 so it cannot wrap, and a zero denominator is
        // refused. Example: 300 over 1 gives 300.
        if (type != kTypeRational || count != 1 || !u32(offset, numerator) ||
            !u32(size_t{offset} + 4, denominator) || denominator == 0)
            return false;
        value = static_cast<double>(numerator) / denominator;
        return true;
    }

    bool short_value(size_t entry, uint16_t& value) const
    {
        uint16_t type = 0;
        uint32_t count = 0;
        // A single SHORT sits in the first two bytes of the entry's value field.
        return u16(entry + 2, type) && u32(entry + 4, count) && type == kTypeShort && count == 1 &&
               u16(entry + 8, value);
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    bool m_big_endian;
};

// The byte order and first directory of the TIFF structure in an APP1 payload.
bool open_exif(const uint8_t* payload, size_t length, bool& big_endian, uint32_t& directory,
               uint16_t& entries)
{
    // The 6-byte name plus the 8-byte TIFF header.
    if (payload == nullptr || length < sizeof kExifName + 8 ||
        std::memcmp(payload, kExifName, sizeof kExifName) != 0)
        return false;
    const uint8_t* tiff = payload + sizeof kExifName;
    big_endian = false;
    // 'MM' marks big-endian, 'II' little-endian; any other mark fails.
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big_endian = true;
    else if (!(tiff[0] == 'I' && tiff[1] == 'I'))
        return false;
    const ExifReader reader(tiff, length - sizeof kExifName, big_endian);
    uint16_t magic = 0;
    // Reading the entry count also proves that the directory offset lies inside the payload.
    return reader.u16(2, magic) && magic == 42 && reader.u32(4, directory) &&
           reader.u16(directory, entries);
}

} // namespace

// Sets `resolution` in dots per inch only on success; on false it is left unchanged.
bool read_exif_resolution(const uint8_t* payload, size_t length, ExifResolution& resolution)
{
    bool big_endian = false;
    uint32_t directory = 0;
    uint16_t entries = 0;
    if (!open_exif(payload, length, big_endian, directory, entries))
        return false;
    // Directory offsets count from the TIFF header, so the reader starts just past the name.
    const ExifReader reader(payload + sizeof kExifName, length - sizeof kExifName, big_endian);

    double x = 0, y = 0;
    uint16_t unit = 2; // inch, when the tag is absent
    bool have_x = false, have_y = false;
    // Entry i lies 2 + 12 * i past the directory start. An unreadable tag fails the whole payload,
    // so a count larger than the data refuses it.
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = size_t{directory} + 2 + size_t{i} * 12;
        uint16_t tag = 0;
        if (!reader.u16(entry, tag))
            return false;
        // A malformed X or Y entry only clears its flag, and a later duplicate tag replaces an
        // earlier one.
        if (tag == kTagXResolution)
            have_x = reader.rational(entry, x);
        else if (tag == kTagYResolution)
            have_y = reader.rational(entry, y);
        else if (tag == kTagResolutionUnit && !reader.short_value(entry, unit))
            return false;
    }
    if (!have_x || !have_y || x <= 0 || y <= 0)
        return false;
    // Unit 3 is centimetres: 118.11 pixels per centimetre times 2.54 gives about 300 per inch.
    // Units other than inch and centimetre are refused.
    if (unit == 3) {
        x *= 2.54;
        y *= 2.54;
    } else if (unit != 2) {
        return false;
    }
    resolution.x = x;
    resolution.y = y;
    return true;
}

// 0 when the payload, the tag or its value is unusable.
int read_exif_orientation(const uint8_t* payload, size_t length)
{
    bool big_endian = false;
    uint32_t directory = 0;
    uint16_t entries = 0;
    if (!open_exif(payload, length, big_endian, directory, entries))
        return 0;
    const ExifReader reader(payload + sizeof kExifName, length - sizeof kExifName, big_endian);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = size_t{directory} + 2 + size_t{i} * 12;
        uint16_t tag = 0, value = 0;
        if (!reader.u16(entry, tag))
            return 0;
        // Only the first orientation tag counts; a value outside 1 to 8 gives 0, as if the tag
        // were absent.
        if (tag == kTagOrientation)
            return reader.short_value(entry, value) && value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}

std::vector<uint8_t> exif_orientation_payload(int orientation)
{
    // The 32 bytes are the 6-byte name, an 8-byte header pointing at offset 8, an entry count of
    // 1, one 12-byte entry for tag 274 with count 1 and the value in its first two bytes, and a
    // zero next-directory offset. read_exif_orientation reads the same value back.
    if (orientation < 1 || orientation > 8)
        return {};
    // Big-endian TIFF header, one directory of one SHORT entry, no next directory.
    return {'E',  'x',
            'i',  'f',
            0,    0,
            'M',  'M',
            0,    42,
            0,    0,
            0,    8,
            0,    1,
            0x01, 0x12,
            0,    kTypeShort,
            0,    0,
            0,    1,
            0,    static_cast<uint8_t>(orientation),
            0,    0,
            0,    0,
            0,    0};
}
