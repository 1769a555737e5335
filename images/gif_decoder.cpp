/*
 * Composes GIF frames in file order on an RGB canvas the size of the logical screen, then turns
 * the canvas after a requested frame into a palette or 24-bit image. decode_frame drives the
 * calls: restart reads the screen and whitens the canvas, and compose_next_frame runs once per
 * frame. Each run applies the previous frame's disposal, finds the next image, charges the compose
 * budget and paints through paint_rows. make_image then converts the result. Position, last
 * rectangle, disposal, table and transparent index carry from one frame to the next.
 */
#include "images/gif_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "images/decode_status.h"
#include "images/gif_lzw.h"

namespace {

constexpr uint8_t kWhite = 255;
// Canvas, saved region, palette indices and the output image together, per pixel.
constexpr int kWorkingBitsPerPixel = 80;
// All frames of one file together may compose at most this many times the decode limit:
// a small file with thousands of frames on a huge screen would otherwise run for hours.
constexpr uint64_t kComposeBudgetFactor = 16;

// Packs red, green and blue into the low 24 bits, e.g. (1, 2, 3) gives 0x010203, so 0xFFFFFFFF
// never matches a colour and serves as a sentinel in make_image.
uint32_t colour_key(const uint8_t* rgb)
{
    return (static_cast<uint32_t>(rgb[0]) << 16) | (static_cast<uint32_t>(rgb[1]) << 8) | rgb[2];
}

uint32_t colour_key(const PaletteEntry& entry)
{
    return colour_key(entry.data());
}

// Fewest of 1, 4 or 8 bits that hold the count: 2 entries give 1 bit, 3 to 16 give 4, and up to
// 256 give 8.
int depth_for_entries(size_t entries)
{
    return entries <= 2 ? 1 : entries <= 16 ? 4 : 8;
}

} // namespace

GifDecoder::GifDecoder(const uint8_t* data, size_t size) : m_data(data), m_size(size)
{
    m_frame_count = count_gif_frames(data, size, &m_trailer);
}

// Rewinds to before frame 0: rereads the screen, checks its size, whitens the canvas and clears
// the per-frame state. m_composed_bytes is kept, so the budget spans restarts. On any failure
// m_ready stays false.
bool GifDecoder::restart()
{
    m_ready = false;
    if (!read_gif_screen(m_data, m_size, m_screen, m_first_block))
        return false;
    if (!image_size_allowed(m_screen.width, m_screen.height, kWorkingBitsPerPixel))
        return false;
    try {
        m_canvas.assign(size_t{m_screen.width} * m_screen.height * 3, kWhite);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_position = m_first_block;
    m_frames_done = 0;
    m_last_rect = Rect{};
    m_last_disposal = 0;
    m_ready = true;
    return true;
}

// Acts on the previous frame's on-screen rectangle: disposal 2 paints it white, 3 copies back what
// m_saved held before that frame was painted, and 0 and 1 leave it. Clearing m_last_disposal makes
// a repeated call do nothing.
void GifDecoder::dispose_previous()
{
    const Rect& r = m_last_rect;
    const size_t stride = size_t{m_screen.width} * 3;
    if (r.width == 0 || r.height == 0)
        return;
    if (m_last_disposal == 2) {
        for (uint32_t y = 0; y < r.height; ++y)
            std::memset(m_canvas.data() + (r.top + y) * stride + size_t{r.left} * 3, kWhite,
                        size_t{r.width} * 3);
    } else if (m_last_disposal == 3 && m_saved.size() == size_t{r.width} * r.height * 3) {
        for (uint32_t y = 0; y < r.height; ++y)
            std::memcpy(m_canvas.data() + (r.top + y) * stride + size_t{r.left} * 3,
                        m_saved.data() + size_t{y} * r.width * 3, size_t{r.width} * 3);
    }
    m_last_disposal = 0;
}

// Decodes indices row by row onto the canvas in pass order; an interlaced frame of height 10 gives
// rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9. Pixels past the screen's edges are
// dropped, transparent indices leave the canvas as it was, and indices past the table paint black.
void GifDecoder::paint_rows(const GifImageDescriptor& frame, const std::vector<PaletteEntry>& table,
                            int transparent_index, const std::vector<uint8_t>& codes,
                            int min_code_size, uint32_t rows_on_screen)
{
    GifLzwDecoder lzw(codes.data(), codes.size(), min_code_size);
    std::vector<uint16_t> indices(frame.width);
    const size_t stride = size_t{m_screen.width} * 3;
    struct Pass
    {
        uint32_t start, step;
    };
    static constexpr Pass kInterlaced[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    static constexpr Pass kProgressive[] = {{0, 1}};
    const Pass* passes = frame.interlaced ? kInterlaced : kProgressive;
    const int pass_count = frame.interlaced ? 4 : 1;
    bool complete = true;
    for (int p = 0; p < pass_count && complete; ++p) {
        for (uint32_t y = passes[p].start; y < frame.height; y += passes[p].step) {
            // Rows below the screen are decoded only while a later pass still needs the
            // data that follow them.
            if (y >= rows_on_screen && p == pass_count - 1)
                break;
            // Every row is read whether drawn or not, so the stream stays aligned with the rows;
            // indices beyond the requested count stay pending in the LZW decoder for the next row.
            const size_t got = lzw.read(indices.data(), frame.width);
            const uint64_t canvas_y = uint64_t{frame.top} + y;
            if (canvas_y < m_screen.height) {
                uint8_t* row = m_canvas.data() + canvas_y * stride;
                for (size_t x = 0; x < got; ++x) {
                    const uint64_t canvas_x = uint64_t{frame.left} + x;
                    if (canvas_x >= m_screen.width)
                        break;
                    const int index = indices[x];
                    if (index == transparent_index)
                        continue;
                    const PaletteEntry colour = static_cast<size_t>(index) < table.size()
                                                    ? table[index]
                                                    : PaletteEntry{0, 0, 0};
                    std::memcpy(row + canvas_x * 3, colour.data(), 3);
                }
            }
            if (got < frame.width) {
                complete = false;
                break;
            }
        }
    }
    // A bad code, or data that end before every pixel arrived, is damage; the frame keeps
    // what was decoded.
    if (!complete || lzw.state() == GifLzwDecoder::State::BadCode)
        decode_status_set(5);
}

// Walks extensions up to the next 0x2C image introducer; any other introducer, the trailer
// included, returns false. Only a graphic control extension (0xF9) is interpreted, and since each
// read resets `control`, the last one before the image applies.
bool GifDecoder::compose_next_frame()
{
    dispose_previous();
    GifGraphicControl control;
    while (true) {
        if (m_position >= m_size)
            return false;
        const uint8_t introducer = m_data[m_position++];
        if (introducer == 0x2C)
            break;
        if (introducer != 0x21 || m_position >= m_size)
            return false;
        const uint8_t label = m_data[m_position++];
        if (label == 0xF9 && m_position < m_size) {
            // The length byte is trusted only up to the bytes left; read_gif_sub_blocks then skips
            // the blocks starting at that same byte.
            const size_t length = std::min<size_t>(m_data[m_position], m_size - m_position - 1);
            read_gif_graphic_control(m_data + m_position + 1, length, control);
        }
        if (!read_gif_sub_blocks(m_data, m_size, m_position, nullptr))
            return false;
    }
    GifImageDescriptor frame;
    if (!read_gif_image_descriptor(m_data, m_size, m_position, frame) || m_position >= m_size)
        return false;
    const std::vector<PaletteEntry>& table =
        frame.local_table.empty() ? m_screen.global_table : frame.local_table;
    if (table.empty())
        return false;
    const int min_code_size = m_data[m_position++];
    if (min_code_size < 1 || min_code_size > 11)
        return false;

    // The part of the frame on the screen is what disposal acts on.
    Rect rect;
    // A frame starting past the right or bottom edge keeps an empty rect; otherwise it is clipped,
    // e.g. a 100-wide frame at left 250 on a 300-wide screen gets width 50.
    if (frame.left < m_screen.width && frame.top < m_screen.height) {
        rect = {frame.left, frame.top, std::min(frame.width, m_screen.width - frame.left),
                std::min(frame.height, m_screen.height - frame.top)};
    }
    const bool on_screen = rect.width != 0 && rect.height != 0;
    // Each frame costs the page it makes or the rows its data must be decoded for, whichever
    // is more; a frame off the screen is never decoded at all.
    const uint64_t decoded_rows = on_screen ? (frame.interlaced ? frame.height : rect.height) : 0;
    // A 1000 by 1000 screen charges 1000 * 1000 * 80 / 8 = 10,000,000 bytes per frame; an
    // interlaced frame counts its full height because earlier passes decode rows below the screen.
    const uint64_t page_bytes =
        uint64_t{m_screen.width} * m_screen.height * kWorkingBitsPerPixel / 8;
    const uint64_t decode_bytes = uint64_t{frame.width} * decoded_rows * kWorkingBitsPerPixel / 8;
    const uint64_t frame_bytes = std::max(page_bytes, decode_bytes);
    // The charge is never given back, so once the total would pass the budget every later frame
    // fails, restarts included.
    if (m_composed_bytes + frame_bytes > kComposeBudgetFactor * decode_byte_limit())
        return false;
    m_composed_bytes += frame_bytes;

    std::vector<uint8_t> codes;
    const bool data_whole =
        read_gif_sub_blocks(m_data, m_size, m_position, on_screen ? &codes : nullptr);
    // An off-screen frame's data are skipped, not joined; paint_rows never runs for it, so its
    // truncation is recorded here.
    if (!on_screen && !data_whole)
        decode_status_set(5);
    m_saved.clear();
    // Saved before painting so the next call's dispose_previous can restore it; for other
    // disposals m_saved stays empty, which disables restoring.
    if (control.disposal == 3 && on_screen) {
        const size_t stride = size_t{m_screen.width} * 3;
        m_saved.resize(size_t{rect.width} * rect.height * 3);
        for (uint32_t y = 0; y < rect.height; ++y)
            std::memcpy(m_saved.data() + size_t{y} * rect.width * 3,
                        m_canvas.data() + (rect.top + y) * stride + size_t{rect.left} * 3,
                        size_t{rect.width} * 3);
    }
    if (on_screen)
        paint_rows(frame, table, control.transparent_index, codes, min_code_size, rect.height);
    m_last_rect = rect;
    m_last_disposal = control.disposal;
    m_last_table = table;
    m_last_transparent = control.transparent_index;
    ++m_frames_done;
    return true;
}

// The palette starts from the last frame's table with its transparent entry whitened, and gains
// each further canvas colour while it has under 256 entries. One colour more switches to 24-bit
// output with channels in blue, green, red order. The canvas's top row goes to the image's last
// row.
bool GifDecoder::make_image(DecodedImage& image) const
{
    image = DecodedImage{};
    image.width = m_screen.width;
    image.height = m_screen.height;
    image.frame_count = m_frame_count;
    const size_t pixels = size_t{image.width} * image.height;

    // Palette: the frame's own table (its transparent entry shows white), extended with any
    // colour an earlier frame left on the screen while room remains.
    std::vector<PaletteEntry> table = m_last_table;
    const bool has_transparent =
        m_last_transparent >= 0 && static_cast<size_t>(m_last_transparent) < table.size();
    if (has_transparent)
        table[m_last_transparent] = {kWhite, kWhite, kWhite};
    // Two passes over the screen (the table first, then the indices straight into the page)
    // so that no third copy of the screen is held.
    std::unordered_map<uint32_t, uint8_t> lookup;
    bool fits = table.size() <= 256;
    if (fits) {
        // Filling from the last entry down lets lower indices win, so a colour listed twice, or
        // the whitened transparent entry matching a white one, maps to its lowest index.
        for (size_t i = table.size(); i-- > 0;)
            lookup[colour_key(table[i])] = static_cast<uint8_t>(i);
        uint32_t last_key = 0xFFFFFFFFu;
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t key = colour_key(m_canvas.data() + i * 3);
            if (key == last_key)
                continue;
            last_key = key;
            if (lookup.count(key) != 0)
                continue;
            if (table.size() >= 256) {
                fits = false;
                break;
            }
            table.push_back({m_canvas[i * 3], m_canvas[i * 3 + 1], m_canvas[i * 3 + 2]});
            lookup.emplace(key, static_cast<uint8_t>(table.size() - 1));
        }
    }
    if (!fits) {
        image.bits_per_pixel = 24;
        if (!allocate_image(image, false))
            return false;
        for (uint32_t y = 0; y < image.height; ++y) {
            const uint8_t* source = m_canvas.data() + size_t{y} * image.width * 3;
            uint8_t* target = image.row(image.height - 1 - y);
            for (uint32_t x = 0; x < image.width; ++x) {
                target[3 * size_t{x}] = source[3 * size_t{x} + 2];
                target[3 * size_t{x} + 1] = source[3 * size_t{x} + 1];
                target[3 * size_t{x} + 2] = source[3 * size_t{x}];
            }
        }
        return true;
    }
    image.bits_per_pixel = depth_for_entries(table.size());
    if (!allocate_image(image, false))
        return false;
    std::copy(table.begin(), table.end(), image.palette.begin());
    image.transparent_index = has_transparent ? m_last_transparent : -1;
    const int bpp = image.bits_per_pixel;
    // Sub-byte depths fill each byte from its high bits. At 4 bits, pixel 2 takes byte 1's high
    // nibble (shift 4) and pixel 3 its low nibble (shift 0); at 1 bit, pixel 0 takes bit 7.
    const unsigned per_byte = 8u / static_cast<unsigned>(bpp);
    uint32_t last_key = 0xFFFFFFFFu;
    uint8_t last_index = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* source = m_canvas.data() + size_t{y} * image.width * 3;
        uint8_t* target = image.row(image.height - 1 - y);
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t key = colour_key(source + size_t{x} * 3);
            if (key != last_key) {
                last_key = key;
                // Cannot miss: the first pass put every canvas colour into lookup, and the canvas
                // has not changed since.
                last_index = lookup.at(key);
            }
            if (bpp == 8) {
                target[x] = last_index;
            } else {
                const unsigned shift = 8u - static_cast<unsigned>(bpp) * (x % per_byte + 1);
                target[x / per_byte] =
                    static_cast<uint8_t>(target[x / per_byte] | (last_index << shift));
            }
        }
    }
    return true;
}

// A request at or past the frames already composed continues from there, while an earlier one
// restarts from frame 0. For example, after frame 3 (m_frames_done 4), index 3 only converts the
// canvas again. A failed compose clears m_ready so the next call restarts.
bool GifDecoder::decode_frame(int index, DecodedImage& image)
{
    image = DecodedImage{};
    if (index < 0)
        return false;
    // Frames build on each other, so going back means starting over.
    if (!m_ready || index + 1 < m_frames_done) {
        if (!restart())
            return false;
    }
    while (m_frames_done < index + 1) {
        if (!compose_next_frame()) {
            m_ready = false;
            return false;
        }
    }
    try {
        return make_image(image);
    } catch (const std::bad_alloc&) {
        image = DecodedImage{};
        return false;
    }
}

bool decode_gif(const uint8_t* data, size_t size, DecodedImage& image)
{
    GifDecoder decoder(data, size);
    return decoder.decode_frame(0, image);
}
