#pragma once
// GIF images: every frame as a viewer shows it, composed on the logical screen.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "images/decoded_image.h"
#include "images/gif_header.h"

// Frames are composed on a white screen (white also where a frame is transparent and
// where a frame was disposed to the background); disposal methods are honoured. A frame
// comes out as a palette image in its own colour table's order when its colours allow,
// else as 24-bit colour.
class GifDecoder
{
  public:
    GifDecoder(const uint8_t* data, size_t size);

    // Number of frames the file announces (image descriptors found).
    int frame_count() const { return m_frame_count; }
    // False when the file ends without its trailer (cut off, perhaps between two frames).
    bool has_trailer() const { return m_trailer; }

    // The screen after frame `index`. A code past the next free LZW entry, or data that
    // end before the frame is complete, set decode status 5; the frame keeps what was
    // decoded. False when the frame cannot be decoded at all, or when the file's frames
    // together would compose more than 16 times the decode byte limit (each frame counting
    // its page or its decoded rows, whichever is more). A frame entirely off the screen is
    // passed over without decoding.
    bool decode_frame(int index, DecodedImage& image);

  private:
    struct Rect
    {
        uint32_t left = 0, top = 0, width = 0, height = 0;
    };

    bool restart();
    bool compose_next_frame();
    void dispose_previous();
    void paint_rows(const GifImageDescriptor& frame, const std::vector<PaletteEntry>& table,
                    int transparent_index, const std::vector<uint8_t>& codes, int min_code_size,
                    uint32_t rows_on_screen);
    bool make_image(DecodedImage& image) const;

    const uint8_t* m_data;
    size_t m_size;
    int m_frame_count = 0;
    bool m_trailer = false;
    GifScreen m_screen;
    size_t m_first_block = 0;

    bool m_ready = false;
    size_t m_position = 0;
    int m_frames_done = 0;
    std::vector<uint8_t> m_canvas; // red, green, blue; top row first
    std::vector<uint8_t> m_saved;  // the region a "restore previous" frame covered
    Rect m_last_rect;
    int m_last_disposal = 0;
    std::vector<PaletteEntry> m_last_table;
    int m_last_transparent = -1;
    uint64_t m_composed_bytes = 0; // across restarts too
};

// Frame 0 of a GIF (convenience for single-image callers).
bool decode_gif(const uint8_t* data, size_t size, DecodedImage& image);
