// The merge engine: dispatch by first bytes, numbered outputs, log codes, and outputs that
// replace an earlier file only when they are complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>

#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "merge/merge_request.h"
#include "merge/size_estimate.h"
#include "platform/pending_files.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The reason texts the error log pairs with a path. The tests compare log entries against these
// exact wide strings, so they must match what the engine writes, character for character.
const std::wstring add_failed = L"添加失败";
const std::wstring unknown_kind = L"文件类型无法识别";
const std::wstring empty_file = L"是空文件";
const std::wstring create_failed = L"创建失败";
const std::wstring corrupt = L"文件损坏";

// A scratch folder with a source folder, an output folder and the error log.
class MergeEngine : public ::testing::Test
{
  protected:
    // Points the engine's error log at log_path() before resetting it, so every run in the test
    // writes to the same file that log() reads back.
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
    // Returns the log as (path, reason) pairs in file order. Tests compare whole vectors, so both
    // the order and the number of entries matter.
    std::vector<std::pair<std::wstring, std::wstring>> log() const
    {
        return fixtures::read_error_log(log_path());
    }
    // Builds the pair a failing source is expected to produce. The path is the full one under
    // sources(), not the bare name passed to run().
    std::pair<std::wstring, std::wstring> entry(const std::string& source,
                                                const std::wstring& reason) const
    {
        return {(sources() / source).wstring(), reason};
    }
    // Widens each name and hands it to merge_run together with the sources folder. The tests pair
    // limit 0 with n 0 for a single unnumbered output, and limit 1 with n > 0 for numbered parts.
    // They expect 1 from a finished run and 0 from a refused, stopped or failed one.
    int run(const std::vector<std::string>& names, const fs::path& output, int limit = 0, int n = 0,
            const MergeProgress& progress = {})
    {
        std::vector<std::wstring> wide;
        for (const auto& name : names)
            wide.push_back(fs::path(name).wstring());
        return merge_run(sources().wstring(), wide, output.wstring(), limit, n, progress);
    }
    // A one-page LZW source whose pixels depend on `seed`.
    void write_source(const std::string& name, uint32_t seed, uint32_t pages = 1)
    {
        // Every page is a single strip, and its pattern seed is seed*10+p. For example, seed 3
        // with two pages gives seeds 30 and 31. Distinct seeds give distinct strips, so raw_chunks
        // comparisons can tell sources apart.
        std::vector<fixtures::PageSpec> specs;
        for (uint32_t p = 0; p < pages; ++p) {
            fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
            page.rows_per_strip = page.height;
            page.pattern_seed = seed * 10 + p;
            specs.push_back(page);
        }
        // A fatal assertion in a helper returns only from the helper, so the calling test goes on
        // after a failed write.
        ASSERT_TRUE(fixtures::write_tiff(sources() / name, specs));
    }
    // The names are sorted so that comparisons with expected lists do not depend on directory
    // iteration order.
    std::vector<std::string> files_in(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every path the fixture hands out lies inside this scratch folder.
    fixtures::ScratchFolder m_folder;
};

// Returns 0 when the file cannot be opened, when the page does not exist or when the tag is unset.
// A 0 result therefore cannot be told apart from a stored 0.
uint16_t page_field16(const fs::path& path, int page, uint32_t tag)
{
    fixtures::TiffHandle tiff = fixtures::open_tiff(path, "r");
    uint16_t value = 0;
    if (tiff && TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)))
        TIFFGetField(tiff.get(), tag, &value);
    return value;
}

// Sources are split in order into groups of n, each written to a part with a two-digit suffix.
// Five sources at n 2 give book_01, book_02 and book_03 with 2, 2 and 1 pages. Three sources at n
// 5 fit in one group and keep the plain name book.tif.
TEST_F(MergeEngine, NumberedOutputs)
{
    const struct
    {
        int sources;
        int n;
        // std::map orders the parts by name. This matches both the sorted files_in list and the
        // order in which sources fill the parts.
        std::map<std::string, int> outputs; // name -> number of sources in it
    } rows[] = {
        {5, 2, {{"book_01.tif", 2}, {"book_02.tif", 2}, {"book_03.tif", 1}}},
        {4, 2, {{"book_01.tif", 2}, {"book_02.tif", 2}}},
        {3, 5, {{"book.tif", 3}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.sources) + " sources, N = " + std::to_string(row.n));
        // The folder is emptied between rows so that a part left by an earlier row (book_03 from
        // the five-source row) cannot be counted again.
        fs::remove_all(outputs());
        fs::create_directory(outputs());
        std::vector<std::string> names;
        for (int i = 0; i < row.sources; ++i) {
            names.push_back("s" + std::to_string(i) + ".tif");
            write_source(names.back(), static_cast<uint32_t>(i));
        }
        ASSERT_EQ(run(names, outputs() / "book.tif", 1, row.n), 1);
        std::vector<std::string> expected_names;
        for (const auto& [name, count] : row.outputs)
            expected_names.push_back(name);
        EXPECT_EQ(files_in(outputs()), expected_names);
        // The source index runs across all parts. In the first row, book_02's page 0 must hold the
        // strip of s2.tif and book_03's page 0 that of s4.tif.
        int source = 0;
        for (const auto& [name, count] : row.outputs) {
            ASSERT_EQ(fixtures::tiff_page_count(outputs() / name), count) << name;
            for (int page = 0; page < count; ++page, ++source)
                EXPECT_EQ(fixtures::raw_chunks(outputs() / name, page),
                          fixtures::raw_chunks(sources() / names[source], 0));
        }
        EXPECT_TRUE(log().empty());
    }
}

// A shorter series run over an older, longer one leaves the older parts as they are, and
// says which they are, in both front ends' words.
TEST_F(MergeEngine, OlderPartsBesideAShorterSeriesAreNamed)
{
    // This first run of 10 sources at n 2 makes five parts, book_01 to book_05. The rows below run
    // over them.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("s" + std::to_string(i) + ".tif");
        write_source(names.back(), static_cast<uint32_t>(i));
    }
    ASSERT_EQ(run(names, outputs() / "book.tif", 1, 2), 1);
    ASSERT_EQ(files_in(outputs()).size(), 5u);

    // older lists the parts of the first series that are left beside the new output. Six sources
    // at n 2 rewrite book_01 to book_03, leaving book_04 and book_05. Ten sources rewrite all five
    // parts. Limit 0 writes only book.tif, so every numbered part is left.
    const struct
    {
        size_t sources;
        int limit;
        std::vector<std::wstring> older;
    } rows[] = {
        {6, 1, {L"book_04.tif", L"book_05.tif"}},
        {10, 1, {}},
        // One output without numbers: every numbered part is older.
        {2, 0, {L"book_01.tif", L"book_02.tif", L"book_03.tif", L"book_04.tif", L"book_05.tif"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sources);
        std::vector<std::wstring> sources_wide;
        for (size_t i = 0; i < row.sources; ++i)
            sources_wide.push_back(fs::path(names[i]).wstring());
        // The optional outcome reports older parts as full paths; here only their file names are
        // compared.
        MergeOutcome outcome;
        ASSERT_EQ(merge_run(sources().wstring(), sources_wide, (outputs() / "book.tif").wstring(),
                            row.limit, 2, {}, &outcome),
                  1);
        std::vector<std::wstring> older;
        for (const auto& path : outcome.older_parts)
            older.push_back(fs::path(path).filename().wstring());
        EXPECT_EQ(older, row.older);
        // For both front ends, the words must begin with the finishing sentence. They must equal
        // that sentence exactly only when no older part exists; otherwise each older name must
        // appear in them.
        for (const FrontEnd front_end : {FrontEnd::Window, FrontEnd::CommandLine}) {
            const std::wstring words = merge_words(outcome, front_end);
            EXPECT_EQ(words.rfind(L"合并完成。", 0), 0u);
            for (const auto& name : row.older)
                EXPECT_NE(words.find(name), std::wstring::npos) << fs::path(name).string();
            EXPECT_EQ(words == L"合并完成。", row.older.empty());
        }
    }
    // The second row rewrote book_05 from s8 and s9, and the third row left it alone, so it still
    // holds two pages.
    EXPECT_EQ(fixtures::tiff_page_count(outputs() / "book_05.tif"), 2);
}

// A rename that fails on its third call, as for a part owned by another user in a sticky
// folder: the earlier series comes back whole, as the run's words say.
int renames_before_failure = 0;
// A replacement rename installed through set_pending_rename. It counts calls in the global
// counter, fails the third call with EPERM and passes every other call on to std::rename. The
// counter is never cleared here, so each test must reset it before the run.
int rename_failing_third(const char* from, const char* to)
{
    if (++renames_before_failure == 3) {
        errno = EPERM;
        return -1;
    }
    return std::rename(from, to);
}

// Eight sources at n 2 would give four parts, against an earlier series of three text files. The
// third rename fails, and the test requires result 0, EPERM in output_error and exactly the three
// earlier files with their earlier text. No new part, book_04 included, may remain in the folder.
TEST_F(MergeEngine, SeriesWhoseThirdRenameFailsLeavesTheEarlierSeries)
{
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("s" + std::to_string(i) + ".tif");
        write_source(names.back(), static_cast<uint32_t>(i));
    }
    const std::vector<std::string> earlier{"book_01.tif", "book_02.tif", "book_03.tif"};
    for (const auto& name : earlier)
        fixtures::write_text(outputs() / name, "earlier " + name);

    renames_before_failure = 0;
    platform::set_pending_rename(rename_failing_third);
    MergeOutcome outcome;
    std::vector<std::wstring> wide;
    for (const auto& name : names)
        wide.push_back(fs::path(name).wstring());
    const int result = merge_run(sources().wstring(), wide, (outputs() / "book.tif").wstring(), 1,
                                 2, {}, &outcome);
    // The default rename is restored right after the run, so later tests in the same process do
    // not see the failing hook.
    platform::set_pending_rename(nullptr);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(outcome.output_error, EPERM);
    EXPECT_EQ(files_in(outputs()), earlier);
    for (const auto& name : earlier)
        EXPECT_EQ(fixtures::read_text(outputs() / name), "earlier " + name);
}

// The kind of each source comes from its content, not its extension: v.tif holds a PNG, x.tif a
// JPEG and y.jpg a TIFF. w.tif is a three-byte TIFF start that cannot be added, and z.tif is plain
// text of no known kind. Only v, x and y give pages, in source order.
TEST_F(MergeEngine, KindIsTakenFromTheFirstBytes)
{
    // A 32x32 JPEG whose bytes must later appear unchanged in the output.
    const std::vector<uint8_t> jpeg = fixtures::make_jpeg({.width = 32, .height = 32});
    fixtures::write_file(sources() / "w.tif", {'I', 'I', 42});
    fixtures::write_file(sources() / "x.tif", jpeg);
    write_source("y.jpg", 1);
    fixtures::write_file(sources() / "z.tif",
                         std::vector<uint8_t>{'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'});
    const auto pixels = fixtures::pattern_pixels(5, 3, 2);
    fixtures::write_file(sources() / "v.tif", fixtures::make_png(5, 3, pixels));
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"v.tif", "w.tif", "x.tif", "y.jpg", "z.tif"}, output), 1);

    ASSERT_EQ(fixtures::tiff_page_count(output), 3);
    fixtures::TiffHandle tiff = fixtures::open_tiff(output, "r");
    // The open handle starts at the first directory, the PNG page. Its decoded pixels must equal
    // the PNG's own, so the image is stored without loss.
    EXPECT_EQ(fixtures::tiff_page_pixels(tiff.get()), pixels);
    EXPECT_EQ(page_field16(output, 1, TIFFTAG_COMPRESSION), COMPRESSION_JPEG);
    // The JPEG source becomes page 1, with JPEG compression and its whole file as the page's only
    // raw chunk, so it is not recompressed.
    EXPECT_EQ(fixtures::raw_chunks(output, 1), std::vector<std::vector<uint8_t>>{jpeg});
    EXPECT_EQ(fixtures::raw_chunks(output, 2), fixtures::raw_chunks(sources() / "y.jpg", 0));
    // Entries follow source order, and only the two sources that gave no page appear.
    const decltype(log()) expected{entry("w.tif", add_failed), entry("z.tif", unknown_kind)};
    EXPECT_EQ(log(), expected);
}

// The five-page source keeps its first two pages. The failure on page index 2 drops that page and
// pages 3 and 4, and next.tif's page follows as output page 2. A single add_failed entry names
// five.tif.
TEST_F(MergeEngine, AFailedPageEndsItsFileAndTheNextFileFollows)
{
    write_source("five.tif", 1, 5);
    write_source("next.tif", 2);
    // The third page's only strip lies past the end of the file.
    ASSERT_TRUE(fixtures::patch_entry(sources() / "five.tif", 2, TIFFTAG_STRIPOFFSETS, TIFF_LONG,
                                      0x7FFFFF00));
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"five.tif", "next.tif"}, output), 1);

    ASSERT_EQ(fixtures::tiff_page_count(output), 3);
    EXPECT_EQ(fixtures::raw_chunks(output, 0), fixtures::raw_chunks(sources() / "five.tif", 0));
    EXPECT_EQ(fixtures::raw_chunks(output, 1), fixtures::raw_chunks(sources() / "five.tif", 1));
    EXPECT_EQ(fixtures::raw_chunks(output, 2), fixtures::raw_chunks(sources() / "next.tif", 0));
    const decltype(log()) expected{entry("five.tif", add_failed)};
    EXPECT_EQ(log(), expected);
}

// The copy of the output's first page fails after its first strip went out: no directory of
// that page may stay, or the whole output would be unreadable elsewhere.
TEST_F(MergeEngine, AFailedFirstPageLeavesNoDirectoryBehind)
{
    // Big-endian 16-bit samples are decoded and written again for a little-endian output;
    // the second strip's Deflate data is spoilt, so the copy fails there.
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_ADOBE_DEFLATE);
    // The "wb" mode writes the source big-endian, and the 16-bit samples force a decode and
    // rewrite instead of a raw copy.
    page.bits_per_sample = 16;
    ASSERT_TRUE(fixtures::write_tiff(sources() / "broken.tif", {page}, "wb"));
    // Parses the source's first directory to find where its second strip starts; the page must
    // have at least two strips for the damage to come after the first one.
    const auto ifd = fixtures::read_ifd(sources() / "broken.tif");
    ASSERT_TRUE(ifd.has_value());
    const fixtures::IfdEntry* offsets = ifd->find(TIFFTAG_STRIPOFFSETS);
    ASSERT_TRUE(offsets != nullptr && offsets->count >= 2);
    std::vector<uint8_t> bytes = fixtures::read_file(sources() / "broken.tif");
    const uint64_t second = offsets->number(1);
    // Makes sure the four overwritten bytes lie inside the file.
    ASSERT_LT(second + 4, bytes.size());
    // Overwrites the start of the second strip's Deflate data with 0xFF. Decoding then fails after
    // the first strip has already been written.
    for (uint64_t i = second; i < second + 4; ++i)
        bytes[i] = 0xFF;
    fixtures::write_file(sources() / "broken.tif", bytes);
    write_source("next.tif", 2);
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"broken.tif", "next.tif"}, output), 1);

    // Exactly one directory remains. broken.tif's partly written page left none, so next.tif's
    // page is the first.
    EXPECT_EQ(fixtures::count_ifds(output), 1);
    EXPECT_EQ(fixtures::raw_chunks(output, 0), fixtures::raw_chunks(sources() / "next.tif", 0));
    fixtures::TiffHandle merged = fixtures::open_tiff(output, "r");
    ASSERT_TRUE(merged);
    // libtiff must be able to decode the surviving page, which shows the file is readable as a
    // whole.
    EXPECT_TRUE(fixtures::tiff_page_pixels(merged.get()).has_value());
    const decltype(log()) expected{entry("broken.tif", add_failed)};
    EXPECT_EQ(log(), expected);
}

// A directory marked as a reduced image does not count as a page. empty.tif therefore has no pages
// and is logged as empty, while page.tif still gives the single output page.
TEST_F(MergeEngine, FileWithoutPagesIsLoggedAsEmpty)
{
    fixtures::PageSpec reduced = fixtures::gray_page(COMPRESSION_LZW);
    reduced.subfile_type = FILETYPE_REDUCEDIMAGE;
    ASSERT_TRUE(fixtures::write_tiff(sources() / "empty.tif", {reduced}));
    write_source("page.tif", 1);
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"empty.tif", "page.tif"}, output), 1);

    EXPECT_EQ(fixtures::tiff_page_count(output), 1);
    const decltype(log()) expected{entry("empty.tif", empty_file)};
    EXPECT_EQ(log(), expected);
}

TEST_F(MergeEngine, OldStyleJpegPageBecomesANewStyleSingleStripPage)
{
    fixtures::JpegSpec spec;
    spec.width = 48;
    spec.height = 32;
    // The 48x32 stream is wrapped in an old-style JPEG page. The output page must hold this same
    // stream as one chunk, tagged as new-style JPEG with YCbCr photometric.
    const std::vector<uint8_t> stream = fixtures::make_jpeg(spec);
    fixtures::write_file(sources() / "old.tif",
                         fixtures::build_raw_tiff({fixtures::old_style_jpeg_page(stream, 48, 32)}));
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"old.tif"}, output), 1);

    EXPECT_EQ(page_field16(output, 0, TIFFTAG_COMPRESSION), COMPRESSION_JPEG);
    EXPECT_EQ(page_field16(output, 0, TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_YCBCR);
    EXPECT_EQ(fixtures::raw_chunks(output, 0), std::vector<std::vector<uint8_t>>{stream});
    EXPECT_TRUE(log().empty());
}

// Pages whose JPEG stream cannot stand for the page are copied as they are: RGB and
// WhiteIsZero data a JPEG reader would show in other colours, tiles that are separate streams.
TEST_F(MergeEngine, JpegPagesThatAreCopiedRaw)
{
    fixtures::PageSpec white_is_zero = fixtures::gray_page(COMPRESSION_JPEG);
    white_is_zero.photometric = PHOTOMETRIC_MINISWHITE;
    // Tiled 16x16 YCbCr JPEG pages, with and without JPEG tables. Each tile is its own stream, so
    // no single stream can stand for the page.
    fixtures::PageSpec tiled = fixtures::jpeg_ycbcr_page(true);
    tiled.tile_width = 16;
    tiled.tile_length = 16;
    fixtures::PageSpec tiled_without_tables = tiled;
    tiled_without_tables.jpeg_tables = false;
    const struct
    {
        const char* name;
        fixtures::PageSpec page;
    } rows[] = {{"rgb.tif", fixtures::rgb_page(COMPRESSION_JPEG)},
                {"white.tif", white_is_zero},
                {"tiled.tif", tiled},
                {"tiles.tif", tiled_without_tables}};
    std::vector<std::string> names;
    for (const auto& row : rows) {
        ASSERT_TRUE(fixtures::write_tiff(sources() / row.name, {row.page}));
        names.push_back(row.name);
    }
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run(names, output), 1);

    ASSERT_EQ(fixtures::tiff_page_count(output), 4);
    // Every page keeps JPEG compression and the source's photometric value, and its raw chunks
    // match the source's byte for byte.
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(names[static_cast<size_t>(page)]);
        const fs::path source = sources() / names[static_cast<size_t>(page)];
        EXPECT_EQ(page_field16(output, page, TIFFTAG_COMPRESSION), COMPRESSION_JPEG);
        EXPECT_EQ(page_field16(output, page, TIFFTAG_PHOTOMETRIC),
                  page_field16(source, 0, TIFFTAG_PHOTOMETRIC));
        EXPECT_EQ(fixtures::raw_chunks(output, page), fixtures::raw_chunks(source, 0));
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(MergeEngine, RewrappedPageKeepsItsIccProfile)
{
    fixtures::PageSpec page = fixtures::jpeg_ycbcr_page(true);
    page.ycbcr_vertical = 1; // in strips, only a page without vertical subsampling is rebuilt
    page.icc_profile = fixtures::sample_icc_profile(400);
    ASSERT_TRUE(fixtures::write_tiff(sources() / "icc.tif", {page}));
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"icc.tif"}, output), 1);

    fixtures::TiffHandle source = fixtures::open_tiff(sources() / "icc.tif", "r");
    fixtures::TiffHandle merged = fixtures::open_tiff(output, "r");
    ASSERT_TRUE(merged);
    // The rebuilt page is one strip whose JPEG coefficients equal those decoded from the source
    // page. The data is therefore rewrapped, not re-encoded.
    EXPECT_EQ(TIFFNumberOfStrips(merged.get()), 1u);
    const auto strips = fixtures::raw_chunks(output, 0);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(fixtures::read_jpeg_coefficients(strips[0]),
              fixtures::tiff_page_jpeg_coefficients(source.get()));
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    // The ICC profile is read back as a length and a data pointer, and its bytes must equal the
    // 400-byte profile written into the source.
    ASSERT_TRUE(TIFFGetField(merged.get(), TIFFTAG_ICCPROFILE, &length, &data));
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), page.icc_profile);
}

// A rewrapped page says how its stream is sampled, whatever the source page's tag said;
// a sampling that TIFF cannot state leaves the page as it was, and so does vertical chroma
// subsampling in several strips (one stream would upsample across the strip seams).
TEST_F(MergeEngine, RewrappedJpegPagesStateTheirStreamsSampling)
{
    const struct
    {
        const char* name;
        uint16_t h, v;
        bool rewrapped;
    } rows[] = {{"s11.tif", 1, 1, true}, {"s21.tif", 2, 1, true},  {"s22.tif", 2, 2, false},
                {"s41.tif", 4, 1, true}, {"s12.tif", 1, 2, false}, {"s42.tif", 4, 2, false}};
    std::vector<std::string> names;
    for (const auto& row : rows) {
        fixtures::PageSpec page = fixtures::jpeg_ycbcr_page(true);
        page.ycbcr_horizontal = row.h;
        page.ycbcr_vertical = row.v;
        ASSERT_TRUE(fixtures::write_tiff(sources() / row.name, {page})) << row.name;
        names.push_back(row.name);
    }
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run(names, output), 1);

    // Collects libtiff warnings and errors raised while the merged file is opened and read in this
    // scope.
    fixtures::LibtiffMessages messages;
    fixtures::TiffHandle merged = fixtures::open_tiff(output, "r");
    ASSERT_TRUE(merged);
    for (size_t page = 0; page < std::size(rows); ++page) {
        SCOPED_TRACE(rows[page].name);
        ASSERT_TRUE(TIFFSetDirectory(merged.get(), static_cast<tdir_t>(page)));
        uint16_t h = 0, v = 0;
        // TIFFGetFieldDefaulted supplies libtiff's default when the tag is absent. Matching the
        // row's factors therefore checks what a reader will see, whether or not the tag was
        // written.
        ASSERT_TRUE(TIFFGetFieldDefaulted(merged.get(), TIFFTAG_YCBCRSUBSAMPLING, &h, &v));
        EXPECT_EQ(h, rows[page].h);
        EXPECT_EQ(v, rows[page].v);
        // A rewrapped page holds one strip; a copied one keeps the source's strips.
        const auto strips = fixtures::raw_chunks(output, static_cast<int>(page));
        const auto source_strips = fixtures::raw_chunks(sources() / rows[page].name, 0);
        // Each source must have several strips; otherwise a single output strip could not show
        // that the page was rebuilt.
        ASSERT_GT(source_strips.size(), 1u);
        EXPECT_EQ(strips.size() == 1, rows[page].rewrapped);
        EXPECT_EQ(strips == source_strips, !rows[page].rewrapped);
        EXPECT_TRUE(fixtures::tiff_page_pixels(merged.get()).has_value());
    }
    // gtest evaluates the streamed message only on failure, so front() is called only when the
    // list is not empty.
    EXPECT_TRUE(messages.warnings().empty()) << messages.warnings().front();
    EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();
    EXPECT_TRUE(log().empty());
}

// XMP, IPTC and Photoshop blobs and the EXIF and GPS directories stay with their page,
// whether it is copied or rebuilt from its JPEG stream.
TEST_F(MergeEngine, PagesKeepTheirMetadata)
{
    // Takes the page by value and sets a hook that writes metadata_sample(seed) into the open
    // TIFF. Each page can then be checked against its own seed.
    const auto with_metadata = [](fixtures::PageSpec page, int seed) {
        page.before_tags = [seed](TIFF* tif) {
            EXPECT_TRUE(fixtures::write_metadata(tif, fixtures::metadata_sample(seed)));
        };
        return page;
    };
    fixtures::PageSpec described = with_metadata(fixtures::jpeg_ycbcr_page(true), 1);
    described.ycbcr_vertical = 1; // in strips, only a page without vertical subsampling is rebuilt
    described.texts = {{TIFFTAG_IMAGEDESCRIPTION, "Folio 1r"}, {TIFFTAG_ARTIST, "Scriptorium"}};
    // A further hook sets a non-default orientation, which must survive the rebuild of page 0.
    described.extra_tags = [](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTRIGHT);
    };
    ASSERT_TRUE(fixtures::write_tiff(
        sources() / "a.tif", {described, with_metadata(fixtures::gray_page(COMPRESSION_LZW), 2)}));
    ASSERT_TRUE(fixtures::write_tiff(sources() / "b.tif",
                                     {with_metadata(fixtures::gray_page(COMPRESSION_JPEG), 3)}));
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"a.tif", "b.tif"}, output), 1);

    fixtures::LibtiffMessages messages;
    fixtures::TiffHandle merged = fixtures::open_tiff(output, "r");
    ASSERT_TRUE(merged);
    // Seeds in output page order: a.tif's JPEG page and LZW page, then b.tif's gray JPEG page.
    const int seeds[] = {1, 2, 3};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(TIFFSetDirectory(merged.get(), static_cast<tdir_t>(page)));
        fixtures::expect_same_metadata(fixtures::metadata_sample(seeds[page]),
                                       fixtures::read_metadata(merged.get()));
        EXPECT_TRUE(fixtures::tiff_page_pixels(merged.get()).has_value());
    }
    // The JPEG pages were rebuilt as single strips, the first one keeping its text tags and
    // orientation.
    EXPECT_EQ(fixtures::raw_chunks(output, 0).size(), 1u);
    ASSERT_TRUE(TIFFSetDirectory(merged.get(), 0));
    const char* description = nullptr;
    const char* artist = nullptr;
    ASSERT_TRUE(TIFFGetField(merged.get(), TIFFTAG_IMAGEDESCRIPTION, &description));
    ASSERT_TRUE(TIFFGetField(merged.get(), TIFFTAG_ARTIST, &artist));
    EXPECT_STREQ(description, "Folio 1r");
    EXPECT_STREQ(artist, "Scriptorium");
    EXPECT_EQ(page_field16(output, 0, TIFFTAG_ORIENTATION), ORIENTATION_BOTRIGHT);
    // Page 2, b.tif's gray JPEG page, also ends up as a single strip.
    EXPECT_EQ(fixtures::raw_chunks(output, 2).size(), 1u);
    EXPECT_TRUE(messages.warnings().empty()) << messages.warnings().front();
    EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();
    EXPECT_TRUE(log().empty());
}

TEST_F(MergeEngine, CorruptImageIsAddedAndLogged)
{
    fixtures::write_file(sources() / "bad.gif", fixtures::make_gif_with_bad_code());
    const fs::path output = outputs() / "book.tif";

    EXPECT_EQ(run({"bad.gif"}, output), 1);

    // The damaged GIF still gives a page, and its log entry carries the corrupt reason instead of
    // add_failed.
    EXPECT_EQ(fixtures::tiff_page_count(output), 1);
    const decltype(log()) expected{entry("bad.gif", corrupt)};
    EXPECT_EQ(log(), expected);
}

TEST_F(MergeEngine, ExistingOutputIsReplaced)
{
    write_source("a.tif", 1);
    const fs::path output = outputs() / "book.tif";
    // A 50000-byte file of filler already holds the output name.
    fixtures::write_file(output, std::vector<uint8_t>(50000, 0x11));

    EXPECT_EQ(run({"a.tif"}, output), 1);

    EXPECT_EQ(fixtures::tiff_page_count(output), 1);
    // Only book.tif is left in the folder, so no working file remains after the replacement.
    EXPECT_EQ(files_in(outputs()), std::vector<std::string>{"book.tif"});
}

// An output name, as entered or numbered, that is one of the run's sources refuses the run
// before anything is written; the source stays as it was.
TEST_F(MergeEngine, OutputThatIsASourceRefusesTheRun)
{
    const struct
    {
        int n;
        const char* source_named_as_output;
    } rows[] = {{0, "book.tif"}, {2, "book_01.tif"}, {2, "book_02.tif"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source_named_as_output);
        // Sources are rebuilt for every row, with three plain sources and a four-page source whose
        // name clashes with an output name.
        fs::remove_all(sources());
        fs::create_directory(sources());
        for (uint32_t i = 0; i < 3; ++i)
            write_source("p" + std::to_string(i) + ".tif", i);
        write_source(row.source_named_as_output, 9, 4);
        const std::vector<uint8_t> before =
            fixtures::read_file(sources() / row.source_named_as_output);
        const std::vector<std::wstring> names{
            L"p0.tif", fs::path(row.source_named_as_output).wstring(), L"p1.tif", L"p2.tif"};
        // Numbered names such as book_01 are produced only with a nonzero limit and n, so limit
        // follows n.
        const int limit = row.n > 0 ? 1 : 0;

        // The output is aimed into the sources folder, so the entered or numbered name collides
        // with a source. merge_check_outputs returns this exact message.
        EXPECT_EQ(merge_check_outputs(sources().wstring(), names,
                                      (sources() / "book.tif").wstring(), limit, row.n),
                  L"合并后的TIFF文件与要合并的源文件同名，请重新选择。");
        MergeOutcome outcome;
        EXPECT_EQ(merge_run(sources().wstring(), names, (sources() / "book.tif").wstring(), limit,
                            row.n, {}, &outcome),
                  0);

        // The run is marked refused, the clashing source keeps its bytes, the folder still holds
        // four files and nothing is logged.
        EXPECT_TRUE(outcome.refused);
        EXPECT_EQ(fixtures::read_file(sources() / row.source_named_as_output), before);
        EXPECT_EQ(files_in(sources()).size(), 4u);
        EXPECT_TRUE(log().empty());
    }
}

TEST_F(MergeEngine, OutputTakesItsNameOnlyWhenComplete)
{
    write_source("a.tif", 1);
    write_source("b.tif", 2);
    const fs::path output = outputs() / "book.tif";
    const std::vector<uint8_t> earlier(300, 0x22);
    fixtures::write_file(output, earlier);
    int calls = 0;

    // The progress callback receives the source path, its position and the total count.
    EXPECT_EQ(run({"a.tif", "b.tif"}, output, 0, 0,
                  [&](const std::wstring& source, size_t position, size_t count) {
                      ++calls;
                      EXPECT_EQ(source,
                                (sources() / (position == 0 ? "a.tif" : "b.tif")).wstring());
                      EXPECT_EQ(count, 2u);
                      // The earlier file is untouched while the new one is written beside it.
                      EXPECT_EQ(fixtures::read_file(output), earlier);
                      EXPECT_EQ(files_in(outputs()).size(), 2u);
                  }),
              1);

    EXPECT_EQ(calls, 2);
    // Once the run finishes, only book.tif remains, now with two pages.
    EXPECT_EQ(files_in(outputs()), std::vector<std::string>{"book.tif"});
    EXPECT_EQ(fixtures::tiff_page_count(output), 2);
}

TEST_F(MergeEngine, StopEndsTheRunBeforeTheNextSource)
{
    const struct
    {
        int limit;
        int n;
        std::vector<std::string> files; // in the output folder after the stop
    } rows[] = {
        {0, 0, {"book.tif"}},
        // A series is renamed into place as a whole: its finished first output goes too.
        {1, 2, {"book.tif"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("limit " + std::to_string(row.limit));
        fs::remove_all(outputs());
        fs::create_directory(outputs());
        std::vector<std::string> names;
        for (int i = 0; i < 4; ++i) {
            names.push_back("s" + std::to_string(i) + ".tif");
            write_source(names.back(), static_cast<uint32_t>(i));
        }
        const fs::path output = outputs() / "book.tif";
        const std::vector<uint8_t> earlier(300, 0x44);
        fixtures::write_file(output, earlier);
        // The run reads this flag through the pointer passed as its last argument. It is set from
        // inside the progress callback at position 2.
        std::atomic<bool> stop{false};
        MergeOutcome outcome;
        std::vector<size_t> positions;
        std::vector<std::wstring> wide;
        for (const auto& name : names)
            wide.push_back(fs::path(name).wstring());
        const int result = merge_run(
            sources().wstring(), wide, output.wstring(), row.limit, row.n,
            [&](const std::wstring&, size_t position, size_t) {
                positions.push_back(position);
                if (position == 2)
                    stop = true;
            },
            &outcome, &stop);

        // A stopped run returns 0 and sets stopped. In both rows, book.tif keeps its earlier bytes
        // and no part is left in the folder, not even a series' finished first output.
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(outcome.stopped);
        // The source being added when the stop came is finished; no later one starts.
        EXPECT_EQ(positions, (std::vector<size_t>{0, 1, 2}));
        EXPECT_EQ(files_in(outputs()), row.files);
        EXPECT_EQ(fixtures::read_file(output), earlier);
        EXPECT_TRUE(log().empty());
    }
}

TEST_F(MergeEngine, DiscardedOutputLeavesTheEarlierFile)
{
    const fs::path output = outputs() / "book.tif";
    const std::vector<uint8_t> earlier(300, 0x33);
    fixtures::write_file(output, earlier);
    // Opens and discards an output directly, without a run. The earlier file must keep its bytes,
    // and no other file may remain.
    TIFF* tiff = open_merge_output(output.wstring());
    ASSERT_NE(tiff, nullptr);
    discard_merge_output(tiff);
    EXPECT_EQ(fixtures::read_file(output), earlier);
    EXPECT_EQ(files_in(outputs()), std::vector<std::string>{"book.tif"});
}

TEST_F(MergeEngine, OutputThatCannotBeCreatedEndsTheRun)
{
    write_source("a.tif", 1);
    // The output's parent folder does not exist, so the output cannot be created.
    const fs::path output = outputs() / "missing" / "book.tif";
    int calls = 0;

    EXPECT_EQ(run({"a.tif"}, output, 0, 0, [&](const std::wstring&, size_t, size_t) { ++calls; }),
              0);

    // The run ends before any source is added, so progress is never called. The log entry is keyed
    // by the output path, not by a source.
    EXPECT_EQ(calls, 0);
    const decltype(log()) expected{{output.wstring(), create_failed}};
    EXPECT_EQ(log(), expected);
}

// Sources whose pages add up to more than the classic format can address (a small limit
// here) give a BigTIFF output, smaller ones a classic file; what counts is what a file holds,
// not its size: a small CMYK JPEG decodes into a large page, while a 4.5 GiB sparse file
// (a small TIFF followed by a hole) adds only its small page.
TEST_F(MergeEngine, BigTiffOnlyAboveFourGigabytes)
{
    write_source("small.tif", 1);
    write_source("large.tif", 2);
    // Extends large.tif to 9 << 29 bytes with ftruncate, leaving a hole after its small TIFF. Its
    // size on disk is large, but it holds one small page.
    const int fd = ::open((sources() / "large.tif").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{9} << 29), 0); // 4.5 GiB
    ::close(fd);
    fixtures::JpegSpec cmyk;
    cmyk.width = 64;
    cmyk.height = 64;
    cmyk.colour = fixtures::JpegCoding::Cmyk;
    fixtures::write_file(sources() / "cmyk.jpg", fixtures::make_jpeg(cmyk));
    // The limit is 16384 bytes. small.tif plus cmyk.jpg is asserted to be below it on disk, so a
    // BigTIFF in that row can only come from the decoded size of the CMYK page.
    const uint64_t limit = 16 << 10;
    ASSERT_LT(fs::file_size(sources() / "small.tif") + fs::file_size(sources() / "cmyk.jpg"),
              limit);
    const struct
    {
        std::vector<std::string> names;
        uint64_t limit; // 0: the format's own
        uint8_t version;
    } rows[] = {{{"small.tif"}, 0, 42},
                {{"small.tif", "large.tif"}, 0, 42},
                {{"small.tif", "cmyk.jpg"}, limit, 43},
                {{"small.tif"}, limit, 42}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.names.back() + " " + std::to_string(row.limit));
        // The limit is set before each run and returned to 0 after it. Because EXPECT failures do
        // not abort, later rows and tests always see the format's own limit.
        set_classic_output_limit(row.limit);
        const fs::path output = outputs() / "book.tif";
        EXPECT_EQ(run(row.names, output), 1);
        set_classic_output_limit(0);
        const std::vector<uint8_t> bytes = fixtures::read_file(output);
        ASSERT_GE(bytes.size(), 4u);
        // Byte 2 is the first version byte. For a little-endian file it is 42 in a classic TIFF
        // and 43 in a BigTIFF.
        EXPECT_EQ(bytes[2], row.version);
        EXPECT_EQ(fixtures::tiff_page_count(output), static_cast<int>(row.names.size()));
        // In every row, the first output page is small.tif's strip unchanged.
        EXPECT_EQ(fixtures::raw_chunks(output, 0),
                  fixtures::raw_chunks(sources() / "small.tif", 0));
    }
    EXPECT_TRUE(log().empty());
}

} // namespace
