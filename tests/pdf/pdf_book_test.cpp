// The PDF book as other readers see it: qpdf's check, poppler's image list, page sizes and
// the decoded images, for every kind of page the merge takes.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "images/decode_status.h"
#include "pdf/pdf_book.h"
#include "support/engine_fixtures.h"
#include "support/image_fixtures.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_page_fixtures.h"
#include "support/tiff_fixtures.h"

using namespace fixtures;

namespace fs = std::filesystem;

namespace {

// Runs `command` through the shell and returns everything it wrote to standard output. When
// `status` is given, it receives the exit code, or -1 when the command did not exit normally. If
// popen fails, the result is empty and `status` keeps whatever value the caller set.
std::string run(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got = 0;
    // fread returns 0 once the command closes its output, so chunks of up to 4096 bytes are
    // appended until then; binary output, NUL bytes included, survives in the string.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // pclose waits for the command and returns its wait status, which the WIFEXITED and
    // WEXITSTATUS macros take apart.
    const int result = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// Wraps the path in single quotes so the shell takes blanks and its special characters in the path
// literally.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// One row of pdfimages -list, holding only the columns the tests check.
struct ListedImage
{
    int page = 0;
    std::string type; // image, smask
    uint32_t width = 0;
    uint32_t height = 0;
    std::string colour;
    int bits = 0;
    std::string encoding;
    // The PDF object number of the image, the key for reading its dictionary and stream with qpdf.
    int object = 0;
};

// Parses each row after the header into a ListedImage, reading eleven columns in order: page,
// image number, type, width, height, colour, components, bits, encoding, interpolation and object.
// The number, components and interpolation columns are read only to move past them.
std::vector<ListedImage> list_images(const fs::path& pdf)
{
    std::istringstream lines(run("pdfimages -list " + quoted(pdf) + " 2>&1"));
    std::vector<ListedImage> images;
    std::string line;
    int row = 0;
    while (std::getline(lines, line)) {
        // The first two lines are the column titles and the rule of dashes under them.
        if (row++ < 2)
            continue;
        std::istringstream fields(line);
        ListedImage image;
        int number = 0;
        int components = 0;
        std::string interpolate;
        fields >> image.page >> number >> image.type >> image.width >> image.height >>
            image.colour >> components >> image.bits >> image.encoding >> interpolate >>
            image.object;
        // The stream stays good only if all eleven fields were read, so a line of message text
        // (stderr is merged in) fails at its first number and is dropped.
        if (fields)
            images.push_back(image);
    }
    return images;
}

// "W x H" of every page in points, as pdfinfo prints them.
std::vector<std::string> page_sizes(const fs::path& pdf)
{
    // Given a page range, pdfinfo prints one "Page N size:" line per page; the large last page
    // covers any book these tests build.
    std::istringstream lines(run("pdfinfo -f 1 -l 100000 " + quoted(pdf) + " 2>&1"));
    std::vector<std::string> sizes;
    std::string line;
    while (std::getline(lines, line)) {
        // For "Page    1 size: 48 x 9.6 pts", at + 6 is the blank after the colon. The blanks from
        // there on are skipped and everything from " pts" on is cut, leaving "48 x 9.6".
        const size_t at = line.find(" size: ");
        if (line.rfind("Page", 0) == 0 && at != std::string::npos) {
            std::string size = line.substr(line.find_first_not_of(' ', at + 6));
            size = size.substr(0, size.find(" pts"));
            sizes.push_back(size);
        }
    }
    return sizes;
}

// Page `page`'s images written by pdfimages in `format` ("png", "j", "all"); the files in order.
std::vector<fs::path> extract(const fs::path& pdf, int page, const std::string& format,
                              const fs::path& folder)
{
    // Every file in the folder is returned, so each call needs a fresh folder; images left by an
    // earlier extraction would otherwise be counted too.
    fs::create_directories(folder);
    // The exit status is not checked: a failed run shows up as a missing or short file list.
    run("pdfimages -" + format + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
        " " + quoted(pdf) + " " + quoted(folder / "img"));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    // pdfimages numbers its files img-000, img-001 and so on, so sorting by name gives them in the
    // order the page's images were written, the main image before its soft mask.
    std::sort(files.begin(), files.end());
    return files;
}

// Decodes the PNG with the fixtures' reference reader, the same way for every case.
fixtures::RgbaImage png_pixels(const fs::path& path)
{
    return fixtures::png_reference(fixtures::read_file(path));
}

// What libtiff shows of the first page: raw samples for strip pages (alpha not multiplied
// in), libtiff's RGBA reader for the others.
fixtures::RgbaImage tiff_pixels(const fs::path& path)
{
    fixtures::RgbaImage image;
    // Opened for reading at its first directory, so a multi-page source is judged by its first
    // page alone.
    fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
    if (!tiff)
        return image;
    // Contiguous is the TIFF default; it is set here too so the variable holds a defined value
    // even if the tag is not read.
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    // Tiled and planar pages, and strip pages that read_page_rgba rejects, fall through to
    // libtiff's RGBA reader.
    if (!TIFFIsTiled(tiff.get()) && planar == PLANARCONFIG_CONTIG &&
        fixtures::read_page_rgba(tiff.get(), image))
        return image;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // Widening to size_t before multiplying keeps the pixel count from wrapping in 32 bits.
    std::vector<uint32_t> raster(size_t{width} * height);
    // ORIENTATION_TOPLEFT puts row 0 at the top, and the last argument 0 lets the read go on past
    // errors. On failure the image stays empty, which the caller's ASSERT_FALSE turns into a
    // failed test.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                   0))
        return image;
    image = fixtures::RgbaImage{width, height, {}};
    // Each raster word packs one pixel; the TIFFGetR, G, B and A macros unpack it into the R, G,
    // B, A byte order RgbaImage keeps.
    for (const uint32_t pixel : raster)
        image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(TIFFGetR(pixel)),
                                             static_cast<uint8_t>(TIFFGetG(pixel)),
                                             static_cast<uint8_t>(TIFFGetB(pixel)),
                                             static_cast<uint8_t>(TIFFGetA(pixel))});
    return image;
}

// Expands row-ordered RGB pixels to RGBA with full alpha, the form in which a source without
// transparency is compared. `pixels` should hold width × height entries.
fixtures::RgbaImage rgb_pixels(uint32_t width, uint32_t height,
                               const std::vector<fixtures::Rgb>& pixels)
{
    fixtures::RgbaImage image{width, height, {}};
    for (const fixtures::Rgb& p : pixels)
        image.rgba.insert(image.rgba.end(), {p.r, p.g, p.b, 255});
    return image;
}

// The alpha of `image` as an opaque gray picture (how pdfimages writes a soft mask).
fixtures::RgbaImage alpha_as_gray(const fixtures::RgbaImage& image)
{
    fixtures::RgbaImage gray{image.width, image.height, {}};
    // Copies byte 3 of each 4-byte pixel into R, G and B; the i + 3 bound stops before a trailing
    // partial pixel.
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        gray.rgba.insert(gray.rgba.end(),
                         {image.rgba[i + 3], image.rgba[i + 3], image.rgba[i + 3], 255});
    return gray;
}

// The main image pdfimages writes carries no alpha, because the alpha goes to the soft mask. The
// expected picture is therefore made fully opaque before comparing.
fixtures::RgbaImage opaque(fixtures::RgbaImage image)
{
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return image;
}

// Copies `page`, lets `change` edit the copy and returns it, so a table entry can name a variant
// of a fixture page in one expression.
fixtures::PageSpec with(fixtures::PageSpec page,
                        const std::function<void(fixtures::PageSpec&)>& change)
{
    change(page);
    return page;
}

// How the test checks a page's pixels.
enum class Check {
    Pixels,       // pdfimages -png equals what libtiff (or the source's pixels) show
    JpegBytes,    // the DCT stream is the source file byte for byte
    Coefficients, // the DCT stream holds the TIFF page's coefficients
    Samples,      // the decoded stream holds the source's 16-bit samples
    Listed,       // listed with the right encoding only (colour models poppler converts)
};

// One row of the parameterised test: how to make the source, what pdfimages and pdfinfo should
// print for it, and how its pixels are checked.
struct PageCase
{
    const char* name;
    const char* file_name;
    // Writes the source file at the given path and reports whether that succeeded.
    std::function<bool(const fs::path&)> make;
    const char* encoding; // pdfimages -list
    const char* size;     // pdfinfo, in points
    Check check;
    // The source page as a reader shows it (for Check::Pixels on non-TIFF sources).
    std::function<fixtures::RgbaImage()> expected;
    // How many pages the source should give. Each page is expected to hold one image and to have
    // the same size.
    int pages = 1;
};

// Sets both resolutions. Page points are pixels × 72 / dpi, so the 200 × 40 bilevel page at 300
// dpi gives 48 × 9.6, and the 64 × 48 RGB page at 144 dpi gives 32 × 24.
fixtures::PageSpec at_dpi(fixtures::PageSpec page, float dpi)
{
    page.x_resolution = dpi;
    page.y_resolution = dpi;
    return page;
}

// A 40 × 24 gray JPEG whose JFIF density is 144 dots per inch (unit 1). It is listed as 20 × 12
// points, because 40 × 72 / 144 = 20 and 24 × 72 / 144 = 12.
std::vector<uint8_t> gray_jpeg()
{
    JpegSpec fixture;
    fixture.colour = JpegCoding::Gray;
    fixture.width = 40;
    fixture.height = 24;
    fixture.density_unit = 1;
    fixture.x_density = 144;
    fixture.y_density = 144;
    return make_jpeg(fixture);
}

// A JPEG of the fixture's default size in `colour` coding, baseline or progressive; the cases
// using it expect a 24 × 16 point page.
std::vector<uint8_t> jpeg_of(JpegCoding colour, bool progressive)
{
    JpegSpec fixture;
    fixture.colour = colour;
    fixture.progressive = progressive;
    return make_jpeg(fixture);
}

// Two full-canvas 15 × 6 frames with the same indices and the global palette. The book gives each
// frame a page, so the case expects two pages of 11.25 × 4.5 points and compares page 1 with the
// first composed frame.
fixtures::GifSpec two_frame_gif()
{
    fixtures::GifSpec gif;
    const fixtures::IndexedImage image = fixtures::pattern_indexed(15, 6, 4, false);
    gif.width = 15;
    gif.height = 6;
    gif.global_table = image.palette;
    gif.frames.push_back({0, 0, 15, 6, image.indices, {}, false, 0, -1, 0, {}, false});
    gif.frames.push_back({0, 0, 15, 6, image.indices, {}, false, 0, -1, 0, {}, false});
    return gif;
}

// A 20 × 10 RGBA PNG with 16-bit samples. source_samples calls this again to rebuild the expected
// samples, so the same arguments must give the same rows.
fixtures::PngSpec rgba_png_16()
{
    return fixtures::pattern_png(20, 10, PNG_COLOR_TYPE_RGB_ALPHA, 16);
}

// The 16-bit samples of a source, big-endian as PDF holds them: colour, and alpha apart.
struct Samples
{
    std::vector<uint8_t> colour;
    std::vector<uint8_t> alpha;
};

// Returns the expected PDF streams of a 16-bit source: the colour samples, and for the PNG also
// the alpha samples. Both are empty when the TIFF cannot be opened.
Samples source_samples(const fs::path& path)
{
    Samples samples;
    const std::vector<uint8_t> head = fixtures::read_file(path);
    // A PNG signature has 'P' as its second byte, which a TIFF's "II" or "MM" header never has.
    // The PNG's samples are then rebuilt from rgba_png_16 rather than read from the file.
    if (head.size() > 4 && head[1] == 'P') {
        // PNG rows are big-endian already: RGBA, 2 bytes a sample.
        for (const auto& row : rgba_png_16().rows)
            for (size_t i = 0; i + 8 <= row.size(); i += 8) {
                samples.colour.insert(samples.colour.end(), row.begin() + static_cast<long>(i),
                                      row.begin() + static_cast<long>(i + 6));
                samples.alpha.insert(samples.alpha.end(), row.begin() + static_cast<long>(i + 6),
                                     row.begin() + static_cast<long>(i + 8));
            }
        return samples;
    }
    fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
    if (!tiff)
        return samples;
    uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // One scanline buffer serves the whole contiguous page. A read error ends with empty samples,
    // which the test's ASSERT_FALSE reports.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tiff.get())));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0)
            return {};
        // libtiff returns samples in host byte order, so each is copied into a uint16_t and
        // written high byte first. The expected stream is therefore big-endian whatever order the
        // file used, the "wb" case included.
        for (size_t i = 0; i + 1 < line.size(); i += 2) {
            uint16_t value = 0;
            std::memcpy(&value, &line[i], 2);
            samples.colour.push_back(static_cast<uint8_t>(value >> 8));
            samples.colour.push_back(static_cast<uint8_t>(value & 0xFF));
        }
    }
    return samples;
}

// qpdf prints the object's stream data with its filters undone; the caller compares it byte for
// byte with the expected samples.
std::vector<uint8_t> decoded_stream(const fs::path& pdf, int object)
{
    const std::string data = run("qpdf --show-object=" + std::to_string(object) +
                                 " --filtered-stream-data " + quoted(pdf));
    return std::vector<uint8_t>(data.begin(), data.end());
}

// pdfimages lists a soft mask under its image's number: the mask is found in the image's
// dictionary.
int soft_mask_object(const fs::path& pdf, int image)
{
    const std::string dictionary =
        run("qpdf --show-object=" + std::to_string(image) + " " + quoted(pdf));
    // The value after "/SMask " (7 characters) is a reference "N 0 R"; atoi reads N and stops at
    // the blank. The result is 0 when the dictionary has no soft mask.
    const size_t at = dictionary.find("/SMask ");
    return at == std::string::npos ? 0 : std::atoi(dictionary.c_str() + at + 7);
}

// Builds the case table once, on the first call, and hands the same vector to the test
// instantiation and to the seed writer.
const std::vector<PageCase>& page_cases()
{
    using fixtures::PageSpec;
    // Turns a page spec into a `make` that writes a one-page TIFF. The spec and the open mode are
    // captured by value, and "wb" asks libtiff for a big-endian file.
    auto tiff = [](PageSpec page, const char* mode = "w") {
        return
            [page, mode](const fs::path& path) { return fixtures::write_tiff(path, {page}, mode); };
    };
    // Turns a byte maker into a `make` that writes its bytes as they are, for sources the TIFF
    // writer does not produce.
    auto bytes = [](std::function<std::vector<uint8_t>()> make) {
        return [make](const fs::path& path) { return fixtures::write_file(path, make()); };
    };
    static const std::vector<PageCase> cases = {
        {"g4_one_strip",
         "a.tif",
         tiff(at_dpi(with(fixtures::bilevel_page(COMPRESSION_CCITTFAX4),
                          [](PageSpec& p) { p.rows_per_strip = p.height; }),
                     300)),
         "ccitt",
         "48 x 9.6",
         Check::Pixels,
         {}},
        {"g4_strips",
         "a.tif",
         tiff(fixtures::bilevel_page(COMPRESSION_CCITTFAX4)),
         "ccitt",
         "200 x 40",
         Check::Pixels,
         {}},
        {"g4_min_is_black",
         "a.tif",
         tiff(with(fixtures::bilevel_page(COMPRESSION_CCITTFAX4),
                   [](PageSpec& p) {
                       // Min-is-black bilevel, with one strip covering the whole page.
                       p.photometric = PHOTOMETRIC_MINISBLACK;
                       p.rows_per_strip = p.height;
                   })),
         "ccitt",
         "200 x 40",
         Check::Pixels,
         {}},
        {"g3",
         "a.tif",
         tiff(fixtures::bilevel_page(COMPRESSION_CCITTFAX3)),
         "ccitt",
         "200 x 40",
         Check::Pixels,
         {}},
        {"bilevel_uncompressed",
         "a.tif",
         tiff(fixtures::bilevel_page(COMPRESSION_NONE)),
         "image",
         "200 x 40",
         Check::Pixels,
         {}},
        {"lzw_predictor_one_strip",
         "a.tif",
         tiff(with(fixtures::gray_page(COMPRESSION_LZW),
                   [](PageSpec& p) { p.rows_per_strip = p.height; })),
         "lzw",
         "64 x 48",
         Check::Pixels,
         {}},
        {"lzw_strips",
         "a.tif",
         tiff(fixtures::rgb_page(COMPRESSION_LZW)),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"deflate_predictor_one_strip",
         "a.tif",
         tiff(with(fixtures::rgb_page(COMPRESSION_ADOBE_DEFLATE),
                   [](PageSpec& p) { p.rows_per_strip = p.height; })),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"packbits_strips",
         "a.tif",
         tiff(fixtures::gray_page(COMPRESSION_PACKBITS)),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"uncompressed_rgb",
         "a.tif",
         tiff(at_dpi(fixtures::rgb_page(COMPRESSION_NONE), 144)),
         "image",
         "32 x 24",
         Check::Pixels,
         {}},
        {"min_is_white_gray",
         "a.tif",
         tiff(with(fixtures::gray_page(COMPRESSION_NONE),
                   [](PageSpec& p) { p.photometric = PHOTOMETRIC_MINISWHITE; })),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"palette", "a.tif", tiff(fixtures::palette_page()), "image", "64 x 48", Check::Pixels, {}},
        {"palette_4_bit",
         "a.tif",
         tiff(with(fixtures::palette_page(), [](PageSpec& p) { p.bits_per_sample = 4; })),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"gray_16_bit",
         "a.tif",
         tiff(with(fixtures::gray_page(COMPRESSION_NONE),
                   [](PageSpec& p) { p.bits_per_sample = 16; })),
         "image",
         "64 x 48",
         Check::Samples,
         {}},
        {"rgb_16_bit_big_endian",
         "a.tif",
         tiff(with(fixtures::rgb_page(COMPRESSION_NONE),
                   [](PageSpec& p) { p.bits_per_sample = 16; }),
              "wb"),
         "image",
         "64 x 48",
         Check::Samples,
         {}},
        {"rgba",
         "a.tif",
         tiff(with(fixtures::rgb_page(COMPRESSION_LZW),
                   [](PageSpec& p) {
                       // An RGB page with a fourth, unassociated alpha sample. The PDF should then
                       // hold a soft mask, which is checked against the alpha libtiff reads.
                       p.samples_per_pixel = 4;
                       p.extra_samples = {EXTRASAMPLE_UNASSALPHA};
                   })),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"cmyk",
         "a.tif",
         tiff(with(fixtures::gray_page(COMPRESSION_NONE),
                   [](PageSpec& p) {
                       p.photometric = PHOTOMETRIC_SEPARATED;
                       p.samples_per_pixel = 4;
                   })),
         "image",
         "64 x 48",
         Check::Listed,
         {}},
        {"tiled_rgb",
         "a.tif",
         tiff(fixtures::tiled_page(fixtures::rgb_page(COMPRESSION_ADOBE_DEFLATE), 16, 16)),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"planar_rgb",
         "a.tif",
         tiff(with(fixtures::rgb_page(COMPRESSION_NONE),
                   [](PageSpec& p) { p.planar = PLANARCONFIG_SEPARATE; })),
         "image",
         "64 x 48",
         Check::Pixels,
         {}},
        {"jpeg_ycbcr_page",
         "a.tif",
         tiff(fixtures::jpeg_ycbcr_page(true)),
         "jpeg",
         "64 x 48",
         Check::Coefficients,
         {}},
        {"old_style_jpeg_page",
         "a.tif",
         bytes([] {
             // The page is assembled byte by byte through build_raw_tiff. It wraps a 48 × 32 JPEG
             // of quality 85 as an old-style JPEG page, which the table expects as a 48 × 32 point
             // page.
             return fixtures::build_raw_tiff(
                 {fixtures::old_style_jpeg_page(fixtures::make_jpeg([] {
                                                    fixtures::JpegSpec spec;
                                                    spec.width = 48;
                                                    spec.height = 32;
                                                    spec.quality = 85;
                                                    return fixtures::with_test_pixels(spec);
                                                }()),
                                                48, 32)});
         }),
         "jpeg",
         "48 x 32",
         Check::Coefficients,
         {}},
        {"jpeg_gray_file", "a.jpg", bytes(gray_jpeg), "jpeg", "20 x 12", Check::JpegBytes, {}},
        {"jpeg_ycbcr_file",
         "a.jpg",
         bytes([] { return jpeg_of(JpegCoding::YCbCr, false); }),
         "jpeg",
         "24 x 16",
         Check::JpegBytes,
         {}},
        {"jpeg_cmyk_file",
         "a.jpg",
         bytes([] { return jpeg_of(JpegCoding::AdobeInvertedCmyk, false); }),
         "jpeg",
         "24 x 16",
         Check::JpegBytes,
         {}},
        {"jpeg_progressive_file",
         "a.jpg",
         bytes([] { return jpeg_of(JpegCoding::YCbCr, true); }),
         "jpeg",
         "24 x 16",
         Check::JpegBytes,
         {}},
        {"png", "a.png",
         bytes([] { return fixtures::make_png(30, 20, fixtures::pattern_pixels(30, 20, 3)); }),
         "image", "22.5 x 15", Check::Pixels,
         [] { return rgb_pixels(30, 20, fixtures::pattern_pixels(30, 20, 3)); }},
        {"bmp", "a.bmp",
         bytes([] { return fixtures::make_bmp(30, 20, fixtures::pattern_pixels(30, 20, 4)); }),
         "image", "30 x 20", Check::Pixels,
         [] { return rgb_pixels(30, 20, fixtures::pattern_pixels(30, 20, 4)); }},
        {"gif_frames", "a.gif", bytes([] { return fixtures::make_gif(two_frame_gif()); }), "image",
         "11.25 x 4.5", Check::Pixels, [] { return fixtures::compose_gif(two_frame_gif())[0]; }, 2},
        {"png_16_bit_alpha",
         "a.png",
         bytes([] { return fixtures::make_png(rgba_png_16()); }),
         "image",
         "15 x 7.5",
         Check::Samples,
         {}},
    };
    return cases;
}

// An empty fixture: each test instance gets one PageCase from page_cases through GetParam.
class PdfPageKinds : public ::testing::TestWithParam<PageCase>
{
};

TEST_P(PdfPageKinds, ReadersSeeTheSourcePage)
{
    const PageCase& page = GetParam();
    // Each instance works in its own scratch folder, so sources, books and extracted files never
    // mix between cases.
    fixtures::ScratchFolder scratch;
    const fs::path source = scratch.file(page.file_name);
    ASSERT_TRUE(page.make(source));
    const fs::path pdf = scratch.file("book.pdf");

    PdfBook book;
    ASSERT_TRUE(book.open(pdf.wstring()));
    // The decode status is cleared before the add, so the check after it sees only what this
    // source left.
    decode_status_reset();
    ASSERT_EQ(book.add_file(source.wstring()), 1);
    EXPECT_NE(decode_status_get(), 5);
    ASSERT_TRUE(book.finish());

    int status = -1;
    // stderr is merged in so that qpdf's complaints appear in the assertion message.
    const std::string check = run("qpdf --check " + quoted(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;

    std::vector<ListedImage> images = list_images(pdf);
    // A multi-page source must give one image per page, the last of them on page `pages`. Only the
    // first page's image is kept for the checks below.
    if (page.pages > 1) {
        ASSERT_EQ(images.size(), static_cast<size_t>(page.pages));
        EXPECT_EQ(images.back().page, page.pages);
        images.resize(1);
    }
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images[0].type, "image");
    // The table's "lzw" is compared as "image", the encoding the listing is expected to show for
    // those pages.
    EXPECT_EQ(images[0].encoding,
              std::string(page.encoding == std::string("lzw") ? "image" : page.encoding));
    // Every page of the source should come out at the same size, as pdfinfo prints it.
    EXPECT_EQ(page_sizes(pdf),
              std::vector<std::string>(static_cast<size_t>(page.pages), page.size));

    const std::vector<uint8_t> source_bytes = fixtures::read_file(source);
    switch (page.check) {
    case Check::JpegBytes: {
        // With -j, pdfimages writes a DCT image as its stream bytes. One file equal to the source
        // therefore shows that the JPEG went in unchanged and without a soft mask.
        const auto files = extract(pdf, 1, "j", scratch.file("out"));
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fixtures::read_file(files[0]), source_bytes);
        break;
    }
    case Check::Coefficients: {
        const auto files = extract(pdf, 1, "j", scratch.file("out"));
        ASSERT_EQ(files.size(), 1u);
        // Coefficients rather than bytes are compared. The PDF stream may be rebuilt from the TIFF
        // page's tables and data and still pass, as long as no coefficient changed.
        fixtures::TiffHandle tiff = fixtures::open_tiff(source, "r");
        ASSERT_TRUE(tiff);
        // An old-style page's complete stream is where JPEGInterchangeFormat points.
        uint16_t compression = 0;
        TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &compression);
        uint64_t interchange = 0;
        uint64_t interchange_length = 0;
        std::optional<fixtures::JpegComponentRows> expected;
        // The slice is taken only when its offset and length fit inside the source. Otherwise, and
        // for new-style JPEG pages, the fixture reads the page's coefficients through libtiff.
        if (compression == COMPRESSION_OJPEG &&
            TIFFGetField(tiff.get(), TIFFTAG_JPEGIFOFFSET, &interchange) &&
            TIFFGetField(tiff.get(), TIFFTAG_JPEGIFBYTECOUNT, &interchange_length) &&
            interchange + interchange_length <= source_bytes.size())
            expected = fixtures::read_jpeg_coefficients(std::vector<uint8_t>(
                source_bytes.begin() + static_cast<long>(interchange),
                source_bytes.begin() + static_cast<long>(interchange + interchange_length)));
        else
            expected = fixtures::tiff_page_jpeg_coefficients(tiff.get());
        const auto actual = fixtures::read_jpeg_coefficients(fixtures::read_file(files[0]));
        ASSERT_TRUE(actual.has_value());
        ASSERT_TRUE(expected.has_value());
        EXPECT_TRUE(*expected == *actual);
        break;
    }
    case Check::Pixels: {
        // Non-TIFF cases supply their own expected picture; TIFF cases use libtiff's reading of
        // the source.
        const fixtures::RgbaImage expected = page.expected ? page.expected() : tiff_pixels(source);
        ASSERT_FALSE(expected.rgba.empty());
        const auto files = extract(pdf, 1, "png", scratch.file("out"));
        // pdfimages -png writes one file per listed image, so this also checks that the listing
        // and the extraction agree.
        ASSERT_EQ(files.size(), images.size());
        fixtures::expect_same_pixels(opaque(expected), png_pixels(files[0]));
        // A second image is the soft mask, which pdfimages writes as gray, and it is compared with
        // the source's alpha.
        if (images.size() > 1) {
            EXPECT_EQ(images[1].type, "smask");
            fixtures::expect_same_pixels(alpha_as_gray(expected), png_pixels(files[1]));
        }
        break;
    }
    case Check::Samples: {
        const Samples expected = source_samples(source);
        ASSERT_FALSE(expected.colour.empty());
        EXPECT_EQ(images[0].bits, 16);
        // The image's stream, with its filters undone, must equal the source's colour samples,
        // high byte first.
        EXPECT_TRUE(decoded_stream(pdf, images[0].object) == expected.colour);
        // A source with alpha must give a second image, its soft mask, whose stream holds the
        // alpha samples; a source without alpha must give exactly one image.
        ASSERT_EQ(images.size(), expected.alpha.empty() ? 1u : 2u);
        if (!expected.alpha.empty()) {
            EXPECT_EQ(images[1].type, "smask");
            EXPECT_TRUE(decoded_stream(pdf, soft_mask_object(pdf, images[0].object)) ==
                        expected.alpha);
        }
        break;
    }
    // These cases stop after the listing and page size checks above.
    case Check::Listed:
        break;
    }
}

// The case name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, PdfPageKinds, ::testing::ValuesIn(page_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Seeds of the PDF page harness: a small page of each kind the writer takes apart.
TEST(FuzzSeeds, WrittenWhenAsked)
{
    // Without the variable the test is skipped, so ordinary runs write nothing.
    const char* root = std::getenv("PLICORA_FUZZ_SEED_DIR");
    if (root == nullptr)
        GTEST_SKIP() << "PLICORA_FUZZ_SEED_DIR not set";
    const fs::path folder = fs::path(root) / "pdf_page";
    fs::create_directories(folder);
    // Only the TIFF sources are written, each as <case name>.tif in the pdf_page folder.
    for (const PageCase& page : page_cases()) {
        if (std::string(page.file_name) != "a.tif")
            continue;
        ASSERT_TRUE(page.make(folder / (std::string(page.name) + ".tif")));
    }
}

} // namespace
