// A merge into PDF: the same pages in the same order as the TIFF merge, numbered series,
// the stop and the refusals, as other readers (pdfinfo, pdfimages) see the files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>

#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "merge/merge_request.h"
#include "support/engine_fixtures.h"
#include "support/jpeg_encoder.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

using Size = std::pair<uint32_t, uint32_t>;

// Runs a shell command through popen and returns everything it prints on standard output, or an
// empty string when the pipe cannot be opened; the exit status from pclose is not kept, so callers
// judge a command only by the text they parse from it.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got = 0;
    // Reads in chunks of up to 4096 bytes until fread returns 0, and appends only the `got` bytes,
    // so a short last chunk is not padded with stale buffer contents.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// Single quotes make the shell take a path holding spaces as one argument.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Scans pdfinfo's output, with stderr folded in, for the line that begins with "Pages:" (rfind at
// position 0 is a prefix test) and converts the rest. For "Pages:          6", stoi skips the
// spaces and gives 6. Returns -1 when no such line appears, as when pdfinfo cannot read the file.
int pdf_page_count(const fs::path& pdf)
{
    std::istringstream lines(run("pdfinfo " + quoted(pdf) + " 2>&1"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    return -1;
}

// The size of each page's image, page by page, as pdfimages lists them (masks left out).
std::vector<Size> pdf_image_sizes(const fs::path& pdf)
{
    // pdfimages -list prints two header lines, the column names and a rule, before one row per
    // image, so the empty loop below only reads and drops them.
    std::istringstream lines(run("pdfimages -list " + quoted(pdf) + " 2>&1"));
    std::string line;
    std::vector<Size> sizes;
    for (int header = 0; header < 2 && std::getline(lines, line); ++header) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0, number = 0;
        std::string type;
        uint32_t width = 0, height = 0;
        // A row begins with page, number, type, width and height; only rows of type "image" are
        // kept, which drops masks. A line that does not parse, such as an error message, fails the
        // extraction and is skipped.
        if (fields >> page >> number >> type >> width >> height && type == "image")
            sizes.emplace_back(width, height);
    }
    return sizes;
}

// The do/while reads the first directory, which is current right after opening, before
// TIFFReadDirectory moves on. A file that cannot be opened gives an empty list, and a missing size
// tag leaves 0 in its place.
std::vector<Size> tiff_page_sizes(const fs::path& tiff_path)
{
    std::vector<Size> sizes;
    const fixtures::TiffHandle tiff = fixtures::open_tiff(tiff_path, "r");
    if (!tiff)
        return sizes;
    do {
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        sizes.emplace_back(width, height);
    } while (TIFFReadDirectory(tiff.get()));
    return sizes;
}

class PdfMerge : public ::testing::Test
{
  protected:
    // The log is pointed at log.txt and reset so that each test starts from an empty log.
    void SetUp() override
    {
        fs::create_directory(sources());
        fs::create_directory(outputs());
        error_log_set_path(log_path().wstring());
        error_log_reset();
    }
    fs::path sources() const { return m_folder.file("src"); }
    fs::path outputs() const { return m_folder.file("out"); }
    fs::path log_path() const { return m_folder.file("log.txt"); }

    // A one-page gray source whose width tells it apart from the others.
    void write_source(const std::string& name, uint32_t width)
    {
        // Height 8 with rows_per_strip equal to it gives one strip per page, and the width is what
        // tells the pages apart in pdfimages' listing.
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
        page.width = width;
        page.height = 8;
        page.rows_per_strip = page.height;
        ASSERT_TRUE(fixtures::write_tiff(sources() / name, {page}));
    }
    std::vector<std::wstring> wide(const std::vector<std::string>& names) const
    {
        std::vector<std::wstring> result;
        for (const auto& name : names)
            result.push_back(fs::path(name).wstring());
        return result;
    }
    // Sorted, so comparisons with expected lists do not depend on the order of the directory walk.
    std::vector<std::string> files_in(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fixtures::ScratchFolder m_folder;
};

TEST_F(PdfMerge, MixedFolderGivesTheTiffMergesPagesInItsOrder)
{
    fixtures::PageSpec g4 = fixtures::bilevel_page(COMPRESSION_CCITTFAX4);
    g4.width = 40;
    g4.height = 30;
    fixtures::PageSpec gray = fixtures::gray_page(COMPRESSION_LZW);
    gray.width = 50;
    gray.height = 20;
    ASSERT_TRUE(fixtures::write_tiff(sources() / "a.tif", {g4, gray}));
    fixtures::JpegSpec jpeg;
    jpeg.width = 24;
    jpeg.height = 16;
    fixtures::write_file(sources() / "b.jpg", fixtures::make_jpeg(jpeg));
    fixtures::write_file(sources() / "c.png",
                         fixtures::make_png(30, 10, fixtures::pattern_pixels(30, 10, 1)));
    fixtures::write_file(sources() / "d.bmp",
                         fixtures::make_bmp(12, 14, fixtures::pattern_pixels(12, 14, 2)));
    // Not an image at all: logged and left out by both outputs alike.
    fixtures::write_file(sources() / "e.tif", std::vector<uint8_t>(64, 0x20));
    fixtures::write_file(sources() / "f.gif",
                         fixtures::make_gif(18, 9, fixtures::pattern_pixels(18, 9, 3)));
    const std::vector<std::string> names{"a.tif", "b.jpg", "c.png", "d.bmp", "e.tif", "f.gif"};

    ASSERT_EQ(merge_run(sources().wstring(), wide(names), (outputs() / "book.tif").wstring(), 0, 0),
              1);
    // The TIFF run's log is kept and then reset, so the PDF run's entries are compared one for one
    // instead of being appended after them.
    const auto tiff_log = fixtures::read_error_log(log_path());
    error_log_reset();
    MergeOutcome outcome;
    ASSERT_EQ(merge_run(sources().wstring(), wide(names), (outputs() / "book.pdf").wstring(), 0, 0,
                        {}, &outcome),
              1);

    // Both pages of a.tif come first, in their own order, then the other files in name order;
    // e.tif gives no page.
    const std::vector<Size> expected{{40, 30}, {50, 20}, {24, 16}, {30, 10}, {12, 14}, {18, 9}};
    EXPECT_EQ(tiff_page_sizes(outputs() / "book.tif"), expected);
    EXPECT_EQ(pdf_image_sizes(outputs() / "book.pdf"), expected);
    EXPECT_EQ(pdf_page_count(outputs() / "book.pdf"), 6);
    EXPECT_EQ(fixtures::read_error_log(log_path()), tiff_log);
    EXPECT_FALSE(tiff_log.empty());
    EXPECT_EQ(outcome.failed_sources, 1u);
    EXPECT_EQ(outcome.outputs_written, 1u);
    EXPECT_EQ(files_in(outputs()), (std::vector<std::string>{"book.pdf", "book.tif"}));
}

// Five sources of widths 10 to 14, with arguments 1 and 2, make three outputs holding 2, 2 and 1
// pages. Each name takes a two-digit number, and the upper-case ".PDF" extension is kept as given.
TEST_F(PdfMerge, SeriesOfPdfsKeepsTheOutputsExtension)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 5; ++i) {
        names.push_back("s" + std::to_string(i) + ".tif");
        write_source(names.back(), 10 + i);
    }
    ASSERT_EQ(merge_run(sources().wstring(), wide(names), (outputs() / "Book.PDF").wstring(), 1, 2),
              1);
    EXPECT_EQ(files_in(outputs()),
              (std::vector<std::string>{"Book_01.PDF", "Book_02.PDF", "Book_03.PDF"}));
    EXPECT_EQ(pdf_image_sizes(outputs() / "Book_01.PDF"), (std::vector<Size>{{10, 8}, {11, 8}}));
    EXPECT_EQ(pdf_image_sizes(outputs() / "Book_02.PDF"), (std::vector<Size>{{12, 8}, {13, 8}}));
    EXPECT_EQ(pdf_image_sizes(outputs() / "Book_03.PDF"), (std::vector<Size>{{14, 8}}));
    EXPECT_TRUE(fixtures::read_error_log(log_path()).empty());
}

TEST_F(PdfMerge, StopLeavesTheEarlierFileAndNoTemporary)
{
    const struct
    {
        int limit;
        int n;
    } rows[] = {{0, 0}, {1, 2}};
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 4; ++i) {
        names.push_back("s" + std::to_string(i) + ".tif");
        write_source(names.back(), 10 + i);
    }
    const fs::path output = outputs() / "book.pdf";
    // 300 filler bytes stand for an earlier book.pdf; only their byte-for-byte survival is
    // checked.
    const std::vector<uint8_t> earlier(300, 0x44);
    fixtures::write_file(output, earlier);
    for (const auto& row : rows) {
        SCOPED_TRACE("limit " + std::to_string(row.limit));
        std::atomic<bool> stop{false};
        MergeOutcome outcome;
        const int result = merge_run(
            sources().wstring(), wide(names), output.wstring(), row.limit, row.n,
            [&](const std::wstring&, size_t position, size_t) {
                // Position 2 is the third source, so the stop comes after pages have already gone
                // into a temporary. The run returns 0 and marks itself stopped, and the folder
                // keeps only the untouched earlier file.
                if (position == 2)
                    stop = true;
            },
            &outcome, &stop);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(outcome.stopped);
        EXPECT_EQ(files_in(outputs()), std::vector<std::string>{"book.pdf"});
        EXPECT_EQ(fixtures::read_file(output), earlier);
    }
}

// The rows are checked through merge_output_refusal, which writes nothing. taken.pdf is a
// directory. With three names at two per output, shelf.pdf becomes shelf_01.pdf and shelf_02.pdf,
// and shelf_02.pdf is a directory. A series in the source folder, whose names include the listed
// book_02.pdf, is refused as OutputIsSource. A log equal to a series member, to the single output,
// or to a source collides; book_01.tif does not, because only its extension differs from
// book_01.pdf.
TEST_F(PdfMerge, RefusalsHoldForPdfOutputs)
{
    fs::create_directory(outputs() / "taken.pdf");
    fs::create_directory(outputs() / "shelf_02.pdf");
    const std::vector<std::wstring> names{L"a.tif", L"b.tif", L"book_02.pdf"};
    const struct
    {
        fs::path output;
        int limit;
        fs::path log;
        MergeRefusal refusal;
    } rows[] = {
        {outputs() / "taken.pdf", 0, {}, MergeRefusal::OutputNotCreatable},
        {outputs() / "shelf.pdf", 1, {}, MergeRefusal::OutputNotCreatable},
        {sources() / "book.pdf", 1, {}, MergeRefusal::OutputIsSource},
        {outputs() / "book.pdf", 1, outputs() / "book_01.pdf", MergeRefusal::LogCollides},
        {outputs() / "book.PDF", 0, outputs() / "book.PDF", MergeRefusal::LogCollides},
        {outputs() / "book.pdf", 1, sources() / "a.tif", MergeRefusal::LogCollides},
        {outputs() / "book.pdf", 1, outputs() / "book_01.tif", MergeRefusal::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.output.string() + " " + row.log.string());
        EXPECT_EQ(merge_output_refusal(sources().wstring(), names, row.output.wstring(), row.limit,
                                       2, row.log.wstring()),
                  row.refusal);
    }
    MergeOutcome outcome;
    // The refused run returns 0 and sets refused. The out folder holds only its two directories,
    // and the source folder stays empty.
    EXPECT_EQ(merge_run(sources().wstring(), names, (sources() / "book.pdf").wstring(), 1, 2, {},
                        &outcome),
              0);
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(files_in(outputs()), (std::vector<std::string>{"shelf_02.pdf", "taken.pdf"}));
    EXPECT_TRUE(files_in(sources()).empty());
}

// --pdf without -o writes src.pdf beside the source folder, and an -o name ending in ".Pdf"
// chooses PDF whatever its case. --pdf with a .tif output exits with 2 and writes nothing, which
// the check after the loop confirms for x.tif.
TEST_F(PdfMerge, CommandLineChoosesPdfByNameOrOption)
{
    write_source("a.tif", 10);
    write_source("b.tif", 11);
    const std::string log = log_path().string();
    const struct
    {
        std::vector<std::string> arguments;
        int exit_code;
        fs::path written; // empty: nothing written
    } rows[] = {
        {{"merge", sources().string(), "--pdf", "-q", "--log", log}, 0, m_folder.file("src.pdf")},
        {{"merge", sources().string(), "-o", (outputs() / "x.Pdf").string(), "-q", "--log", log},
         0,
         outputs() / "x.Pdf"},
        {{"merge", sources().string(), "--pdf", "-o", (outputs() / "x.tif").string(), "--log", log},
         2,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.size());
        const fixtures::CommandResult result = fixtures::run_cli(row.arguments);
        EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
        if (!row.written.empty()) {
            EXPECT_EQ(pdf_image_sizes(row.written), (std::vector<Size>{{10, 8}, {11, 8}}));
        }
    }
    EXPECT_FALSE(fs::exists(outputs() / "x.tif"));
}

} // namespace
