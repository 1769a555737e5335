/*
 * Builds JPEGs from four flat colour blocks with a fixture encoder and imports them through
 * import_and_read after clearing the decode status. Gray input becomes 1-sample pages; YCbCr and
 * both CMYK forms become 24-bit RGB pages under LZW. Other tests check that JFIF density converts
 * to whole dots per inch, that a corrupt-data warning leaves status 2 and a fatal error status 5
 * while the page is still produced, and that a truncated or frameless stream gives nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/jpeg_decoder.h"
#include "support/image_fixtures.h"

using namespace fixtures;

namespace {

// Flat colour blocks survive JPEG compression within a few levels.
JpegSpec blocks(JpegCoding colour, std::vector<std::vector<uint8_t>> colours)
{
    JpegSpec spec;
    spec.width = 32;
    spec.height = 16;
    spec.colour = colour;
    spec.quality = 95;
    // As libjpeg writes CMYK by default: without JFIF.
    spec.jfif = jpeg_components(colour) != 4;
    for (uint32_t y = 0; y < spec.height; ++y)
        for (uint32_t x = 0; x < spec.width; ++x) {
            // A 32 x 16 image split into four 16 x 8 blocks: block = x / 16 + 2 * (y / 8), so x =
            // 20, y = 10 falls in block 3, the bottom right.
            const auto& colour = colours[(x / 16) + 2 * (y / 8)];
            spec.samples.insert(spec.samples.end(), colour.begin(), colour.end());
        }
    return spec;
}

void expect_block_colours(const RgbaImage& pixels, const std::vector<std::vector<uint8_t>>& rgb)
{
    for (int block = 0; block < 4; ++block) {
        // Samples the centre of each block, away from the edges where compression blurs
        // neighbouring colours.
        const uint8_t* p = pixels.at(static_cast<uint32_t>(8 + 16 * (block % 2)),
                                     static_cast<uint32_t>(4 + 8 * (block / 2)));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], rgb[block][c], 4) << "block " << block << " sample " << c;
    }
}

std::vector<PageInfo> import_jpeg(const Bytes& jpeg, int& result)
{
    // The status keeps its first non-zero value, so it is cleared here to keep results from
    // earlier tests out.
    decode_status_reset();
    return import_and_read(jpeg, result);
}

} // namespace

TEST(JpegDecoder, GrayColourAndCmykBecomeGrayOr24BitPages)
{
    const std::vector<std::vector<uint8_t>> rgb = {
        {200, 30, 30}, {20, 180, 60}, {250, 250, 250}, {10, 20, 200}};
    struct Case
    {
        const char* name;
        JpegSpec spec;
        uint16_t samples, photometric;
        std::vector<std::vector<uint8_t>> expected;
    };
    // Plain CMYK holds ink amounts; Adobe files hold them inverted (255 = no ink).
    std::vector<std::vector<uint8_t>> cmyk, adobe;
    for (const auto& c : rgb) {
        // Plain CMYK of an RGB colour is 255 minus each channel with no black; the Adobe form
        // stores the RGB values directly with K at 255.
        cmyk.push_back({static_cast<uint8_t>(255 - c[0]), static_cast<uint8_t>(255 - c[1]),
                        static_cast<uint8_t>(255 - c[2]), 0});
        adobe.push_back({c[0], c[1], c[2], 255});
    }
    const JpegSpec plain_cmyk = blocks(JpegCoding::Cmyk, cmyk);
    const Case cases[] = {
        {"gray",
         blocks(JpegCoding::Gray, {{0}, {90}, {180}, {255}}),
         1,
         1,
         {{0, 0, 0}, {90, 90, 90}, {180, 180, 180}, {255, 255, 255}}},
        {"colour", blocks(JpegCoding::YCbCr, rgb), 3, 2, rgb},
        {"inverted Adobe CMYK", blocks(JpegCoding::AdobeInvertedCmyk, adobe), 3, 2, rgb},
        {"plain CMYK", plain_cmyk, 3, 2, rgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        const auto pages = import_jpeg(make_jpeg(c.spec), result);
        EXPECT_NE(result, 0);
        // A clean file leaves the status at 0.
        EXPECT_EQ(decode_status_get(), 0);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].samples, c.samples);
        EXPECT_EQ(pages[0].bits, 8);
        EXPECT_EQ(pages[0].photometric, c.photometric);
        EXPECT_EQ(pages[0].compression, 5);
        ASSERT_TRUE(pages[0].pixels_read);
        expect_block_colours(pages[0].pixels, c.expected);
    }
}

TEST(JpegDecoder, JfifDensityBecomesWholeDotsPerInch)
{
    struct Case
    {
        int unit, x, y, x_dpi, y_dpi;
    };
    // Unit 1 is dots per inch and is taken as given; unit 2 is dots per cm, so 118 * 2.54 = 299.72
    // rounds to 300; unit 0 gives no resolution and falls back to 96.
    const Case cases[] = {{1, 300, 200, 300, 200}, {2, 118, 118, 300, 300}, {0, 1, 1, 96, 96}};
    for (const Case& c : cases) {
        JpegSpec spec = blocks(JpegCoding::YCbCr, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
        spec.density_unit = c.unit, spec.x_density = c.x, spec.y_density = c.y;
        const Bytes jpeg = make_jpeg(spec);
        DecodedImage image;
        ASSERT_TRUE(decode_jpeg(jpeg.data(), jpeg.size(), image));
        EXPECT_EQ(image.xres, c.x_dpi);
        EXPECT_EQ(image.yres, c.y_dpi);
    }
}

TEST(JpegDecoder, CorruptWarningSetsTwoAndFatalErrorSetsFiveKeepingTheImage)
{
    const Bytes good =
        make_jpeg(blocks(JpegCoding::YCbCr, {{9, 9, 9}, {90, 9, 9}, {9, 90, 9}, {9, 9, 90}}));
    // Stray bytes before the second marker: "Corrupt JPEG data: 3 extraneous bytes ...".
    Bytes warned = good;
    // Inserted right after the start-of-image marker, so these three bytes sit before the next
    // marker.
    warned.insert(warned.begin() + 2, {0x12, 0x34, 0x56});
    // A second scan header after a single-scan image stops the decoder when it finishes.
    Bytes fatal(good.begin(), good.end() - 2);
    for (size_t i = 2; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) {
            // The length field counts itself but not the two marker bytes, so the copy spans 2 +
            // length bytes.
            const size_t length = (good[i + 2] << 8) | good[i + 3];
            fatal.insert(fatal.end(), good.begin() + static_cast<long>(i),
                         good.begin() + static_cast<long>(i + 2 + length));
            break;
        }
    // Two bytes of scan data and then the end-of-image marker close the stream.
    fatal.insert(fatal.end(), {0x00, 0x00, 0xFF, 0xD9});
    struct Case
    {
        const char* name;
        Bytes data;
        int status;
    };
    for (const Case& c : {Case{"warning", warned, 2}, Case{"fatal", fatal, 5}}) {
        int result = 0;
        const auto pages = import_jpeg(c.data, result);
        EXPECT_NE(result, 0) << c.name;
        EXPECT_EQ(decode_status_get(), c.status) << c.name;
        // Even after the fatal error one page is still written, holding what had been decoded.
        EXPECT_EQ(pages.size(), 1u) << c.name;
    }
}

TEST(JpegDecoder, NineBytesOrNoFrameGiveNothing)
{
    const Bytes good = make_jpeg(blocks(JpegCoding::Gray, {{0}, {1}, {2}, {3}}));
    // Nine bytes end inside the headers, and start-of-image followed directly by end-of-image
    // holds no frame.
    for (const Bytes& data :
         {Bytes(good.begin(), good.begin() + 9), Bytes{0xFF, 0xD8, 0xFF, 0xD9}}) {
        decode_status_reset();
        DecodedImage image;
        EXPECT_FALSE(decode_jpeg(data.data(), data.size(), image));
        int result = -1;
        import_and_read(data, result);
        EXPECT_EQ(result, 0);
    }
}
