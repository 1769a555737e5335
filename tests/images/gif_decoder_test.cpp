/*
 * Checks the GIF decoder and its LZW reader against fixtures: a GifSpec describes screen, colour
 * tables and frames, make_gif encodes it, and compose_gif gives what a viewer shows after each
 * frame. Tests import the file into pages through import_and_read, or call decode_gif, GifDecoder
 * or GifLzwDecoder directly, then compare pixels, page counts and the global decode status, which
 * import_gif resets before each import. Tests that lower the global decode byte limit put it back
 * straight after the import, before any assertion can leave the test early and the small limit
 * with it.
 */
#include <gtest/gtest.h>

#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/gif_decoder.h"
#include "images/gif_lzw.h"
#include "support/image_fixtures.h"

using namespace fixtures;

namespace {

// Places an indexed image at (left, top); disposal, transparency, tables and raw codes keep
// GifSpec's defaults unless the caller sets them.
GifFrameSpec frame(uint32_t left, uint32_t top, const IndexedImage& image)
{
    GifFrameSpec f;
    f.left = left;
    f.top = top;
    f.width = image.width;
    f.height = image.height;
    f.indices = image.indices;
    return f;
}

// Colours follow from the seed so tables with different seeds differ; the uint8_t casts wrap
// values past 255.
std::vector<PaletteEntry> colour_table(int entries, int seed)
{
    std::vector<PaletteEntry> table;
    for (int i = 0; i < entries; ++i)
        table.push_back({static_cast<uint8_t>(i * 3 + seed), static_cast<uint8_t>(seed * 5 + i),
                         static_cast<uint8_t>(255 - i - seed)});
    return table;
}

// Screen, global table and four frames that use every disposal method, a local table,
// transparency, interlacing and a frame that hangs off the screen.
GifSpec animated()
{
    GifSpec spec;
    spec.width = 24;
    spec.height = 17;
    spec.global_table = colour_table(8, 0);
    GifFrameSpec first = frame(0, 0, pattern_indexed(24, 17, 8, false));
    first.disposal = 1;
    GifFrameSpec second = frame(3, 2, pattern_indexed(10, 9, 8, false));
    second.transparent_index = 2;
    second.disposal = 2;
    // At (8, 5) the 20 x 14 frame reaches x 28 and y 19, past the 24 x 17 screen; its 16-entry
    // local table replaces the 8-entry global one for this frame only.
    GifFrameSpec third = frame(8, 5, pattern_indexed(20, 14, 16, false));
    third.local_table = colour_table(16, 40);
    third.interlaced = true;
    third.disposal = 3;
    third.transparent_index = 0;
    GifFrameSpec fourth = frame(1, 1, pattern_indexed(5, 4, 8, false));
    spec.frames = {first, second, third, fourth};
    return spec;
}

std::vector<PageInfo> import_gif(const Bytes& gif, int& result)
{
    // Reset so the status read after the import belongs to this file alone.
    decode_status_reset();
    return import_and_read(gif, result);
}

} // namespace

TEST(GifDecoder, EveryFrameIsAPageAsAViewerShowsIt)
{
    const GifSpec spec = animated();
    const std::vector<RgbaImage> expected = compose_gif(spec);
    int result = 0;
    const auto pages = import_gif(make_gif(spec), result);
    EXPECT_NE(result, 0);
    EXPECT_EQ(decode_status_get(), 0);
    ASSERT_EQ(pages.size(), expected.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(pages[i].pixels_read);
        EXPECT_FLOAT_EQ(pages[i].xres, 96);
        expect_same_pixels(expected[i], pages[i].pixels);
    }
}

TEST(GifDecoder, ThreeFramesGiveThreePagesInOrder)
{
    GifSpec spec;
    spec.width = 6, spec.height = 4;
    // Four entries keep the table a power of two as GIF requires; entry 3 is never used.
    spec.global_table = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    for (uint8_t colour = 0; colour < 3; ++colour)
        spec.frames.push_back(
            frame(0, 0, IndexedImage{6, 4, std::vector<uint8_t>(24, colour), {}}));
    int result = 0;
    const auto pages = import_gif(make_gif(spec), result);
    EXPECT_NE(result, 0);
    ASSERT_EQ(pages.size(), 3u);
    // Each frame fills the screen with colour i, so pixel (5, 3) of page i must show table entry
    // i, which checks both count and order.
    for (size_t i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pages[i].pixels.at(5, 3)[c], spec.global_table[i][c]);
}

TEST(GifDecoder, ThirdFrameThatCannotBeDecodedLeavesTwoPagesAndCountsAsAdded)
{
    GifSpec spec = animated();
    spec.frames.resize(3);
    spec.trailer = false;
    Bytes gif = make_gif(spec);
    // Cut the third frame inside its image descriptor.
    const Bytes two = [&] {
        GifSpec first_two = spec;
        first_two.frames.resize(2);
        return make_gif(first_two);
    }();
    // Its graphic control (8 bytes) and comment (6) stay, then 0x2C and 4 descriptor bytes.
    gif.resize(two.size() + 8 + 6 + 1 + 4);
    // The decoder still counts three frames, yet the import makes pages only of the two it can
    // decode and still reports success.
    GifDecoder decoder(gif.data(), gif.size());
    EXPECT_EQ(decoder.frame_count(), 3);
    int result = 0;
    const auto pages = import_gif(gif, result);
    EXPECT_NE(result, 0);
    EXPECT_EQ(pages.size(), 2u);
}

TEST(GifDecoder, CodePastTheNextFreeEntryKeepsTheRowsDecodedSoFar)
{
    const IndexedImage image = pattern_indexed(20, 12, 16, false);
    GifSpec spec;
    spec.width = 20, spec.height = 12;
    spec.global_table = image.palette;
    GifFrameSpec damaged = frame(0, 0, image);
    // Only rows 0 to 4, 100 indices, are encoded before the bad code, so those rows must match the
    // source and rows 5 to 11, never decoded, stay white.
    const std::vector<uint8_t> first_rows(image.indices.begin(), image.indices.begin() + 5 * 20);
    damaged.raw_codes = gif_lzw_with_bad_code(first_rows, gif_min_code_size(16));
    spec.frames = {damaged};
    int result = 0;
    const auto pages = import_gif(make_gif(spec), result);
    EXPECT_NE(result, 0);
    EXPECT_EQ(decode_status_get(), 5);
    ASSERT_EQ(pages.size(), 1u);
    const RgbaImage source = expand_indexed(image);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(pages[0].pixels.at(x, y)[c], y < 5 ? source.at(x, y)[c] : 255)
                    << x << "," << y;
}

TEST(GifDecoder, TransparentPixelsAreWhite)
{
    IndexedImage image = pattern_indexed(9, 5, 4, false);
    GifSpec spec;
    spec.width = 9, spec.height = 5;
    spec.global_table = image.palette;
    GifFrameSpec only = frame(0, 0, image);
    // Index 1 is transparent over nothing, so its pixels come out white while every other index
    // keeps its palette colour.
    only.transparent_index = 1;
    spec.frames = {only};
    int result = 0;
    const auto pages = import_gif(make_gif(spec), result);
    ASSERT_EQ(pages.size(), 1u);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 9; ++x) {
            const uint8_t index = image.indices[y * 9 + x];
            const PaletteEntry expected =
                index == 1 ? PaletteEntry{255, 255, 255} : image.palette[index];
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(pages[0].pixels.at(x, y)[c], expected[c]);
        }
}

TEST(GifDecoder, FullCodeTableAndMoreThan256ColoursOnScreen)
{
    // Varied 256-colour pixels fill the 4096-entry table; a second frame with its own 256
    // colours over part of the screen needs 24-bit colour.
    IndexedImage big = pattern_indexed(160, 90, 256, false);
    // Bits 13 to 20 of i times a large odd constant vary from pixel to pixel, so strings rarely
    // repeat and the LZW table keeps growing until it is full.
    for (size_t i = 0; i < big.indices.size(); ++i)
        big.indices[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    GifSpec spec;
    spec.width = 160, spec.height = 90;
    spec.global_table = colour_table(256, 1);
    GifFrameSpec second = frame(40, 30, pattern_indexed(50, 20, 256, false));
    second.local_table = colour_table(256, 2);
    spec.frames = {frame(0, 0, big), second};
    const auto expected = compose_gif(spec);
    int result = 0;
    const auto pages = import_gif(make_gif(spec), result);
    EXPECT_EQ(decode_status_get(), 0);
    ASSERT_EQ(pages.size(), 2u);
    // The first page uses the global table alone and stays 8-bit; the second mixes 256 global and
    // 256 local colours, so it needs three samples.
    EXPECT_EQ(pages[0].bits, 8);
    EXPECT_EQ(pages[1].samples, 3);
    expect_same_pixels(expected[0], pages[0].pixels);
    expect_same_pixels(expected[1], pages[1].pixels);
}

TEST(GifDecoder, FramesDecodeTheSameInAnyOrder)
{
    const Bytes gif = make_gif(animated());
    // Decoding in file order, then in a shuffled order into one reused output, shows no frame
    // depends on what the previous call left behind.
    GifDecoder decoder(gif.data(), gif.size());
    DecodedImage forward[4], again;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(decoder.decode_frame(i, forward[i]));
    for (int i : {2, 0, 3, 1}) {
        ASSERT_TRUE(decoder.decode_frame(i, again));
        EXPECT_EQ(again.pixels, forward[i].pixels) << i;
        EXPECT_EQ(again.palette, forward[i].palette) << i;
    }
    // Index 4 is past the four frames and must fail.
    EXPECT_FALSE(decoder.decode_frame(4, again));
}

TEST(GifDecoder, DamagedFramesAndFiles)
{
    const IndexedImage image = pattern_indexed(12, 6, 4, false);
    // Builds a one-frame 12 x 6 file and lets `change` alter one part of the spec before encoding.
    auto spec_with = [&](auto change) {
        GifSpec spec;
        spec.width = 12, spec.height = 6;
        spec.global_table = image.palette;
        spec.frames = {frame(0, 0, image)};
        change(spec);
        return make_gif(spec);
    };
    struct Case
    {
        const char* name;
        Bytes gif;
        bool decodes;
        int status;
    };
    Bytes truncated_data = spec_with([](GifSpec&) {});
    // Taking 6 bytes off the end cuts into the frame's data; decoding keeps what came before and
    // reports status 5.
    truncated_data.resize(truncated_data.size() - 6);
    // No colour table, an out-of-range minimum code size, a zero-width screen or no frame are
    // refused; a frame at left 60000 lies wholly off the 12-pixel screen and decodes cleanly;
    // codes for only 20 of the 72 pixels end early and report status 5.
    const Case cases[] = {
        {"no colour table", spec_with([](GifSpec& s) { s.global_table.clear(); }), false, 0},
        {"minimum code size 0", spec_with([](GifSpec& s) { s.frames[0].min_code_size = 0x0C; }),
         false, 0},
        {"zero screen", spec_with([](GifSpec& s) { s.width = 0; }), false, 0},
        {"no frame", spec_with([](GifSpec& s) { s.frames.clear(); }), false, 0},
        {"data cut inside the frame", truncated_data, true, 5},
        {"frame off the screen", spec_with([](GifSpec& s) { s.frames[0].left = 60000; }), true, 0},
        {"end code early", spec_with([&](GifSpec& s) {
             s.frames[0].raw_codes = gif_lzw_encode(
                 std::vector<uint8_t>(image.indices.begin(), image.indices.begin() + 20), 2);
         }),
         true, 5},
    };
    for (const Case& c : cases) {
        decode_status_reset();
        DecodedImage decoded;
        EXPECT_EQ(decode_gif(c.gif.data(), c.gif.size(), decoded), c.decodes) << c.name;
        EXPECT_EQ(decode_status_get(), c.status) << c.name;
    }
}

TEST(GifLzw, StopsAtACodePastTheNextFreeEntry)
{
    // min code size 2: clear 4, end 5, next free 6. Codes 3 bits: 4, 1, 7 (past 6).
    const Bytes data = {static_cast<uint8_t>(4 | (1 << 3) | (7 << 6)),
                        static_cast<uint8_t>(7 >> 2)};
    // Codes are packed low bit first: 4 in bits 0 to 2, 1 in bits 3 to 5, and 7 across bits 6 to
    // 8, its low two bits in the first byte (the cast drops the third) and its high bit as 7 >> 2
    // = 1 in the second.
    GifLzwDecoder lzw(data.data(), data.size(), 2);
    uint16_t out[8];
    // Only the 1 after the clear code comes out; reading stops at 7 and state() records the
    // reason.
    EXPECT_EQ(lzw.read(out, 8), 1u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(lzw.state(), GifLzwDecoder::State::BadCode);
}

TEST(GifDecoder, ManyFramesOnALargeScreenStopAtTheComposeBudget)
{
    // Each 10 x 10 frame counts 1000 working bytes; with a limit of 1000 bytes the file's
    // frames may compose 16 times.
    GifSpec spec;
    spec.width = 10, spec.height = 10;
    spec.global_table = colour_table(4, 3);
    for (int i = 0; i < 20; ++i)
        spec.frames.push_back(frame(0, 0, pattern_indexed(10, 10, 4, false)));
    // The limit is global, so it is saved here and restored before any check runs.
    const uint64_t saved = decode_byte_limit();
    set_decode_byte_limit(1000);
    int result = 0;
    const auto pages = import_gif(make_gif(spec), result);
    set_decode_byte_limit(saved);
    EXPECT_NE(result, 0);
    // Twenty frames give sixteen pages: the rest fall past the budget, and the import still
    // succeeds.
    EXPECT_EQ(pages.size(), 16u);
}

TEST(GifDecoder, FramesThatDoNotBecomePagesReportTheFileDamaged)
{
    const auto spec_of = [](int frames, auto change) {
        GifSpec spec;
        spec.width = 6, spec.height = 4;
        spec.global_table = colour_table(4, 9);
        for (int i = 0; i < frames; ++i)
            spec.frames.push_back(frame(0, 0, pattern_indexed(6, 4, 4, false)));
        change(spec);
        return spec;
    };
    // A 2 x 2 screen pages at 40 working bytes; a 10 x 10 interlaced frame on it must be
    // decoded whole, 1000 bytes.
    GifSpec big_frames;
    big_frames.width = 2, big_frames.height = 2;
    big_frames.global_table = colour_table(4, 3);
    for (int i = 0; i < 20; ++i) {
        big_frames.frames.push_back(frame(0, 0, pattern_indexed(10, 10, 4, false)));
        big_frames.frames.back().interlaced = true;
    }
    struct Case
    {
        const char* name;
        GifSpec spec;
        uint64_t limit; // 0: the default
        size_t pages;
        int status;
    };
    // A minimum code size of 12 makes the fourth frame undecodable, leaving three pages; a missing
    // trailer keeps all four frames but still counts as damage; in both limited cases 16 of the 20
    // frames become pages with status 5.
    const Case cases[] = {
        {"whole file", spec_of(8, [](GifSpec&) {}), 0, 8, 0},
        {"fourth frame undecodable", spec_of(8, [](GifSpec& s) { s.frames[3].min_code_size = 12; }),
         0, 3, 5},
        {"cut after the fourth frame", spec_of(4, [](GifSpec& s) { s.trailer = false; }), 0, 4, 5},
        {"screen-sized frames past the budget", spec_of(20, [](GifSpec&) {}), 240, 16, 5},
        {"frames larger than the screen count their own rows", big_frames, 1000, 16, 5},
    };
    const uint64_t saved = decode_byte_limit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero in a case means keep the saved default.
        set_decode_byte_limit(c.limit ? c.limit : saved);
        int result = 0;
        const auto pages = import_gif(make_gif(c.spec), result);
        set_decode_byte_limit(saved);
        EXPECT_NE(result, 0);
        EXPECT_EQ(pages.size(), c.pages);
        EXPECT_EQ(decode_status_get(), c.status);
    }
}

TEST(GifDecoder, DataOffTheScreenIsPassedOverUndecoded)
{
    // Each frame's data turn bad just after the rows the screen shows: decoding any further
    // would report damage.
    const IndexedImage image = pattern_indexed(4, 6, 4, false);
    // The plain frames' data hold only the first row's 4 indices before the bad code.
    const std::vector<uint8_t> first_row(image.indices.begin(), image.indices.begin() + 4);
    // Interlaced, row 0 is the first pass; rows 4 and 2 come before the last pass.
    std::vector<uint8_t> interlaced_head = first_row;
    // For six rows the interlaced order is 0, 4, 2, then 1, 3, 5; only row 0 lies on the 1 x 1
    // screen.
    for (int row : {4, 2})
        interlaced_head.insert(interlaced_head.end(), image.indices.begin() + row * 4,
                               image.indices.begin() + row * 4 + 4);
    struct Case
    {
        const char* name;
        uint32_t left, top;
        bool interlaced;
        Bytes codes;
        int status;
        PaletteEntry pixel; // the one screen pixel
        size_t cut = 0;     // bytes taken off the end
    };
    const PaletteEntry white{255, 255, 255};
    // Frames at x 1 or y 3 miss the screen, so even data bad from their first code report nothing
    // and the pixel stays white. With row 0 intact the bad code lies only in rows below the screen
    // and no damage is reported; interlaced with only row 0 intact, the bad code falls in rows 4
    // and 2 and status 5 follows. Data cut short are reported even off the screen.
    const Case cases[] = {
        {"right of the screen", 1, 0, false, gif_lzw_with_bad_code({}, 2), 0, white},
        {"below the screen", 0, 3, false, gif_lzw_with_bad_code({}, 2), 0, white},
        {"hanging off below", 0, 0, false, gif_lzw_with_bad_code(first_row, 2), 0,
         image.palette[image.indices[0]]},
        {"interlaced, hanging off below", 0, 0, true, gif_lzw_with_bad_code(interlaced_head, 2), 0,
         image.palette[image.indices[0]]},
        {"interlaced, earlier passes damaged", 0, 0, true, gif_lzw_with_bad_code(first_row, 2), 5,
         image.palette[image.indices[0]]},
        {"off the screen, data cut", 1, 0, false, Bytes(300, 7), 5, white, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifSpec spec;
        spec.width = 1, spec.height = 1;
        spec.global_table = image.palette;
        spec.frames = {frame(c.left, c.top, image)};
        spec.frames[0].interlaced = c.interlaced;
        spec.frames[0].raw_codes = c.codes;
        Bytes gif = make_gif(spec);
        // cut defaults to 0, so only the last case shortens the file.
        gif.resize(gif.size() - c.cut);
        decode_status_reset();
        DecodedImage decoded;
        ASSERT_TRUE(decode_gif(gif.data(), gif.size(), decoded));
        EXPECT_EQ(decode_status_get(), c.status);
        ASSERT_EQ(decoded.width, 1u);
        // 24-bit output has no index, so 0 is used; otherwise the pixel's index is the top
        // bits_per_pixel bits of row 0's first byte.
        const uint8_t index =
            decoded.bits_per_pixel == 24 ? 0 : decoded.row(0)[0] >> (8 - decoded.bits_per_pixel);
        EXPECT_EQ(decoded.palette.at(index), c.pixel);
    }
}
