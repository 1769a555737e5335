#pragma once
// Byte-level reading of GIF blocks: logical screen, colour tables, image descriptors,
// graphic control extensions and data sub-blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "images/decoded_image.h"

struct GifScreen
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<PaletteEntry> global_table; // empty when the file has none
};

struct GifImageDescriptor
{
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<PaletteEntry> local_table; // empty when the frame has none
};

struct GifGraphicControl
{
    int disposal = 0; // 0/1 leave, 2 restore to background, 3 restore previous
    int transparent_index = -1;
};

bool is_gif(const uint8_t* data, size_t size);

// Reads the signature, the logical screen descriptor and the global colour table;
// `position` ends after them.
bool read_gif_screen(const uint8_t* data, size_t size, GifScreen& screen, size_t& position);

// Reads an image descriptor and its local colour table; `position` is just after the
// 0x2C introducer and ends at the LZW minimum code size byte.
bool read_gif_image_descriptor(const uint8_t* data, size_t size, size_t& position,
                               GifImageDescriptor& descriptor);

// Reads the contents of a graphic control extension's first sub-block.
void read_gif_graphic_control(const uint8_t* block, size_t length, GifGraphicControl& control);

// Walks data sub-blocks from `position` (a length byte) up to and past the terminator,
// appending their contents to `joined` when given. False when the data ends first.
bool read_gif_sub_blocks(const uint8_t* data, size_t size, size_t& position,
                         std::vector<uint8_t>* joined);

// Counts the image descriptors, stopping at the trailer, at an unknown block or where the
// data ends (a truncated frame still counts). `trailer`, when given, tells whether the walk
// ended at the trailer: a file cut between two frames has none.
int count_gif_frames(const uint8_t* data, size_t size, bool* trailer = nullptr);
