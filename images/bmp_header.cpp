/*
 * Parses the BMP file header and the info header after it into a BmpHeader, picking the layout
 * from the info header's stored size: the 12-byte core header with 16-bit sides, or the longer
 * OS/2 2.x and Windows layouts, whose later fields are read only when the size reaches them.
 * read_bmp_header first resets the output. It then fills in sides, depth, compression, resolution
 * and colour count, and loads bit-field masks either from the header or from the bytes right after
 * it. Last, it records where the palette starts and, for large Windows headers, an embedded
 * profile that lies wholly inside the data. The byte readers u16, u32 and s32 do no bounds checks;
 * each read here is preceded by a length check.
 */
#include "images/bmp_header.h"

namespace {

// The info header starts at this offset, and its first 4 bytes hold its own size, so
// read_bmp_header needs at least 14 + 4 = 18 bytes before it can tell which layout follows.
constexpr size_t kFileHeaderSize = 14;

uint16_t u16(const uint8_t* p)
{
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t s32(const uint8_t* p)
{
    // Two's complement reinterpretation: bytes FF FF FF FF give -1, which for a height marks a
    // top-down image.
    return static_cast<int32_t>(u32(p));
}

// Windows compression codes; OS/2 2.x reuses 3 and 4 for Huffman 1D and RLE24.
BmpCompression map_compression(uint32_t code, bool os2)
{
    // Under OS/2, codes 3, 5 and 6 map to Unsupported and 4 means RLE24. For Windows files, code 6
    // is read as bit fields like code 3, and read_bmp_header then takes a fourth mask for alpha.
    switch (code) {
    case 0:
        return BmpCompression::Rgb;
    case 1:
        return BmpCompression::Rle8;
    case 2:
        return BmpCompression::Rle4;
    case 3:
        return os2 ? BmpCompression::Unsupported : BmpCompression::Bitfields;
    case 4:
        return os2 ? BmpCompression::Rle24 : BmpCompression::Jpeg;
    case 5:
        return os2 ? BmpCompression::Unsupported : BmpCompression::Png;
    case 6:
        return os2 ? BmpCompression::Unsupported : BmpCompression::Bitfields;
    default:
        return BmpCompression::Unsupported;
    }
}

// Colour space type of a version 5 header whose profile lies in the file itself.
constexpr uint32_t kProfileEmbedded = 0x4D424544; // 'MBED'

// OS/2 2.x headers are told apart by size alone: 64 bytes, or 16 to 39 bytes; any other size of 40
// or more is read as a Windows layout.
bool is_os2_v2_size(uint32_t size)
{
    return size == 64 || (size >= 16 && size < 40);
}

} // namespace

// A null pointer or fewer than two bytes is not a BMP.
bool is_bmp(const uint8_t* data, size_t size)
{
    return data && size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool read_bmp_header(const uint8_t* data, size_t size, BmpHeader& header)
{
    // Resetting first means fields that a failing or shorter header never reaches keep their
    // defaults instead of values from an earlier call.
    header = BmpHeader{};
    if (!is_bmp(data, size) || size < kFileHeaderSize + 4)
        return false;
    header.pixel_offset = u32(data + 10);
    header.header_size = u32(data + 14);
    const uint32_t header_size = header.header_size;
    // The stored size must fit in the bytes after the file header. Example: 100 bytes of data with
    // a stored size of 124 fails, since 86 < 124; sizes over 1024 are refused outright.
    if (header_size < 12 || header_size > 1024 || size - kFileHeaderSize < header_size)
        return false;
    const uint8_t* info = data + kFileHeaderSize;

    // The core header stores width and height as unsigned 16-bit values, so a core image is never
    // top-down. Its palette entries are 3 bytes, it has no compression field, and it keeps the Rgb
    // default.
    if (header_size == 12) {
        header.width = u16(info + 4);
        header.height = u16(info + 6);
        header.bit_count = u16(info + 10);
        header.palette_entry_size = 3;
        header.palette_offset = kFileHeaderSize + header_size;
        return true;
    }
    // Sizes 13 to 15 end before the bit count at info offset 14.
    if (header_size < 16)
        return false;
    const bool os2 = is_os2_v2_size(header_size);
    header.width = s32(info + 4);
    header.height = s32(info + 8);
    header.bit_count = u16(info + 14);
    // Shorter OS/2 2.x headers simply end early; absent fields stay zero.
    const uint32_t compression = header_size >= 20 ? u32(info + 16) : 0;
    header.compression = map_compression(compression, os2);
    if (header_size >= 24)
        header.image_size = u32(info + 20);
    if (header_size >= 28)
        header.x_pixels_per_metre = s32(info + 24);
    if (header_size >= 32)
        header.y_pixels_per_metre = s32(info + 28);
    if (header_size >= 36)
        header.colours_used = u32(info + 32);

    size_t after_header = kFileHeaderSize + header_size;
    // Masks apply only to Windows bit-field files; a header of 52 bytes or more carries them
    // inside itself.
    if (!os2 && header.compression == BmpCompression::Bitfields) {
        header.has_masks = true;
        if (header_size >= 52) {
            header.red_mask = u32(info + 40);
            header.green_mask = u32(info + 44);
            header.blue_mask = u32(info + 48);
            if (header_size >= 56)
                header.alpha_mask = u32(info + 52);
        } else {
            // A 40-byte header is followed by three (or, for code 6, four) masks.
            const size_t mask_bytes = compression == 6 ? 16 : 12;
            // Cannot wrap: after_header is at most size, because header_size was already checked
            // against the data.
            if (size - after_header < mask_bytes)
                return false;
            const uint8_t* masks = data + after_header;
            header.red_mask = u32(masks);
            header.green_mask = u32(masks + 4);
            header.blue_mask = u32(masks + 8);
            if (mask_bytes == 16)
                header.alpha_mask = u32(masks + 12);
            // The palette then starts after the masks. Example: a 40-byte header with code 3 gives
            // palette_offset 14 + 40 + 12 = 66.
            after_header += mask_bytes;
        }
    }
    header.palette_offset = after_header;
    // The profile's offset counts from the start of the info header.
    if (!os2 && header_size >= 124 && u32(info + 56) == kProfileEmbedded) {
        // Widened to 64 bits so a stored offset near 2^32 cannot wrap when 14 is added.
        const uint64_t offset = uint64_t{kFileHeaderSize} + u32(info + 112);
        const uint64_t length = u32(info + 116);
        // An empty profile, or one that runs past the data, leaves both fields 0 and does not fail
        // the header.
        if (length > 0 && offset <= size && length <= size - offset) {
            header.profile_offset = static_cast<size_t>(offset);
            header.profile_size = static_cast<size_t>(length);
        }
    }
    return true;
}
