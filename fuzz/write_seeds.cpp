// Writes the seed corpora of the fuzz harnesses that are made rather than written by hand:
//   write_fuzz_seeds FOLDER        (normally fuzz/corpus; `make fuzz-seeds`)
// Each seed goes to FOLDER/<harness>/<name>, replacing a file of that name.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "support/dump_fixtures.h"
#include "support/image_fixtures.h"
#include "support/jpeg_fixtures.h"
#include "support/jpeg_page_fixtures.h"
#include "support/tiff_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Folds the outcome of every write into one flag instead of stopping at the first failure, so main
// can try every seed group and then report once.
class SeedWriter
{
  public:
    explicit SeedWriter(fs::path root) : m_root(std::move(root)) {}

    // Creates FOLDER/<harness> and any missing parents on every call and records a failure. The
    // path is returned even when creation failed.
    fs::path folder(const std::string& harness)
    {
        std::error_code error;
        fs::create_directories(m_root / harness, error);
        check(!error);
        return m_root / harness;
    }
    // Opens with trunc, so a seed replaces an existing file of that name. An empty byte vector
    // counts as a failure, so a fixture that produced nothing shows up in the exit status.
    void save(const std::string& harness, const std::string& name, const Bytes& bytes)
    {
        std::ofstream out(folder(harness) / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        check(static_cast<bool>(out) && !bytes.empty());
    }
    // Latches m_ok to false on the first false and never sets it back. It returns its argument, so
    // callers can branch on the same check, as the TIFF writer below does.
    bool check(bool ok)
    {
        m_ok = m_ok && ok;
        return ok;
    }
    bool ok() const { return m_ok; }

  private:
    fs::path m_root;
    bool m_ok = true;
};

// Decoder inputs: BMP, GIF, PNG and JPEG files of every layout the decoders know.
void write_image_seeds(SeedWriter& out)
{
    // BMP seeds go to bmp_decoder and image_import, GIF seeds to gif_decoder and image_import, and
    // the PNG and JPEG seeds in other only to image_import.
    std::vector<std::pair<std::string, Bytes>> bmp, gif, other;
    // These two indexed patterns differ only in their third argument: small feeds the 4-bit
    // layouts and small256 the 8-bit ones.
    const IndexedImage small = pattern_indexed(9, 6, 16, false);
    const IndexedImage small256 = pattern_indexed(9, 6, 256, false);
    // Each layout changes one or two fields from the defaults; the {} layouts below use the
    // defaults untouched.
    BmpLayout core, os2, top_down, rle8, rle4, v5;
    core.header_size = 12;
    os2.header_size = 64;
    top_down.top_down = true;
    rle8.compression = 1;
    rle4.compression = 2;
    v5.header_size = 124;
    v5.compression = 3;
    v5.masks[0] = 0xFF0000, v5.masks[1] = 0xFF00, v5.masks[2] = 0xFF, v5.masks[3] = 0xFF000000;
    BmpLayout dpi;
    dpi.x_pixels_per_metre = dpi.y_pixels_per_metre = 11811;
    bmp.push_back({"core_4.bmp", make_bmp_indexed(core, small, 4)});
    bmp.push_back({"os2_8.bmp", make_bmp_indexed(os2, small256, 8)});
    bmp.push_back({"one_bit.bmp", make_bmp_indexed(top_down, pattern_indexed(17, 5, 2, true), 1)});
    bmp.push_back({"two_bit.bmp", make_bmp_indexed({}, pattern_indexed(9, 4, 4, false), 2)});
    bmp.push_back({"rle8.bmp", make_bmp_indexed(rle8, small256, 8)});
    bmp.push_back({"rle4.bmp", make_bmp_indexed(rle4, small, 4)});
    bmp.push_back({"rgb_dpi.bmp", make_bmp_colour(dpi, pattern_rgba(7, 5, false), 24)});
    bmp.push_back({"rgb555.bmp", make_bmp_colour({}, pattern_rgba(7, 5, false), 16)});
    bmp.push_back({"argb_v5.bmp", make_bmp_colour(v5, pattern_rgba(6, 4, true), 32)});

    GifSpec animated;
    animated.width = 12, animated.height = 8;
    // The global table reuses small's palette; the second frame adds its own local table.
    animated.global_table = small.palette;
    GifFrameSpec first;
    first.width = 12, first.height = 8, first.indices = pattern_indexed(12, 8, 16, false).indices;
    first.disposal = 1;
    GifFrameSpec second;
    second.left = 2, second.top = 1, second.width = 6, second.height = 6;
    second.indices = pattern_indexed(6, 6, 4, false).indices;
    second.local_table = pattern_indexed(1, 1, 4, true).palette;
    second.interlaced = true, second.transparent_index = 1, second.disposal = 3;
    // The third frame starts as a copy of the second and differs in its left offset, disposal and
    // interlacing.
    GifFrameSpec third = second;
    third.left = 5, third.disposal = 2, third.interlaced = false;
    animated.frames = {first, second, third};
    gif.push_back({"animated.gif", make_gif(animated)});
    // A one-frame copy of the animation whose codes are replaced by gif_lzw_with_bad_code over the
    // first 30 indices of the first frame, so first.indices must hold at least 30 entries.
    GifSpec damaged = animated;
    damaged.frames.resize(1);
    damaged.frames[0].raw_codes = gif_lzw_with_bad_code(
        std::vector<uint8_t>(first.indices.begin(), first.indices.begin() + 30), 4);
    gif.push_back({"bad_code.gif", make_gif(damaged)});

    // Immediately invoked lambdas let the two JPEG byte vectors be const.
    const Bytes jpeg_gray = [] {
        JpegSpec spec;
        // The comma operators chain the assignments into one statement. The 64 samples match the 8
        // × 8 pixels of a one-component image, as the 256 below match four components per pixel of
        // the CMYK one.
        spec.width = 8, spec.height = 8, spec.colour = JpegCoding::Gray,
        spec.samples.assign(64, 100);
        spec.quality = 95;
        return make_jpeg(spec);
    }();
    const Bytes jpeg_cmyk = [] {
        JpegSpec spec;
        spec.width = 8, spec.height = 8, spec.colour = JpegCoding::AdobeInvertedCmyk;
        spec.samples.assign(256, 30), spec.quality = 95, spec.jfif = false;
        return make_jpeg(spec);
    }();
    PngSpec palette_png = pattern_png(6, 5, PNG_COLOR_TYPE_PALETTE, 4);
    // Transparency is given for the first three palette entries only.
    palette_png.palette_alpha = {255, 0, 128};
    PngSpec rgba_png = pattern_png(6, 5, PNG_COLOR_TYPE_RGB_ALPHA, 16);
    rgba_png.interlaced = true;
    rgba_png.x_pixels_per_metre = rgba_png.y_pixels_per_metre = 11811;
    other.push_back({"palette.png", make_png(palette_png)});
    other.push_back({"rgba16_interlaced.png", make_png(rgba_png)});
    other.push_back({"gray1.png", make_png(pattern_png(9, 3, PNG_COLOR_TYPE_GRAY, 1))});
    other.push_back({"gray.jpg", jpeg_gray});
    other.push_back({"cmyk.jpg", jpeg_cmyk});

    // Each BMP is written twice, once per harness.
    for (const auto& [name, bytes] : bmp) {
        out.save("bmp_decoder", name, bytes);
        out.save("image_import", name, bytes);
    }
    for (const auto& [name, bytes] : gif) {
        out.save("gif_decoder", name, bytes);
        out.save("image_import", name, bytes);
    }
    for (const auto& [name, bytes] : other)
        out.save("image_import", name, bytes);
}

// A 2 x 1 palette PNG (271 bytes) whose iTXt chunk claims about 1.9 GB: the decoder's chunk
// limits must keep it from allocating that much.
void write_hostile_png_seed(SeedWriter& out)
{
    static const char head[] = "\x89PNG\r\n\x1a\n"
                               "\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x01\x08\x03\0\0\0\xc3\xfc\x8f\xb8"
                               "\0\0\0\x06PLTE\0\0\0\xff\xff\xff\xa5\xd9\x9f\xdd"
                               "q\0\0\0iTXtComment\0\0\0\0\0";
    // Building from a pointer range keeps the embedded NUL bytes; sizeof head - 1 drops only the
    // literal's closing NUL.
    Bytes png(head, head + sizeof head - 1);
    // The 200 'A' bytes begin the chunk's data, so the file ends far short of what the chunk
    // claims.
    png.resize(png.size() + 200, 'A');
    out.save("image_import", "claimed_itxt.png", png);
}

// Structure text input: tags of every type and meaning the writer names, and a chain.
void write_dump_seeds(SeedWriter& out)
{
    // Wraps a list of entries into a file with a single directory.
    const auto one = [](std::vector<Entry> entries) {
        return build_tiff({Directory{std::move(entries)}});
    };
    // An unnamed struct pairs each file name with its bytes; every one goes to the dump harness.
    const struct
    {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"minimal.tif", one(minimal_image())},
        {"text_tags.tif",
         one(with({ascii(270, "a\tb \xD6\xD0"), ascii(305, "soft"), ascii(315, "artist"),
                   raw(333, Ascii, std::string("C\0M\0", 4)), raw(700, Byte, "<x/>"),
                   longs(65000, {1, 2}), raw(65001, Undefined, "u"), longs(34665, {8})}))},
        {"colour.tif",
         one(with({shorts(258, {8, 8, 8}), shorts(262, {2}), shorts(277, {3}),
                   rationals(282, {{300, 1}}), shorts(296, {2}), shorts(338, {}),
                   rationals(532, {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}}),
                   shorts(530, {2, 2}), shorts(297, {1, 2}), longs(330, {8})}))},
        {"fax.tif", one(with({shorts(259, {3}), longs(292, {5}), shorts(327, {1}), longs(326, {2}),
                              longs(34908, {1}), ascii(34909, "s")}))},
        {"lzw.tif", one(with({shorts(259, {5}), shorts(317, {2})}))},
        {"jpeg.tif", one(with({shorts(259, {7}), shorts(258, {8}),
                               raw(347, Undefined, std::string("\xFF\xD8\xFF\xD9", 4))}))},
        {"chain.tif",
         build_tiff({Directory{minimal_image()}, Directory{with({shorts(297, {0, 2})}), 0}})},
    };
    for (const auto& seed : seeds)
        out.save("dump", seed.name, seed.bytes);
}

// JPEG pages of every layout the page analysis handles, and pages of other compressions.
void write_tiff_page_seeds(SeedWriter& out)
{
    // These writers take a path rather than bytes, so the folder is made once here and each result
    // passes through check instead of save.
    const fs::path folder = out.folder("tiff_pages");

    const std::pair<const char*, JpegTiffSpec> new_style[] = {
        {"jpeg_gray_tables_3_strips.tif", {24, 24, 1, 1, 1, 8, 0, true, 40}},
        {"jpeg_ycbcr22_tables_2_strips.tif", {32, 32, 3, 2, 2, 16, 0, true, 40}},
        {"jpeg_ycbcr11_one_strip_no_tables.tif", {16, 16, 3, 1, 1, 16, 0, false, 40}},
        {"jpeg_gray_strips_own_tables.tif", {16, 24, 1, 1, 1, 8, 0, false, 40}},
        {"jpeg_gray_tiled.tif", {32, 24, 1, 1, 1, 0, 16, true, 40}},
    };
    for (const auto& [name, spec] : new_style)
        out.check(write_jpeg_tiff(folder / name, spec));

    // Designated initialisers: unnamed fields keep the JpegSpec defaults, and the named ones must
    // follow declaration order.
    const JpegSpec gray{.width = 16,
                        .height = 16,
                        .colour = JpegCoding::Gray,
                        .quality = 40,
                        .h_sampling = 1,
                        .v_sampling = 1,
                        .restart_rows = 1};
    const JpegSpec ycbcr{.width = 32,
                         .height = 32,
                         .quality = 40,
                         .h_sampling = 2,
                         .v_sampling = 2,
                         .restart_rows = 1};
    out.check(
        write_file(folder / "ojpeg_interchange_gray.tif",
                   ojpeg_interchange_layout(make_jpeg(with_test_pixels(gray)), gray).build()));
    out.check(write_file(folder / "ojpeg_tables_ycbcr22.tif",
                         ojpeg_tables_layout(make_jpeg(with_test_pixels(ycbcr)), ycbcr).build()));
    // find returns a pointer to an existing entry and is dereferenced directly, so each layout
    // must already hold an entry with the number looked up.
    TiffBytes lossless = ojpeg_tables_layout(make_jpeg(with_test_pixels(gray)), gray);
    lossless.find(512)->values = {14};
    lossless.entries.push_back({517, 3, {1}});
    lossless.entries.push_back({518, 3, {0}});
    out.check(write_file(folder / "ojpeg_lossless_tags.tif", lossless.build()));
    TiffBytes short_interchange = ojpeg_interchange_layout(make_jpeg(with_test_pixels(gray)), gray);
    short_interchange.find(514)->values = {40};
    out.check(write_file(folder / "ojpeg_short_interchange.tif", short_interchange.build()));

    // Several directories: page numbers, a reduced-resolution image, other compressions.
    TIFF* tiff = TIFFOpen((folder / "pages_mixed.tif").c_str(), "w");
    // On failure the function returns here, so the pages_metadata.tif seed below is not written
    // either; the failure is already recorded.
    if (!out.check(tiff != nullptr))
        return;
    const uint16_t compressions[] = {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                     COMPRESSION_PACKBITS, COMPRESSION_CCITTFAX4};
    // page-- hands out 3, 2 and 1 in turn to the LZW, Deflate and Group 4 directories. The
    // PackBits one is marked as a reduced image and gets no page number.
    uint16_t page = 3;
    for (uint16_t compression : compressions) {
        // CCITT Group 4 needs one bit per sample, so that page is bilevel with zero as white.
        const bool bilevel = compression == COMPRESSION_CCITTFAX4;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        if (compression == COMPRESSION_PACKBITS)
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        else
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page--, 0);
        // The same row is written for every line. At one bit per sample an 8-pixel line is one
        // byte, so the bilevel page takes only the first value.
        uint8_t row[8] = {0, 30, 60, 90, 120, 150, 180, 210};
        for (uint32_t y = 0; y < 8; ++y)
            TIFFWriteScanline(tiff, row, y, 0);
        // Each call closes one directory, so the file holds four of them in the order of the
        // compressions array.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);

    // Pages with XMP, IPTC and Photoshop blobs and EXIF and GPS directories.
    PageSpec jpeg_page = jpeg_ycbcr_page(true);
    jpeg_page.width = jpeg_page.height = 16;
    jpeg_page.before_tags = [](TIFF* t) { write_metadata(t, metadata_sample(1)); };
    PageSpec lzw_page = gray_page(COMPRESSION_LZW);
    lzw_page.width = lzw_page.height = 8;
    lzw_page.before_tags = [](TIFF* t) { write_metadata(t, metadata_sample(2)); };
    out.check(write_tiff(folder / "pages_metadata.tif", {jpeg_page, lzw_page}));
}

// JPEG streams for the probe and the APP2 reader.
void write_jpeg_seeds(SeedWriter& out)
{
    // Builds a spec with only colour and density set; by default the density unit is 0 at 1 × 1.
    const auto fixture_of = [](JpegCoding colour, int unit = 0, uint16_t x = 1, uint16_t y = 1) {
        JpegSpec fixture;
        fixture.colour = colour;
        fixture.density_unit = unit;
        fixture.x_density = x;
        fixture.y_density = y;
        return fixture;
    };
    JpegSpec gray = fixture_of(JpegCoding::Gray, 2, 118, 118);
    JpegSpec icc3 = fixture_of(JpegCoding::YCbCr, 1, 300, 300);
    icc3.icc = make_icc_bytes(600);
    icc3.icc_segments = 3;
    JpegSpec progressive = fixture_of(JpegCoding::YCbCr);
    progressive.progressive = true;
    JpegSpec inverted = fixture_of(JpegCoding::AdobeInvertedCmyk);
    inverted.width = inverted.height = 8;
    JpegSpec broken_icc = fixture_of(JpegCoding::Gray);
    broken_icc.app2_payloads = {icc_segment_payload(2, 2, make_icc_bytes(40))};
    const std::pair<const char*, Bytes> seeds[] = {
        {"gray_dpcm.jpg", make_jpeg(gray)},
        {"ycbcr_icc3.jpg", make_jpeg(icc3)},
        {"progressive.jpg", make_jpeg(progressive)},
        {"rgb.jpg", make_jpeg(fixture_of(JpegCoding::Rgb))},
        {"cmyk_adobe.jpg", make_jpeg(inverted)},
        {"icc_incomplete.jpg", make_jpeg(broken_icc)},
        // Resolution only in EXIF data, and a sampling a TIFF page cannot state.
        {"exif_resolution.jpg", with_segment_after_soi(make_jpeg(fixture_of(JpegCoding::YCbCr)),
                                                       exif_segment(240, 240, 3, true))},
        {"sampling_440.jpg", sampled_stream(1, 2)},
    };
    // Every stream is saved under both harnesses, so the two corpora are identical.
    for (const char* harness : {"jpeg_probe", "jpeg_app2"})
        for (const auto& [name, stream] : seeds)
            out.save(harness, name, stream);
}

} // namespace

int main(int argc, char** argv)
{
    // Takes exactly one argument, the corpus folder. A usage error exits with 2, a failed write
    // with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_fuzz_seeds FOLDER (normally fuzz/corpus)\n");
        return 2;
    }
    SeedWriter out(argv[1]);
    // Every group runs even after a failure, so one bad seed does not keep the others from being
    // written.
    write_image_seeds(out);
    write_hostile_png_seed(out);
    write_dump_seeds(out);
    write_tiff_page_seeds(out);
    write_jpeg_seeds(out);
    if (!out.ok()) {
        std::fprintf(stderr, "write_fuzz_seeds: some seeds could not be written to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
