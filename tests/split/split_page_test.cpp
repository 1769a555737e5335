// The split engine: which of plain copy, rewrapped page or .jpg file each page becomes.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <functional>

#include <jpeglib.h>

#include "pages/page_analysis.h"
#include "split/split_page.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The three things a page can become; each value selects one checker below, and JpegFile also
// decides that the observer must report the .jpg path instead of the .tif.
enum class Outcome { PlainCopy, Rewrapped, JpegFile };

// What a case's maker hands the test: the written input file and, when the exact result is known
// in advance, the stream it must equal.
struct Input
{
    fs::path path;
    // The stream a rewrapped page or .jpg file must hold byte for byte; empty: compare the
    // DCT coefficients with the input page's instead.
    std::vector<uint8_t> expected_stream;
};

using InputMaker = std::function<Input(const fs::path& folder)>;

// Writes one page through libtiff, so the layout is whatever libtiff produces; the mode string
// passes through to write_tiff, so "wb" and "wl" choose big- or little-endian. No exact stream is
// known, so checks fall back to comparing coefficients.
Input libtiff_input(const fs::path& folder, fixtures::PageSpec page, const char* mode = "w")
{
    // Every maker writes the same file name, which is why each table row gets its own scratch
    // folder.
    const fs::path path = folder / "input.tif";
    fixtures::write_tiff(path, {page}, mode);
    return {path, {}};
}

// Builds the file byte by byte, which allows layouts libtiff would not write itself, such as one
// JPEG stream spread over strips or old-style pointers into an interchange stream.
Input raw_input(const fs::path& folder, const fixtures::RawPage& page,
                std::vector<uint8_t> expected = {})
{
    const fs::path path = folder / "input.tif";
    fixtures::write_file(path, fixtures::build_raw_tiff({page}));
    return {path, std::move(expected)};
}

fixtures::PageSpec with_icc(fixtures::PageSpec page)
{
    // The same call with the same argument is what the ICC checks compare against, so both sides
    // hold equal bytes.
    page.icc_profile = fixtures::sample_icc_profile(300);
    return page;
}

fixtures::PageSpec tiled(fixtures::PageSpec page)
{
    // 16 by 16 tiles; in the decision table every tiled JPEG page stays a plain copy in every
    // mode, with or without tables.
    page.tile_width = 16;
    page.tile_length = 16;
    return page;
}

fixtures::PageSpec white_is_zero_jpeg()
{
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_JPEG);
    // A JPEG page whose photometric is MinIsWhite; the table expects a plain copy for it in all
    // three modes.
    page.photometric = PHOTOMETRIC_MINISWHITE;
    return page;
}

std::vector<uint8_t> ycbcr_stream()
{
    fixtures::JpegSpec spec;
    // The 48 by 32 size is repeated in each single_stream_page call that wraps this stream, so the
    // page tags agree with the frame.
    spec.width = 48;
    spec.height = 32;
    return fixtures::make_jpeg(spec);
}

std::vector<uint8_t> gray_stream()
{
    fixtures::JpegSpec spec;
    spec.width = 32;
    spec.height = 32;
    // One-component coding, paired with MinIsBlack and one sample per pixel where it is wrapped.
    spec.colour = fixtures::JpegCoding::Gray;
    return fixtures::make_jpeg(spec);
}

// A stream that starts like a JPEG but has no frame: the rewrap refuses it.
std::vector<uint8_t> broken_stream()
{
    std::vector<uint8_t> stream{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'x', 'y'};
    // SOI, then a COM segment whose length 0x0004 covers its two length bytes and the two bytes
    // 'x' 'y', then 0x55 filler up to 64 bytes; no SOF marker ever appears, so the rewrap has no
    // frame to work from.
    stream.resize(64, 0x55);
    return stream;
}

// Two strips that hold no scan header: no stream can be assembled from them.
fixtures::RawPage page_without_stream()
{
    // Each strip is replaced by the same 10 bytes: SOI, a COM segment holding "no", EOI. Without
    // SOS there is no scan to join, and in every mode the page becomes a plain copy.
    fixtures::RawPage page = fixtures::jpeg_strips_page(32, 32, 16);
    for (auto& strip : page.strips)
        strip = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'n', 'o', 0xFF, 0xD9};
    return page;
}

// Reference coefficients read from the input page; nullopt only when the file does not open. Equal
// coefficients show a page was moved without being decoded and re-encoded.
std::optional<fixtures::JpegComponentRows> page_coefficients(const fs::path& path)
{
    fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
    if (!tiff)
        return std::nullopt;
    return fixtures::tiff_page_jpeg_coefficients(tiff.get());
}

// Reads a 16-bit tag of the first page; 0 when the file does not open.
uint16_t field16(const fs::path& path, uint32_t tag)
{
    fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
    uint16_t value = 0;
    if (tiff)
        TIFFGetField(tiff.get(), tag, &value);
    return value;
}

std::vector<uint8_t> icc_of_tiff(const fs::path& path)
{
    fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    // The pointer refers to memory held by the open handle, so the bytes are copied into a vector
    // before the handle closes; an absent profile gives an empty vector.
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &length, &data))
        return {};
    return std::vector<uint8_t>(data, data + length);
}

// The manager must be the first member: libjpeg keeps only the address in info.err, and error_exit
// casts that address back to the whole struct to reach the jump buffer.
struct ErrorJump
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

bool read_icc_of_jpeg(const std::vector<uint8_t>& stream, std::vector<uint8_t>* icc)
{
    jpeg_decompress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    // Replaces libjpeg's default error_exit, which ends the process, with a jump back to setjmp so
    // a bad stream yields false instead.
    error.manager.error_exit = [](j_common_ptr i) {
        std::longjmp(reinterpret_cast<ErrorJump*>(i->err)->jump, 1);
    };
    // Armed before any libjpeg call that can fail; after the jump, destroy releases whatever the
    // decompressor had allocated.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    // APP2 markers are kept only if this is asked before jpeg_read_header; 0xFFFF keeps each
    // segment whole so the profile can be reassembled.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* data = nullptr;
    unsigned int length = 0;
    // true means the header was read, not that a profile was found: without a profile icc is left
    // as it was.
    if (jpeg_read_icc_profile(&info, &data, &length))
        icc->assign(data, data + length);
    // The profile buffer is allocated with malloc by libjpeg and is the caller's to free; free of
    // nullptr does nothing when none was read.
    std::free(data);
    jpeg_destroy_decompress(&info);
    return true;
}

// Opens the input, splits only page 0 with the given mode and observer, and closes it. -1 marks a
// failed open, apart from split_page's own 0 for a failed page.
int split_first_page(const fs::path& input, const fs::path& output, int mode,
                     const SplitFileObserver& observer = {})
{
    int page_count = 0;
    t2p_context* context = nullptr;
    TIFF* tiff = t2p_open_input(input.wstring(), &page_count, &context);
    if (tiff == nullptr)
        return -1;
    const int result = split_page(tiff, output.wstring(), 0, context, mode, observer);
    t2p_close_input(tiff, context);
    return result;
}

void expect_plain_copy(const fs::path& input, const fs::path& output)
{
    ASSERT_TRUE(fs::exists(output));
    // The path is copied before replace_extension because that call changes the path it is called
    // on.
    EXPECT_FALSE(fs::exists(fs::path(output).replace_extension(".jpg")));
    EXPECT_EQ(fixtures::tiff_page_count(output), 1);
    EXPECT_EQ(field16(output, TIFFTAG_COMPRESSION), field16(input, TIFFTAG_COMPRESSION));
    EXPECT_EQ(field16(output, TIFFTAG_PHOTOMETRIC), field16(input, TIFFTAG_PHOTOMETRIC));
    // The raw strips or tiles of input page 0 must reappear unchanged; the emptiness check keeps
    // an unreadable input from making the comparison pass with two empty lists.
    const auto chunks = fixtures::raw_chunks(input, 0);
    EXPECT_FALSE(chunks.empty());
    EXPECT_EQ(fixtures::raw_chunks(output, 0), chunks);
}

// A rewrapped page is one JPEG-compressed strip holding a whole stream. A known stream must match
// byte for byte; otherwise equal DCT coefficients with the input page show nothing was re-encoded.
void expect_rewrapped(const Input& input, const fs::path& output)
{
    ASSERT_TRUE(fs::exists(output));
    EXPECT_FALSE(fs::exists(fs::path(output).replace_extension(".jpg")));
    EXPECT_EQ(field16(output, TIFFTAG_COMPRESSION), COMPRESSION_JPEG);
    const auto strips = fixtures::raw_chunks(output, 0);
    ASSERT_EQ(strips.size(), 1u);
    if (!input.expected_stream.empty()) {
        EXPECT_EQ(strips[0], input.expected_stream);
        return;
    }
    const auto expected = page_coefficients(input.path);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(fixtures::read_jpeg_coefficients(strips[0]), expected);
}

// A .jpg takes the place of the .tif: the .jpg must exist and the .tif must not. Its bytes are
// compared like a rewrapped strip.
void expect_jpeg_file(const Input& input, const fs::path& output)
{
    const fs::path jpeg = fs::path(output).replace_extension(".jpg");
    ASSERT_TRUE(fs::exists(jpeg));
    EXPECT_FALSE(fs::exists(output));
    const std::vector<uint8_t> bytes = fixtures::read_file(jpeg);
    if (!input.expected_stream.empty()) {
        EXPECT_EQ(bytes, input.expected_stream);
        return;
    }
    const auto expected = page_coefficients(input.path);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(fixtures::read_jpeg_coefficients(bytes), expected);
}

// One row of the table; the maker runs once per row, inside that row's fresh folder.
struct SplitCase
{
    const char* name;
    InputMaker input;
    int mode;
    Outcome outcome;
};

std::vector<SplitCase> decision_table()
{
    std::vector<SplitCase> cases;
    // The first six rows are added once per mode, 18 rows in all; the 13 rows after the loop each
    // hold for one mode only, for 31 rows.
    const int modes[] = {MergeToSingleImage, SaveAsJpg, KeepAsIs};
    // Rows that hold in every mode.
    for (const int mode : modes) {
        cases.push_back({"LZW page",
                         [](const fs::path& f) {
                             return libtiff_input(f, fixtures::gray_page(COMPRESSION_LZW));
                         },
                         mode, Outcome::PlainCopy});
        cases.push_back({"G4 page",
                         [](const fs::path& f) {
                             return libtiff_input(f, fixtures::bilevel_page(COMPRESSION_CCITTFAX4));
                         },
                         mode, Outcome::PlainCopy});
        cases.push_back({"JPEG page without a stream",
                         [](const fs::path& f) { return raw_input(f, page_without_stream()); },
                         mode, Outcome::PlainCopy});
        cases.push_back({"tiled JPEG page",
                         [](const fs::path& f) {
                             return libtiff_input(f, tiled(fixtures::jpeg_ycbcr_page(true)));
                         },
                         mode, Outcome::PlainCopy});
        cases.push_back({"tiled JPEG page without tables",
                         [](const fs::path& f) {
                             return libtiff_input(f, tiled(fixtures::jpeg_ycbcr_page(false)));
                         },
                         mode, Outcome::PlainCopy});
        cases.push_back({"WhiteIsZero JPEG page",
                         [](const fs::path& f) { return libtiff_input(f, white_is_zero_jpeg()); },
                         mode, Outcome::PlainCopy});
    }
    // The page is exactly one stream, passed as the expected bytes, so the .jpg must be that
    // stream unchanged.
    cases.push_back({"SaveAsJpg, no ICC profile",
                     [](const fs::path& f) {
                         const auto s = ycbcr_stream();
                         return raw_input(
                             f, fixtures::single_stream_page(s, 48, 32, PHOTOMETRIC_YCBCR, 3), s);
                     },
                     SaveAsJpg, Outcome::JpegFile});
    // Strips with shared tables are joined into one .jpg; no exact stream is given, so
    // coefficients are compared.
    cases.push_back(
        {"SaveAsJpg, strips joined",
         [](const fs::path& f) { return libtiff_input(f, fixtures::jpeg_ycbcr_page(true)); },
         SaveAsJpg, Outcome::JpegFile});
    cases.push_back({"SaveAsJpg, YCbCr with ICC profile",
                     [](const fs::path& f) {
                         return libtiff_input(f, with_icc(fixtures::jpeg_ycbcr_page(true)));
                     },
                     SaveAsJpg, Outcome::JpegFile});
    // Unlike the YCbCr row above, a gray JPEG page with a profile and tables stays a plain copy
    // under SaveAsJpg.
    cases.push_back({"SaveAsJpg, gray with ICC profile and tables",
                     [](const fs::path& f) {
                         return libtiff_input(f, with_icc(fixtures::gray_page(COMPRESSION_JPEG)));
                     },
                     SaveAsJpg, Outcome::PlainCopy});
    cases.push_back(
        {"KeepAsIs, JPEGTables",
         [](const fs::path& f) { return libtiff_input(f, fixtures::jpeg_ycbcr_page(true)); },
         KeepAsIs, Outcome::PlainCopy});
    // Under KeepAsIs a page already held in one strip is copied as it is, while the next row's
    // strips pointing into an interchange stream are rewrapped and must equal that stream.
    cases.push_back({"KeepAsIs, one strip for the whole page",
                     [](const fs::path& f) {
                         const auto s = ycbcr_stream();
                         return raw_input(
                             f, fixtures::single_stream_page(s, 48, 32, PHOTOMETRIC_YCBCR, 3), s);
                     },
                     KeepAsIs, Outcome::PlainCopy});
    cases.push_back({"KeepAsIs, strips pointing to an interchange stream",
                     [](const fs::path& f) {
                         const auto s = ycbcr_stream();
                         return raw_input(f, fixtures::old_style_jpeg_page(s, 48, 32, 2), s);
                     },
                     KeepAsIs, Outcome::Rewrapped});
    // The arguments are in the order width, height, strip size as in page_without_stream: no
    // interchange stream lies behind these strips, so nothing can be rewrapped.
    cases.push_back(
        {"KeepAsIs, strips without an interchange stream",
         [](const fs::path& f) { return raw_input(f, fixtures::jpeg_strips_page(32, 48, 16)); },
         KeepAsIs, Outcome::PlainCopy});
    cases.push_back(
        {"MergeToSingleImage, YCbCr strips with tables",
         [](const fs::path& f) { return libtiff_input(f, fixtures::jpeg_ycbcr_page(true)); },
         MergeToSingleImage, Outcome::Rewrapped});
    cases.push_back({"MergeToSingleImage, gray single stream",
                     [](const fs::path& f) {
                         const auto s = gray_stream();
                         return raw_input(
                             f, fixtures::single_stream_page(s, 32, 32, PHOTOMETRIC_MINISBLACK, 1),
                             s);
                     },
                     MergeToSingleImage, Outcome::Rewrapped});
    // Even MergeToSingleImage leaves an RGB-photometric JPEG page as a plain copy.
    cases.push_back(
        {"MergeToSingleImage, RGB photometric",
         [](const fs::path& f) { return libtiff_input(f, fixtures::rgb_page(COMPRESSION_JPEG)); },
         MergeToSingleImage, Outcome::PlainCopy});
    // The rewrap of a stream with no frame fails, and the page falls back to a plain copy that
    // still counts as written.
    cases.push_back({"MergeToSingleImage, failed rewrap",
                     [](const fs::path& f) {
                         return raw_input(f, fixtures::single_stream_page(broken_stream(), 48, 32,
                                                                          PHOTOMETRIC_YCBCR, 3));
                     },
                     MergeToSingleImage, Outcome::PlainCopy});
    // 7 is none of the three modes; the page is still written, as a plain copy.
    cases.push_back(
        {"unknown mode",
         [](const fs::path& f) { return libtiff_input(f, fixtures::jpeg_ycbcr_page(true)); }, 7,
         Outcome::PlainCopy});
    return cases;
}

TEST(SplitEngine, DecisionTable)
{
    for (const SplitCase& row : decision_table()) {
        SCOPED_TRACE(std::string(row.name) + ", mode " + std::to_string(row.mode));
        fixtures::ScratchFolder folder;
        const Input input = row.input(folder.path());
        const fs::path output = folder.file("000001.tif");
        // The progress line names the file being written: the last one told is the one made.
        std::wstring told;
        // Every row, fallbacks included, must report the page as written.
        EXPECT_NE(split_first_page(input.path, output, row.mode,
                                   [&](const std::wstring& path) { told = path; }),
                  0);
        switch (row.outcome) {
        case Outcome::PlainCopy:
            expect_plain_copy(input.path, output);
            break;
        case Outcome::Rewrapped:
            expect_rewrapped(input, output);
            break;
        case Outcome::JpegFile:
            expect_jpeg_file(input, output);
            break;
        }
        // For a JpegFile row the last path reported is the .jpg; for the others it is the .tif.
        EXPECT_EQ(
            told,
            (row.outcome == Outcome::JpegFile ? fs::path(output).replace_extension(".jpg") : output)
                .wstring());
        // rfind with position 0 tests whether a name starts with the prefix; no file so named may
        // remain once the page is done.
        for (const auto& item : fs::directory_iterator(folder.path()))
            EXPECT_EQ(item.path().filename().string().rfind(".plicora-", 0), std::string::npos)
                << "temporary left: " << item.path();
    }
}

// The profile of a page saved as .jpg must come out of the file's APP2 segments unchanged.
TEST(SplitEngine, JpegFileCarriesThePageIccProfile)
{
    fixtures::ScratchFolder folder;
    const Input input = libtiff_input(folder.path(), with_icc(fixtures::jpeg_ycbcr_page(true)));
    ASSERT_NE(split_first_page(input.path, folder.file("1.tif"), SaveAsJpg), 0);
    std::vector<uint8_t> icc;
    ASSERT_TRUE(read_icc_of_jpeg(fixtures::read_file(folder.file("1.jpg")), &icc));
    EXPECT_EQ(icc, fixtures::sample_icc_profile(300));
}

struct JfifDensity
{
    bool jfif = false;
    // unit starts at -1 so a stream that fails to parse never equals a parsed one; the defaulted
    // operator== lets EXPECT_EQ compare whole results.
    int unit = -1, x = 0, y = 0;
    bool operator==(const JfifDensity&) const = default;
};

// Same longjmp error path as read_icc_of_jpeg; on failure the default-built value is returned. The
// fields are read even without a JFIF marker, and the row for a page without resolution expects
// {false, 0, 1, 1} in that case.
JfifDensity jfif_density_of(const std::vector<uint8_t>& stream)
{
    jpeg_decompress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr i) {
        std::longjmp(reinterpret_cast<ErrorJump*>(i->err)->jump, 1);
    };
    JfifDensity density;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return density;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    density = {info.saw_JFIF_marker != 0, info.density_unit, info.X_density, info.Y_density};
    jpeg_destroy_decompress(&info);
    return density;
}

// The stream less its JFIF APP0 segment.
std::vector<uint8_t> without_jfif(std::vector<uint8_t> stream)
{
    // Only an APP0 segment right after SOI at offset 2 is removed. Its big-endian length counts
    // its own two bytes but not the marker: a length of 16 erases bytes 2 to 19, 18 bytes.
    if (stream.size() > 6 && stream[2] == 0xFF && stream[3] == 0xE0) {
        const size_t length = size_t{stream[4]} << 8 | stream[5];
        stream.erase(stream.begin() + 2,
                     stream.begin() + 2 + static_cast<std::ptrdiff_t>(length) + 2);
    }
    return stream;
}

fixtures::RawPage with_resolution(fixtures::RawPage page, uint32_t x, uint32_t y, uint16_t unit)
{
    // Rational values x/1 and y/1, so whole numbers per unit; the pages built by raw_input have no
    // other way to carry a resolution.
    page.tags.push_back({TIFFTAG_XRESOLUTION, TIFF_RATIONAL, {x, 1}, {}});
    page.tags.push_back({TIFFTAG_YRESOLUTION, TIFF_RATIONAL, {y, 1}, {}});
    page.tags.push_back({TIFFTAG_RESOLUTIONUNIT, TIFF_SHORT, {unit}, {}});
    return page;
}

// A .jpg file written by the split carries the page's resolution when its stream has none.
TEST(SplitEngine, JpegFileStatesThePageResolution)
{
    fixtures::PageSpec dpi200 = fixtures::jpeg_ycbcr_page(true);
    dpi200.x_resolution = dpi200.y_resolution = 200;
    fixtures::PageSpec per_cm = fixtures::jpeg_ycbcr_page(true);
    per_cm.x_resolution = 80;
    per_cm.y_resolution = 40;
    // 80 by 40 per centimetre is expected as JFIF unit 2 with the values unchanged, where a page
    // in inches gives unit 1.
    per_cm.resolution_unit = RESUNIT_CENTIMETER;
    fixtures::JpegSpec own;
    own.width = 48;
    own.height = 32;
    own.dpi(300);
    const std::vector<uint8_t> own_stream = fixtures::make_jpeg(own);
    const std::vector<uint8_t> bare_stream = without_jfif(ycbcr_stream());
    // Makes sure the JFIF header is gone, so the last row really tests that the split adds one.
    ASSERT_FALSE(jfif_density_of(bare_stream).jfif);
    const struct
    {
        const char* name;
        InputMaker input;
        JfifDensity expected;
    } cases[] = {
        {"joined strips, page at 200 dpi",
         [&](const fs::path& f) { return libtiff_input(f, dpi200); },
         {true, 1, 200, 200}},
        {"JFIF without unit, page at 200 dpi",
         [&](const fs::path& f) {
             // A stream whose JFIF header has no unit of its own takes the page's 200 by 200 per
             // inch.
             return raw_input(f, with_resolution(fixtures::single_stream_page(
                                                     ycbcr_stream(), 48, 32, PHOTOMETRIC_YCBCR, 3),
                                                 200, 200, RESUNIT_INCH));
         },
         {true, 1, 200, 200}},
        {"page per centimetre",
         [&](const fs::path& f) { return libtiff_input(f, per_cm); },
         {true, 2, 80, 40}},
        {"stream with a density of its own",
         [&](const fs::path& f) {
             // The stream already states 300 dpi: that density wins over the page's 200, and the
             // whole file must equal the stream.
             return raw_input(f,
                              with_resolution(fixtures::single_stream_page(own_stream, 48, 32,
                                                                           PHOTOMETRIC_YCBCR, 3),
                                              200, 200, RESUNIT_INCH),
                              own_stream);
         },
         {true, 1, 300, 300}},
        {"page without resolution",
         [&](const fs::path& f) { return libtiff_input(f, fixtures::jpeg_ycbcr_page(true)); },
         {false, 0, 1, 1}},
        {"stream without JFIF header",
         [&](const fs::path& f) {
             return raw_input(f, with_resolution(fixtures::single_stream_page(bare_stream, 48, 32,
                                                                              PHOTOMETRIC_YCBCR, 3),
                                                 150, 150, RESUNIT_INCH));
         },
         {true, 1, 150, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::ScratchFolder folder;
        const Input input = c.input(folder.path());
        ASSERT_NE(split_first_page(input.path, folder.file("1.tif"), SaveAsJpg), 0);
        const std::vector<uint8_t> bytes = fixtures::read_file(folder.file("1.jpg"));
        // The expected unit follows JFIF: 1 is per inch, 2 per centimetre, 0 means no unit.
        EXPECT_EQ(jfif_density_of(bytes), c.expected);
        // Only the header changed: the picture is the page's.
        const auto expected = page_coefficients(input.path);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(fixtures::read_jpeg_coefficients(bytes), expected);
        if (!input.expected_stream.empty()) {
            EXPECT_EQ(bytes, input.expected_stream);
        }
    }
}

TEST(SplitEngine, CopiedAndRewrappedPagesKeepTheirMetadata)
{
    // Each page gets the metadata sample for its seed written through the before_tags hook; the
    // case order must match the counter below, 1 then 2.
    const auto with_metadata = [](fixtures::PageSpec page, int seed) {
        page.before_tags = [seed](TIFF* tif) {
            EXPECT_TRUE(fixtures::write_metadata(tif, fixtures::metadata_sample(seed)));
        };
        return page;
    };
    const struct
    {
        const char* name;
        fixtures::PageSpec page;
        int mode;
        Outcome outcome;
    } cases[] = {
        {"rewrapped", with_metadata(with_icc(fixtures::jpeg_ycbcr_page(true)), 1),
         MergeToSingleImage, Outcome::Rewrapped},
        {"plain copy", with_metadata(fixtures::gray_page(COMPRESSION_LZW), 2), MergeToSingleImage,
         Outcome::PlainCopy},
    };
    int seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::ScratchFolder folder;
        const Input input = libtiff_input(folder.path(), c.page);
        ASSERT_NE(split_first_page(input.path, folder.file("1.tif"), c.mode), 0);
        if (c.outcome == Outcome::Rewrapped) {
            expect_rewrapped(input, folder.file("1.tif"));
            EXPECT_EQ(icc_of_tiff(folder.file("1.tif")), fixtures::sample_icc_profile(300));
        } else {
            expect_plain_copy(input.path, folder.file("1.tif"));
        }
        // Created before the page is opened so it collects every libtiff warning and error from
        // reading the tags and pixels.
        fixtures::LibtiffMessages messages;
        fixtures::TiffHandle page = fixtures::open_tiff(folder.file("1.tif"), "r");
        ASSERT_TRUE(page);
        fixtures::expect_same_metadata(fixtures::metadata_sample(seed++),
                                       fixtures::read_metadata(page.get()));
        // Decoding the pixels confirms the copied or rewrapped page is complete, not only its
        // tags.
        EXPECT_TRUE(fixtures::tiff_page_pixels(page.get()).has_value());
        // The streamed message is only evaluated when the check fails, which is when front() has
        // an element.
        EXPECT_TRUE(messages.warnings().empty()) << messages.warnings().front();
        EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();
    }
}

TEST(SplitEngine, RewrappedPageKeepsThePageIccProfile)
{
    fixtures::ScratchFolder folder;
    const Input input = libtiff_input(folder.path(), with_icc(fixtures::jpeg_ycbcr_page(true)));
    ASSERT_NE(split_first_page(input.path, folder.file("1.tif"), MergeToSingleImage), 0);
    expect_rewrapped(input, folder.file("1.tif"));
    EXPECT_EQ(icc_of_tiff(folder.file("1.tif")), fixtures::sample_icc_profile(300));
}

TEST(SplitEngine, PlainCopyKeepsTheByteOrder)
{
    const struct
    {
        const char* mode;
        // libtiff's "b" and "l" write big- and little-endian files, whose headers begin "MM" and
        // "II"; the LZW page is a plain copy under SaveAsJpg, and it must keep the input's order.
        char order;
    } rows[] = {{"wb", 'M'}, {"wl", 'I'}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        fixtures::ScratchFolder folder;
        const Input input =
            libtiff_input(folder.path(), fixtures::gray_page(COMPRESSION_LZW), row.mode);
        ASSERT_NE(split_first_page(input.path, folder.file("1.tif"), SaveAsJpg), 0);
        const std::vector<uint8_t> bytes = fixtures::read_file(folder.file("1.tif"));
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], row.order);
        EXPECT_EQ(bytes[1], row.order);
        expect_plain_copy(input.path, folder.file("1.tif"));
    }
}

TEST(SplitEngine, ReplacesAnEarlierFileOfTheSameName)
{
    fixtures::ScratchFolder folder;
    const Input input = libtiff_input(folder.path(), fixtures::gray_page(COMPRESSION_LZW));
    // A larger file of the same name already exists; a smaller result shows it was replaced, not
    // written into.
    fixtures::write_file(folder.file("1.tif"), std::vector<uint8_t>(100000, 0xAB));
    ASSERT_NE(split_first_page(input.path, folder.file("1.tif"), SaveAsJpg), 0);
    expect_plain_copy(input.path, folder.file("1.tif"));
    EXPECT_LT(fs::file_size(folder.file("1.tif")), 100000u);
}

// A page replaces an earlier file of its name only when complete, and keeps that file's mode.
TEST(SplitEngine, ReplacedFileKeepsItsMode)
{
    fixtures::ScratchFolder folder;
    const Input input = libtiff_input(folder.path(), fixtures::gray_page(COMPRESSION_LZW));
    for (const char* name : {"1.tif", "2.tif"}) {
        fixtures::write_file(folder.file(name), std::vector<uint8_t>(10, 0xAB));
        // 0640 is set before the split; the replaced 1.tif must have those same permissions
        // afterwards.
        fs::permissions(folder.file(name),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    ASSERT_NE(split_first_page(input.path, folder.file("1.tif"), SaveAsJpg), 0);
    expect_plain_copy(input.path, folder.file("1.tif"));
    EXPECT_EQ(fs::status(folder.file("1.tif")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Pages written into the input's own folder may not take the input's name.
TEST(SplitEngine, OutputsThatWouldReplaceTheInput)
{
    fixtures::ScratchFolder folder;
    fs::create_directory(folder.file("sp"));
    const fs::path input = folder.file("sp/000002.tif");
    ASSERT_TRUE(fixtures::write_tiff(input, {fixtures::gray_page(COMPRESSION_LZW)}));
    // The same folder reached through a symbolic link, and the same input file under a second name
    // through a hard link.
    fs::create_directory_symlink(folder.file("sp"), folder.file("link"));
    fs::create_hard_link(input, folder.file("hard.tif"));
    // A file that page 1 would produce under SaveAsJpg, used as the input in the last two rows.
    fixtures::write_file(folder.file("sp/000001.jpg"), {1});
    const struct
    {
        fs::path input;
        const char* folder;
        int pages;
        int digits;
        int mode;
        bool replaces;
    } rows[] = {
        {input, "sp", 6, 6, SaveAsJpg, true},
        {input, "link", 6, 6, KeepAsIs, true},
        {folder.file("hard.tif"), "sp", 6, 6, KeepAsIs, true},
        {input, "sp", 1, 6, SaveAsJpg, false},
        {input, "sp", 6, 5, SaveAsJpg, false},
        {input, "other", 6, 6, SaveAsJpg, false},
        {folder.file("sp/000001.jpg"), "sp", 6, 6, SaveAsJpg, true},
        {folder.file("sp/000001.jpg"), "sp", 6, 6, KeepAsIs, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input.string() + " into " + row.folder + " pages " +
                     std::to_string(row.pages) + " digits " + std::to_string(row.digits) +
                     " mode " + std::to_string(row.mode));
        // With 6 pages and 6 digits page 2 is named 000002.tif, the input itself, also when
        // reached through link or hard.tif; 1 page or 5 digits (00002.tif) avoid it. 000001.jpg
        // collides only under SaveAsJpg, as the rows show.
        EXPECT_EQ(split_would_replace_input(row.input.wstring(), folder.file(row.folder).wstring(),
                                            row.pages, row.digits, row.mode),
                  row.replaces);
    }
}

TEST(SplitEngine, EveryPageOfAFileByIndex)
{
    fixtures::ScratchFolder folder;
    std::vector<fixtures::PageSpec> pages;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
        page.pattern_seed = seed;
        pages.push_back(page);
    }
    ASSERT_TRUE(fixtures::write_tiff(folder.file("input.tif"), pages));
    int page_count = 0;
    t2p_context* context = nullptr;
    TIFF* tiff = t2p_open_input(folder.file("input.tif").wstring(), &page_count, &context);
    ASSERT_NE(tiff, nullptr);
    ASSERT_EQ(page_count, 3);
    // Pages are split in reverse order on one open handle: each index is reached whatever was
    // split before it, and file i must hold input page i's chunks.
    for (int i = 2; i >= 0; --i)
        EXPECT_NE(split_page(tiff, folder.file(std::to_string(i) + ".tif").wstring(), i, context,
                             SaveAsJpg),
                  0);
    t2p_close_input(tiff, context);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fixtures::raw_chunks(folder.file(std::to_string(i) + ".tif"), 0),
                  fixtures::raw_chunks(folder.file("input.tif"), i));
}

TEST(SplitEngine, UnwritableOutputGivesZero)
{
    fixtures::ScratchFolder folder;
    const Input input = libtiff_input(folder.path(), fixtures::gray_page(COMPRESSION_LZW));
    // The folder "missing" does not exist and the split does not create it, so the page fails with
    // 0.
    EXPECT_EQ(split_first_page(input.path, folder.file("missing/1.tif"), SaveAsJpg), 0);
}

} // namespace
