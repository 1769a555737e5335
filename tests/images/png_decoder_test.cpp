#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <string>

#include "images/decoded_image.h"

#include "images/decode_status.h"
#include "images/image_import.h"
#include "images/png_decoder.h"
#include "support/image_fixtures.h"

using namespace fixtures;

namespace {

} // namespace

TEST(PngDecoder, EveryColourTypeAndDepthInterlacedOrNot)
{
    struct Case
    {
        int colour_type;
        int bit_depth;
        uint16_t samples;
        uint16_t bits;
    };
    const Case cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, 1, 1},         {PNG_COLOR_TYPE_GRAY, 2, 1, 8},
        {PNG_COLOR_TYPE_GRAY, 4, 1, 8},         {PNG_COLOR_TYPE_GRAY, 8, 1, 8},
        {PNG_COLOR_TYPE_GRAY, 16, 1, 16},       {PNG_COLOR_TYPE_PALETTE, 1, 1, 1},
        {PNG_COLOR_TYPE_PALETTE, 2, 1, 4},      {PNG_COLOR_TYPE_PALETTE, 4, 1, 4},
        {PNG_COLOR_TYPE_PALETTE, 8, 1, 8},      {PNG_COLOR_TYPE_RGB, 8, 3, 8},
        {PNG_COLOR_TYPE_RGB, 16, 3, 16},        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 2, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, 8},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, 4, 16},
    };
    for (const Case& c : cases)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(c.colour_type) + " depth " +
                         std::to_string(c.bit_depth) + (interlaced ? " interlaced" : ""));
            PngSpec spec = pattern_png(27, 11, c.colour_type, c.bit_depth);
            spec.interlaced = interlaced;
            const Bytes png = make_png(spec);
            int result = 0;
            const auto pages = import_and_read(png, result);
            EXPECT_NE(result, 0);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].samples, c.samples);
            EXPECT_EQ(pages[0].bits, c.bits);
            ASSERT_TRUE(pages[0].pixels_read);
            expect_same_pixels(png_reference(png), pages[0].pixels, true);
        }
}

TEST(PngDecoder, TransparencyChunksBecomeAlpha)
{
    struct Case
    {
        const char* name;
        PngSpec spec;
        uint16_t samples;
        bool white_for_clear; // transparent pixels show white instead of carrying alpha
    };
    PngSpec gray = pattern_png(14, 6, PNG_COLOR_TYPE_GRAY, 8);
    gray.transparent_gray = gray.rows[0][0];
    PngSpec rgb = pattern_png(14, 6, PNG_COLOR_TYPE_RGB, 16);
    rgb.transparent_rgb[0] = (rgb.rows[1][0] << 8) | rgb.rows[1][1];
    rgb.transparent_rgb[1] = (rgb.rows[1][2] << 8) | rgb.rows[1][3];
    rgb.transparent_rgb[2] = (rgb.rows[1][4] << 8) | rgb.rows[1][5];
    PngSpec two_clear = pattern_png(14, 6, PNG_COLOR_TYPE_PALETTE, 2);
    two_clear.palette_alpha = {0, 255, 0};
    PngSpec one_clear = pattern_png(14, 6, PNG_COLOR_TYPE_PALETTE, 1);
    one_clear.palette_alpha = {255, 0};
    const Case cases[] = {
        {"gray with a transparent value", gray, 2, false},
        {"16-bit colour with a transparent value", rgb, 4, false},
        {"palette with two clear entries", two_clear, 4, false},
        {"palette with one clear entry", one_clear, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = make_png(c.spec);
        RgbaImage expected = png_reference(png);
        bool any_clear = false;
        for (size_t i = 3; i < expected.rgba.size(); i += 4) {
            any_clear = any_clear || expected.rgba[i] == 0;
            if (c.white_for_clear && expected.rgba[i] == 0)
                std::fill_n(expected.rgba.begin() + static_cast<long>(i) - 3, 4, 255);
        }
        EXPECT_TRUE(any_clear);
        int result = 0;
        const auto pages = import_and_read(png, result);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].samples, c.samples);
        expect_same_pixels(expected, pages[0].pixels, true);
    }
}

TEST(PngDecoder, PhysInMetresBecomesWholeDotsPerInch)
{
    struct Case
    {
        uint32_t x_ppm, y_ppm;
        int x_dpi, y_dpi;
    };
    const Case cases[] = {{11811, 11811, 300, 300}, {2835, 3937, 72, 100}, {0, 0, 96, 96}};
    for (const Case& c : cases) {
        PngSpec spec = pattern_png(5, 5, PNG_COLOR_TYPE_RGB, 8);
        spec.x_pixels_per_metre = c.x_ppm;
        spec.y_pixels_per_metre = c.y_ppm;
        const Bytes png = make_png(spec);
        DecodedImage image;
        ASSERT_TRUE(decode_png(png.data(), png.size(), image));
        EXPECT_EQ(image.xres, c.x_dpi);
        EXPECT_EQ(image.yres, c.y_dpi);
    }
}

TEST(PngDecoder, DamagedOrOversizedFilesGiveNoImage)
{
    const Bytes good = make_png(pattern_png(20, 20, PNG_COLOR_TYPE_RGB, 8));
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes bad_crc = good;
    bad_crc[good.size() - 20] ^= 0x55; // inside the image data
    Bytes huge = good;
    huge[16] = 0, huge[17] = 1, huge[18] = 0x11, huge[19] = 0x70; // width 70000 (CRC fixed below)
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), huge.data() + 12, 17));
    huge[29] = static_cast<uint8_t>(crc >> 24), huge[30] = static_cast<uint8_t>(crc >> 16);
    huge[31] = static_cast<uint8_t>(crc >> 8), huge[32] = static_cast<uint8_t>(crc);
    for (const Bytes& data : {truncated, bad_crc, huge, Bytes(good.begin(), good.begin() + 9)}) {
        DecodedImage image;
        EXPECT_FALSE(decode_png(data.data(), data.size(), image));
        EXPECT_TRUE(image.pixels.empty());
    }
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

// The largest single allocation made while a watch is on (through the sanitizer's hooks).
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
// Allocations of at least `g_large_size` bytes made while the watch is on.
std::atomic<size_t> g_large_size{SIZE_MAX};
std::atomic<int> g_large_blocks{0};

#if defined(__SANITIZE_ADDRESS__)
void on_malloc(const volatile void*, size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    if (size >= g_large_size.load(std::memory_order_relaxed))
        ++g_large_blocks;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}
void on_free(const volatile void*) {}

// The hooks once per process: each installation adds another call per allocation.
bool hooks_installed()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return installed != 0;
}
#endif

// A chunk with its length and CRC.
Bytes png_chunk(const char* type, const Bytes& data)
{
    Bytes chunk = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16),
                   uint8_t(data.size() >> 8), uint8_t(data.size())};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
    for (int shift : {24, 16, 8, 0})
        chunk.push_back(static_cast<uint8_t>(crc >> shift));
    return chunk;
}

// A 2 x 1 palette image whose next chunk claims `length` bytes, padded to `size` bytes.
Bytes png_with_claimed_chunk(const char* type, uint32_t length, size_t size)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : {png_chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 3, 0, 0, 0}),
                               png_chunk("PLTE", {0, 0, 0, 255, 255, 255})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    for (int shift : {24, 16, 8, 0})
        png.push_back(static_cast<uint8_t>(length >> shift));
    png.insert(png.end(), type, type + 4);
    const char keyword[] = "Comment";
    png.insert(png.end(), keyword, keyword + sizeof keyword);
    png.resize(size, 'A');
    return png;
}

} // namespace

// A chunk's length field is a claim, not a size: a file of n bytes never makes the decoder
// allocate far beyond n (libpng's chunk limits), whatever its chunks claim.
TEST(PngDecoder, ClaimedChunkLengthsAllocateNothingLarge)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
#else
    ASSERT_TRUE(hooks_installed());
    struct Case
    {
        const char* type;
        uint32_t length;
    };
    // The 271-byte file of the report: iTXt claiming about 1.9 GB; then other kinds and sizes.
    for (const Case& c :
         {Case{"iTXt", 0x71000000}, Case{"zTXt", 0x7FFFFFF0}, Case{"tEXt", 0x10000000},
          Case{"iCCP", 0x40000000}, Case{"sPLT", 0x20000000}, Case{"eXIf", 0x30000000},
          Case{"prVt", 0x71000000}}) {
        SCOPED_TRACE(c.type);
        const Bytes png = png_with_claimed_chunk(c.type, c.length, 271);
        ASSERT_EQ(png.size(), 271u);
        g_largest = 0;
        g_watching = true;
        DecodedImage image;
        const bool decoded = decode_png(png.data(), png.size(), image);
        g_watching = false;
        EXPECT_FALSE(decoded);
        // libpng's own structures and zlib's window; nothing near the claimed length.
        EXPECT_LT(g_largest.load(), size_t{1} << 20);
    }
#endif
}

// A PNG that is not interlaced goes into the page row by row: no allocation comes near the
// size of the image (the library's rows and a decoded copy used to be held together).
TEST(PngDecoder, RowsGoIntoThePageWithoutTheImageHeld)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
#else
    ASSERT_TRUE(hooks_installed());
    PngSpec palette_alpha = pattern_png(1100, 700, PNG_COLOR_TYPE_PALETTE, 8);
    palette_alpha.palette_alpha = {0, 80, 255, 7};
    const struct
    {
        const char* name;
        PngSpec spec;
        size_t image_bytes;
    } cases[] = {
        {"colour with alpha", pattern_png(1100, 700, PNG_COLOR_TYPE_RGB_ALPHA, 8), 1100 * 700 * 4},
        {"gray", pattern_png(1600, 1200, PNG_COLOR_TYPE_GRAY, 8), 1600 * 1200},
        {"palette with alpha", palette_alpha, 1100 * 700 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = make_png(c.spec);
        const TempPath path("png_rows");
        TIFF* output = TIFFOpen(path.path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        g_largest = 0;
        g_watching = true;
        const int result = import_image_data(output, png.data(), png.size());
        g_watching = false;
        TIFFClose(output);
        EXPECT_NE(result, 0);
        EXPECT_LT(g_largest.load(), c.image_bytes / 8);
        TIFF* input = TIFFOpen(path.path.c_str(), "r");
        ASSERT_NE(input, nullptr);
        RgbaImage pixels;
        EXPECT_TRUE(read_page_rgba(input, pixels));
        TIFFClose(input);
        expect_same_pixels(png_reference(png), pixels, true);
    }
#endif
}

// An interlaced image arrives in passes over the whole image: the library's copy of it is
// the one image held, and the page is written from it row by row, the same pixels.
TEST(PngDecoder, InterlacedImageIsHeldOnce)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
#else
    ASSERT_TRUE(hooks_installed());
    const struct
    {
        const char* name;
        int colour;
        size_t image_bytes; // as the library delivers it
    } cases[] = {
        {"gray", PNG_COLOR_TYPE_GRAY, 1200 * 900},
        {"colour with alpha", PNG_COLOR_TYPE_RGB_ALPHA, 1200 * 900 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PngSpec spec = pattern_png(1200, 900, c.colour, 8);
        spec.interlaced = true;
        const Bytes png = make_png(spec);
        const TempPath path("png_interlaced");
        TIFF* output = TIFFOpen(path.path.c_str(), "w");
        ASSERT_NE(output, nullptr);
        g_large_size = c.image_bytes / 2;
        g_large_blocks = 0;
        g_watching = true;
        const int result = import_image_data(output, png.data(), png.size());
        g_watching = false;
        g_large_size = SIZE_MAX;
        TIFFClose(output);
        EXPECT_NE(result, 0);
        EXPECT_EQ(g_large_blocks.load(), 1);
        TIFF* input = TIFFOpen(path.path.c_str(), "r");
        ASSERT_NE(input, nullptr);
        RgbaImage pixels;
        EXPECT_TRUE(read_page_rgba(input, pixels));
        TIFFClose(input);
        expect_same_pixels(png_reference(png), pixels, true);
    }
#endif
}

// Data that end part way through the rows: the rows before stay, the file is reported
// damaged, and the output stays a sound TIFF file.
TEST(PngDecoder, RowsBeforeDamageStayAndTheFileIsReported)
{
    // Larger than the library's read buffer, so that the first rows come before the cut.
    const Bytes png = make_png(pattern_png(300, 200, PNG_COLOR_TYPE_RGB, 8));
    const RgbaImage whole = png_reference(png);
    ASSERT_GT(png.size(), 30000u);
    for (const Bytes& damaged :
         {Bytes(png.begin(), png.begin() + static_cast<long>(png.size() * 2 / 3)),
          Bytes(png.begin(), png.end() - 12 - 1000)}) {
        decode_status_reset();
        int result = 0;
        const auto pages = import_and_read(damaged, result);
        EXPECT_NE(result, 0);
        EXPECT_EQ(decode_status_get(), 5);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_TRUE(pages[0].pixels_read);
        for (uint32_t x = 0; x < 300; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(pages[0].pixels.at(x, 0)[c], whole.at(x, 0)[c]);
    }
}
