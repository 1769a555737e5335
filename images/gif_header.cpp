/*
 * Reads the GIF block structure byte by byte: the screen descriptor with its global table, image
 * descriptors with local tables, graphic control contents and chains of data sub-blocks. Each
 * reader advances a shared `position` and returns false when bytes run out. count_gif_frames
 * chains the same readers to walk the whole file without decoding pixels.
 */
#include "images/gif_header.h"

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageIntroducer = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

// Little-endian 16-bit field, e.g. bytes 0x2C 0x01 give 300.
uint32_t u16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

// A 3-bit size field n stands for 2 << n entries: 0 gives 2 and 7 gives 256 (768 bytes). Position
// must be at most size, which each caller's earlier length check ensures.
bool read_table(const uint8_t* data, size_t size, size_t& position, unsigned size_bits,
                std::vector<PaletteEntry>& table)
{
    const size_t entries = size_t{2} << size_bits;
    if (size - position < entries * 3)
        return false;
    table.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* rgb = data + position + i * 3;
        table[i] = {rgb[0], rgb[1], rgb[2]};
    }
    position += entries * 3;
    return true;
}

} // namespace

bool is_gif(const uint8_t* data, size_t size)
{
    return data && size >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F';
}

bool read_gif_screen(const uint8_t* data, size_t size, GifScreen& screen, size_t& position)
{
    screen = GifScreen{};
    if (!is_gif(data, size) || size < 13)
        return false;
    // Width and height follow the six-byte signature and version. Byte 10 holds the global-table
    // flag (0x80) and the table size in its low three bits.
    screen.width = u16(data + 6);
    screen.height = u16(data + 8);
    const uint8_t flags = data[10];
    position = 13;
    if (flags & 0x80)
        return read_table(data, size, position, flags & 7u, screen.global_table);
    return true;
}

bool read_gif_image_descriptor(const uint8_t* data, size_t size, size_t& position,
                               GifImageDescriptor& descriptor)
{
    descriptor = GifImageDescriptor{};
    if (position > size || size - position < 9)
        return false;
    const uint8_t* p = data + position;
    descriptor.left = u16(p);
    descriptor.top = u16(p + 2);
    descriptor.width = u16(p + 4);
    descriptor.height = u16(p + 6);
    const uint8_t flags = p[8];
    // Bit 0x40 is the interlace flag, 0x80 the local-table flag, and the low three bits give the
    // table size.
    descriptor.interlaced = (flags & 0x40) != 0;
    position += 9;
    if (flags & 0x80)
        return read_table(data, size, position, flags & 7u, descriptor.local_table);
    return true;
}

void read_gif_graphic_control(const uint8_t* block, size_t length, GifGraphicControl& control)
{
    control = GifGraphicControl{};
    if (length < 4)
        return;
    // Bits 2 to 4 of the packed byte give the disposal, and bit 0 says a transparent index is
    // present in the fourth byte. Fewer than four bytes leave the defaults.
    control.disposal = (block[0] >> 2) & 7;
    if (block[0] & 1)
        control.transparent_index = block[3];
}

bool read_gif_sub_blocks(const uint8_t* data, size_t size, size_t& position,
                         std::vector<uint8_t>* joined)
{
    while (position < size) {
        const size_t length = data[position++];
        if (length == 0)
            return true;
        // A block cut short still contributes the bytes that exist, so a truncated frame can be
        // decoded as far as it goes; position lands at size.
        if (size - position < length) {
            if (joined)
                joined->insert(joined->end(), data + position, data + size);
            position = size;
            return false;
        }
        if (joined)
            joined->insert(joined->end(), data + position, data + position + length);
        position += length;
    }
    return false;
}

int count_gif_frames(const uint8_t* data, size_t size, bool* trailer)
{
    if (trailer)
        *trailer = false;
    GifScreen screen;
    size_t position = 0;
    if (!read_gif_screen(data, size, screen, position))
        return 0;
    int frames = 0;
    while (position < size) {
        const uint8_t introducer = data[position++];
        if (introducer == kExtensionIntroducer) {
            if (position >= size)
                break;
            ++position; // label
            if (!read_gif_sub_blocks(data, size, position, nullptr))
                break;
        } else if (introducer == kImageIntroducer) {
            // Counted before its descriptor is read, so a truncated final frame still counts.
            ++frames;
            GifImageDescriptor descriptor;
            if (!read_gif_image_descriptor(data, size, position, descriptor) || position >= size)
                break;
            ++position; // LZW minimum code size
            if (!read_gif_sub_blocks(data, size, position, nullptr))
                break;
        } else {
            if (trailer && introducer == kTrailer)
                *trailer = true;
            break;
        }
    }
    return frames;
}
