// What a PDF book says about itself (outline, document information, metadata), how its pages
// stand (orientation), and what is left on disk when a book fails or is given up.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_book.h"
#include "platform/version.h"
#include "support/engine_fixtures.h"
#include "support/image_fixtures.h"
#include "support/jpeg_fixtures.h"
#include "support/tiff_fixtures.h"

using namespace fixtures;

namespace fs = std::filesystem;

namespace {

// Returns the command's standard output and, when asked, its exit code, or -1 when the command did
// not exit normally. An empty string means popen failed or the command printed nothing.
std::string run(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int result = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// Single quotes keep the shell from reading the & in "two & more.jpg" or the < and > in "Book
// <1>.pdf".
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Returns the value of the first line that begins with "name:", skipping the blanks after the
// colon: "Pages:          3" gives "3". The result is empty when no line has that name.
std::string info_field(const std::string& info, const std::string& name)
{
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(' ', name.size() + 1));
    return {};
}

// Files of `folder` other than `keep`: temporaries a run should not leave behind.
std::vector<std::string> other_files(const fs::path& folder, const std::vector<std::string>& keep)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Names are compared whole, so a temporary whose name starts with a source's name still
        // counts as left behind.
        if (std::find(keep.begin(), keep.end(), name) == keep.end())
            names.push_back(name);
    }
    return names;
}

// Writes `pages` copies of one 6 × 4 gray page, each carrying the given TIFF orientation, 1 by
// default.
bool add_gray_tiff(const fs::path& path, int pages, uint16_t orientation = 1)
{
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
    page.width = 6;
    page.height = 4;
    // The orientation is captured by value because the tag is set later, while write_tiff writes
    // each page.
    page.extra_tags = [orientation](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    };
    return fixtures::write_tiff(path,
                                std::vector<fixtures::PageSpec>(static_cast<size_t>(pages), page));
}

TEST(PdfBookOutput, OutlineInformationAndMetadataNameTheSources)
{
    fixtures::ScratchFolder scratch;
    ASSERT_TRUE(add_gray_tiff(scratch.file("one.tif"), 2));
    JpegSpec jpeg;
    ASSERT_TRUE(fixtures::write_file(scratch.file("two & more.jpg"), make_jpeg(jpeg)));
    ASSERT_TRUE(fixtures::write_file(scratch.file("notes.txt"), {'t', 'e', 'x', 't', '\n'}));
    const fs::path pdf = scratch.file("Book <1>.pdf");

    std::vector<std::pair<std::wstring, int>> logged;
    PdfBook book;
    ASSERT_TRUE(book.open(pdf.wstring()));
    // The log is set before any add, so every file that fails reports to it.
    book.set_log([&](const std::wstring& path, int code) { logged.emplace_back(path, code); });
    EXPECT_EQ(book.add_file(scratch.file("one.tif").wstring()), 1);
    EXPECT_EQ(book.add_file(scratch.file("notes.txt").wstring()), 0);
    EXPECT_EQ(book.add_file(scratch.file("two & more.jpg").wstring()), 1);
    // The two-page TIFF gives pages 1 and 2, the text file gives none, and the JPEG gives page 3.
    EXPECT_EQ(book.page_count(), 3);
    ASSERT_TRUE(book.finish());

    // Only the text file is logged, with code 5; the files that gave pages are not logged.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, scratch.file("notes.txt").wstring());
    EXPECT_EQ(logged[0].second, 5);

    int status = -1;
    const std::string check = run("qpdf --check " + quoted(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;

    const std::string info = run("pdfinfo " + quoted(pdf));
    EXPECT_EQ(info_field(info, "Pages"), "3");
    // The title is the output file's name without its extension, kept with its < and >.
    EXPECT_EQ(info_field(info, "Title"), "Book <1>");
    EXPECT_EQ(info_field(info, "Producer"), std::string("Plicora ") + platform::program_version());
    EXPECT_FALSE(info_field(info, "CreationDate").empty());
    const std::string metadata = run("pdfinfo -meta " + quoted(pdf));
    // In the XMP metadata the same title appears escaped as &lt; and &gt;.
    EXPECT_NE(metadata.find("<rdf:li xml:lang=\"x-default\">Book &lt;1&gt;</rdf:li>"),
              std::string::npos)
        << metadata;
    EXPECT_NE(metadata.find("<pdf:Producer>Plicora "), std::string::npos) << metadata;

    // One entry per source that gave pages, each pointing to the source's first page.
    const std::string outlines = run("qpdf --json --json-key=outlines " + quoted(pdf));
    const size_t first = outlines.find("\"title\": \"one.tif\"");
    const size_t second = outlines.find("\"title\": \"two & more.jpg\"");
    ASSERT_NE(first, std::string::npos) << outlines;
    ASSERT_NE(second, std::string::npos) << outlines;
    EXPECT_EQ(outlines.find("notes.txt"), std::string::npos);
    // one.tif's entry points to page 1 and the JPEG's entry to page 3. No entry points to page 2,
    // the TIFF's second page.
    EXPECT_NE(outlines.find("\"destpageposfrom1\": 1"), std::string::npos) << outlines;
    EXPECT_NE(outlines.find("\"destpageposfrom1\": 3"), std::string::npos) << outlines;
    EXPECT_EQ(outlines.find("\"destpageposfrom1\": 2"), std::string::npos) << outlines;
    // Only the three sources and the book remain, so nothing temporary survives finish.
    EXPECT_TRUE(
        other_files(scratch.path(), {"one.tif", "two & more.jpg", "notes.txt", "Book <1>.pdf"})
            .empty());
}

// The page as a viewer shows it: rows and columns placed as the TIFF orientation says, the
// pixels themselves untouched in the file.
class PdfOrientation : public ::testing::TestWithParam<uint16_t>
{
};

// Reads the source's stored pixels and works out where each should appear under the orientation.
// It then compares them with the centre of each 10-pixel square of the rendered page.
TEST_P(PdfOrientation, RenderedPageShowsTheOrientedImage)
{
    const uint16_t orientation = GetParam();
    fixtures::ScratchFolder scratch;
    const fs::path source = scratch.file("page.tif");
    ASSERT_TRUE(add_gray_tiff(source, 1, orientation));
    const fs::path pdf = scratch.file("book.pdf");
    PdfBook book;
    ASSERT_TRUE(book.open(pdf.wstring()));
    ASSERT_EQ(book.add_file(source.wstring()), 1);
    ASSERT_TRUE(book.finish());

    // 6 × 4 pixels of one byte each, read row by row straight from the file, before any
    // orientation is applied.
    std::vector<uint8_t> pixels(24);
    {
        fixtures::TiffHandle tiff = fixtures::open_tiff(source, "r");
        ASSERT_TRUE(tiff);
        for (uint32_t y = 0; y < 4; ++y)
            ASSERT_GE(TIFFReadScanline(tiff.get(), pixels.data() + y * 6, y, 0), 0);
    }
    // Orientations 5 to 8 swap rows and columns, so the shown page is 4 wide and 6 tall.
    const bool turned = orientation >= 5;
    const uint32_t width = turned ? 4 : 6;
    const uint32_t height = turned ? 6 : 4;
    // Maps a shown pixel (x, y) to its stored one. With orientation 6, shown (0, 0) reads pixels[3
    // * 6 + 0], the first pixel of the last stored row. With orientation 3 it reads pixels[3 * 6 +
    // 5], the last pixel of the image.
    auto source_at = [&](uint32_t x, uint32_t y) -> uint8_t {
        switch (orientation) {
        case 2:
            return pixels[y * 6 + (5 - x)];
        case 3:
            return pixels[(3 - y) * 6 + (5 - x)];
        case 4:
            return pixels[(3 - y) * 6 + x];
        case 5:
            return pixels[x * 6 + y];
        case 6:
            return pixels[(3 - x) * 6 + y];
        case 7:
            return pixels[(3 - x) * 6 + (5 - y)];
        case 8:
            return pixels[x * 6 + (5 - y)];
        default:
            return pixels[y * 6 + x];
        }
    };
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            expected.push_back(source_at(x, y));

    // Rendered at ten pixels a point (the image has one pixel a point), each image pixel is
    // read at the middle of its square, clear of the smoothing at its edges.
    run("pdftoppm -gray -r 720 " + quoted(pdf) + " " + quoted(scratch.file("shown")));
    // pdftoppm appends the page number to the root it was given, so page 1 lands in shown-1.pgm;
    // at 720 dpi one point is 10 pixels.
    const std::vector<uint8_t> shown = fixtures::read_file(scratch.file("shown-1.pgm"));
    // A binary PGM header: "P5", width and height in pixels, and the maximum value 255. The data
    // follows at one byte a pixel.
    const std::string header =
        "P5\n" + std::to_string(width * 10) + " " + std::to_string(height * 10) + "\n255\n";
    // The header plus 100 bytes per image pixel: for orientation 1 that is 60 × 40 = 2400 bytes of
    // data.
    ASSERT_EQ(shown.size(), header.size() + size_t{width} * height * 100);
    EXPECT_EQ(std::string(shown.begin(), shown.begin() + static_cast<long>(header.size())), header);
    std::vector<uint8_t> middles;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            middles.push_back(shown[header.size() + size_t{y * 10 + 5} * width * 10 + x * 10 + 5]);
    EXPECT_TRUE(middles == expected);
}

// Range's end is exclusive, giving the values 1 to 8, one per TIFF orientation.
INSTANTIATE_TEST_SUITE_P(EveryOrientation, PdfOrientation, ::testing::Range<uint16_t>(1, 9));

TEST(PdfBookOutput, FailedOrDiscardedBookLeavesTheOldFileAndNoTemporaries)
{
    fixtures::ScratchFolder scratch;
    ASSERT_TRUE(add_gray_tiff(scratch.file("one.tif"), 1));
    ASSERT_TRUE(fixtures::write_file(scratch.file("notes.txt"), {'x', 'y', 'z', '\n'}));
    const fs::path pdf = scratch.file("book.pdf");
    const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
    // The target already exists, so each block below can check that an unfinished book leaves it
    // untouched.
    ASSERT_TRUE(fixtures::write_file(pdf, old_bytes));
    const std::vector<std::string> sources = {"one.tif", "notes.txt", "book.pdf"};

    {
        // No page went in: nothing is written.
        PdfBook book;
        ASSERT_TRUE(book.open(pdf.wstring()));
        // The text file gives no page, so finish has nothing to write and reports failure.
        EXPECT_EQ(book.add_file(scratch.file("notes.txt").wstring()), 0);
        EXPECT_FALSE(book.finish());
    }
    EXPECT_EQ(fixtures::read_file(pdf), old_bytes);
    EXPECT_TRUE(other_files(scratch.path(), sources).empty());
    {
        // Given up after a page went in.
        PdfBook book;
        ASSERT_TRUE(book.open(pdf.wstring()));
        EXPECT_EQ(book.add_file(scratch.file("one.tif").wstring()), 1);
        // While the book is open with a page in it, an extra file is expected in the folder
        // besides the sources.
        EXPECT_FALSE(other_files(scratch.path(), sources).empty());
        // discard must remove that extra file and leave the old book.pdf as it was.
        book.discard();
    }
    EXPECT_EQ(fixtures::read_file(pdf), old_bytes);
    EXPECT_TRUE(other_files(scratch.path(), sources).empty());
    {
        // Dropped unfinished: the same.
        PdfBook book;
        ASSERT_TRUE(book.open(pdf.wstring()));
        // The book goes out of scope with neither finish nor discard called, and must clean up as
        // discard does.
        EXPECT_EQ(book.add_file(scratch.file("one.tif").wstring()), 1);
    }
    EXPECT_EQ(fixtures::read_file(pdf), old_bytes);
    EXPECT_TRUE(other_files(scratch.path(), sources).empty());
}

// A PackBits strip may hold the code 128, a no-op in TIFF but the end of data to PDF's
// RunLengthDecode: such strips are decoded and compressed again, never passed through.
TEST(PdfBookOutput, PackBitsNoOpCodeDoesNotCutThePage)
{
    fixtures::ScratchFolder scratch;
    // A hand-built page: 4 × 2 pixels, 8-bit min-is-black gray, PackBits, one strip holding both
    // rows.
    fixtures::RawPage page;
    page.tags = {{TIFFTAG_IMAGEWIDTH, TIFF_SHORT, {4}, {}},
                 {TIFFTAG_IMAGELENGTH, TIFF_SHORT, {2}, {}},
                 {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, {8}, {}},
                 {TIFFTAG_COMPRESSION, TIFF_SHORT, {COMPRESSION_PACKBITS}, {}},
                 {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, {PHOTOMETRIC_MINISBLACK}, {}},
                 {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, {1}, {}},
                 {TIFFTAG_ROWSPERSTRIP, TIFF_SHORT, {2}, {}}};
    // Read as PackBits: 0x80 is skipped, 0x03 copies the next 4 bytes (10, 20, 30, 40), 0x80 is
    // skipped again, and 0xFD (-3) repeats the next byte 4 times. That gives 8 bytes for the 4 × 2
    // pixels.
    page.strips = {{0x80, 0x03, 10, 20, 30, 40, 0x80, 0xFD, 50}};
    const fs::path source = scratch.file("noop.tif");
    fixtures::write_file(source, fixtures::build_raw_tiff({page}));
    const fs::path pdf = scratch.file("book.pdf");
    PdfBook book;
    ASSERT_TRUE(book.open(pdf.wstring()));
    ASSERT_EQ(book.add_file(source.wstring()), 1);
    ASSERT_TRUE(book.finish());

    const std::string list = run("pdfimages -list " + quoted(pdf));
    // pdfimages right-aligns the page number, so page 1's first image row starts with a newline,
    // three blanks and 1.
    const size_t row = list.find("\n   1 ");
    ASSERT_NE(row, std::string::npos) << list;
    std::istringstream fields(list.substr(row));
    std::string skip;
    int object = 0;
    // Ten columns are skipped; the eleventh is the image's object number.
    for (int i = 0; i < 10; ++i)
        fields >> skip;
    fields >> object;
    const std::string data = run("qpdf --show-object=" + std::to_string(object) +
                                 " --filtered-stream-data " + quoted(pdf));
    // The decoded stream holds all eight samples: 10, 20, 30, 40 and then 50 four times.
    EXPECT_EQ(data, std::string("\x0a\x14\x1e\x28\x32\x32\x32\x32"));
}

// Damaged input fails the file, with nothing of it in the book and no crash.
TEST(PdfBookOutput, StripsPastTheEndOfTheFileFailThePage)
{
    fixtures::ScratchFolder scratch;
    fixtures::PageSpec page = fixtures::bilevel_page(COMPRESSION_CCITTFAX4);
    // One strip covers the whole page, so the patched byte count below belongs to the page's only
    // strip.
    page.rows_per_strip = page.height;
    const fs::path source = scratch.file("cut.tif");
    ASSERT_TRUE(fixtures::write_tiff(source, {page}));
    // The strip's byte count reaches far past the end of the file.
    ASSERT_TRUE(fixtures::patch_entry(source, 0, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 0x7FFFFFF0));
    PdfBook book;
    ASSERT_TRUE(book.open(scratch.file("book.pdf").wstring()));
    // The file gives no page, so the book stays empty and finish fails as it does when nothing was
    // added.
    EXPECT_EQ(book.add_file(source.wstring()), 0);
    EXPECT_EQ(book.page_count(), 0);
    EXPECT_FALSE(book.finish());
}

// The profile's object number in an image's colour space [/ICCBased N 0 R] (given in the
// image's dictionary or as an object of its own), 0 when none.
int profile_object(const fs::path& pdf, int image)
{
    std::string dictionary = run("qpdf --show-object=" + std::to_string(image) + " " + quoted(pdf));
    const size_t colour_space = dictionary.find("/ColorSpace ");
    // "/ColorSpace " is 12 characters long. A digit after it means an indirect reference, so the
    // referenced object is fetched and the /ICCBased search below runs on it.
    if (colour_space != std::string::npos &&
        std::isdigit(static_cast<unsigned char>(dictionary[colour_space + 12])))
        dictionary = run("qpdf --show-object=" +
                         std::to_string(std::atoi(dictionary.c_str() + colour_space + 12)) + " " +
                         quoted(pdf));
    // "/ICCBased " is 10 characters long; atoi reads the profile's object number and stops at the
    // blank before "0 R".
    const size_t at = dictionary.find("/ICCBased ");
    return at == std::string::npos ? 0 : std::atoi(dictionary.c_str() + at + 10);
}

TEST(PdfBookOutput, PagesWithOneProfileShareOneIccStream)
{
    fixtures::ScratchFolder scratch;
    const std::vector<uint8_t> profile = fixtures::make_icc_profile("RGB ", 600, 9);
    fixtures::PageSpec page = fixtures::rgb_page(COMPRESSION_NONE);
    page.icc_profile = profile;
    // The second page keeps the profile but gets other pixels through pattern_seed 2, so only the
    // profile is shared between the pages.
    fixtures::PageSpec other = page;
    other.pattern_seed = 2;
    const fs::path source = scratch.file("profiled.tif");
    ASSERT_TRUE(fixtures::write_tiff(source, {page, other}));
    const fs::path pdf = scratch.file("book.pdf");
    PdfBook book;
    ASSERT_TRUE(book.open(pdf.wstring()));
    ASSERT_EQ(book.add_file(source.wstring()), 1);
    ASSERT_TRUE(book.finish());

    // Image rows of pdfimages -list: page, number, type, size, colour, ..., object.
    std::istringstream lines(run("pdfimages -list " + quoted(pdf)));
    std::string line;
    std::vector<int> objects;
    for (int row = 0; std::getline(lines, line); ++row) {
        if (row < 2)
            continue;
        std::istringstream fields(line);
        std::vector<std::string> values;
        std::string value;
        while (fields >> value)
            values.push_back(value);
        ASSERT_GE(values.size(), 11u) << line;
        // Column 5 is the colour space; both images should be listed as icc.
        EXPECT_EQ(values[5], "icc") << line;
        objects.push_back(std::atoi(values[10].c_str()));
    }
    ASSERT_EQ(objects.size(), 2u);
    const int first = profile_object(pdf, objects[0]);
    ASSERT_NE(first, 0);
    // Both images must name the same profile object, and that object's decoded stream must be
    // exactly the profile.
    EXPECT_EQ(profile_object(pdf, objects[1]), first);
    const std::string bytes = run("qpdf --show-object=" + std::to_string(first) +
                                  " --filtered-stream-data " + quoted(pdf));
    EXPECT_TRUE(std::vector<uint8_t>(bytes.begin(), bytes.end()) == profile);
}

TEST(PdfCommand, ConvertsEveryPageAndRefusesBadArguments)
{
    fixtures::ScratchFolder scratch;
    const fs::path source = scratch.file("scan.tif");
    ASSERT_TRUE(add_gray_tiff(source, 3));

    // With no -o, the book is written beside the source as scan.pdf.
    fixtures::CommandResult result = fixtures::run_cli({"pdf", "-q", source.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string info = run("pdfinfo " + quoted(scratch.file("scan.pdf")));
    EXPECT_EQ(info_field(info, "Pages"), "3");

    // A missing input, an output equal to the input, and an output that is a folder each end with
    // exit code 2.
    result = fixtures::run_cli({"pdf", "-q", scratch.file("missing.tif").string()});
    EXPECT_EQ(result.exit_code, 2);
    result = fixtures::run_cli({"pdf", "-q", source.string(), "-o", source.string()});
    EXPECT_EQ(result.exit_code, 2);
    result = fixtures::run_cli({"pdf", "-q", source.string(), "-o", scratch.path().string()});
    EXPECT_EQ(result.exit_code, 2);
    // Not a TIFF file: it could not be read.
    ASSERT_TRUE(fixtures::write_file(scratch.file("notes.tif"), {'n', 'o', 't', 'e', 's'}));
    result = fixtures::run_cli({"pdf", "-q", scratch.file("notes.tif").string()});
    // A file that cannot be read as a TIFF ends with code 1 and leaves no book behind.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(fs::exists(scratch.file("notes.pdf")));
}

} // namespace
