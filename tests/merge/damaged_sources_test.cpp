// Sources that are damaged, change while they are read, or are no files at all: the merge
// keeps what it could read, logs the file, never makes data up and never waits on a source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "images/decode_status.h"
#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "pages/page_analysis.h"
#include "support/engine_fixtures.h"
#include "support/jpeg_page_fixtures.h"
#include "support/tiff_fixtures.h"
#include "tiffio/buffered_output.h"

namespace fs = std::filesystem;

namespace {

const std::wstring read_failed = L"读取失败";
const std::wstring corrupt = L"文件损坏";
const std::wstring unknown_kind = L"文件类型无法识别";

// Pages whose data lie beyond the first read window, one kind per row.
struct PageKind
{
    const char* name;
    fixtures::PageSpec page;
};

std::vector<PageKind> large_page_kinds()
{
    fixtures::PageSpec plain = fixtures::gray_page(COMPRESSION_NONE);
    plain.width = plain.height = 400;
    plain.rows_per_strip = 400;
    fixtures::PageSpec strips = plain;
    strips.rows_per_strip = 50;
    fixtures::PageSpec jpeg = fixtures::jpeg_ycbcr_page(true);
    jpeg.width = jpeg.height = 1200;
    jpeg.rows_per_strip = 1200;
    jpeg.jpeg_quality = 100;
    fixtures::PageSpec jpeg_strips = jpeg;
    jpeg_strips.jpeg_tables = false;
    jpeg_strips.rows_per_strip = 1200;
    const fixtures::PageSpec tiled = fixtures::tiled_page(plain, 128, 128);
    return {{"uncompressed", plain},
            {"strips", strips},
            {"tiled", tiled},
            {"jpeg", jpeg},
            {"jpeg_whole", jpeg_strips}};
}

// Three pages of `kind`, each with its own pixels.
void write_three_pages(const fs::path& path, fixtures::PageSpec page)
{
    std::vector<fixtures::PageSpec> pages;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        page.pattern_seed = seed;
        pages.push_back(page);
    }
    ASSERT_TRUE(fixtures::write_tiff(path, pages));
}

// The file offset where page `index`'s image data starts.
uint64_t page_data_offset(const fs::path& path, int index)
{
    const auto ifd = fixtures::read_ifd(path, index);
    if (!ifd)
        return 0;
    for (const uint16_t tag : {uint16_t{TIFFTAG_STRIPOFFSETS}, uint16_t{TIFFTAG_TILEOFFSETS}})
        if (const fixtures::IfdEntry* entry = ifd->find(tag))
            return entry->number(0);
    return 0;
}

// Cuts the file given to the observer just after the start of its second page's data.
std::string g_cut_file;
uint64_t g_cut_at = 0;
void cut_when_analysed(const char* file_name)
{
    if (g_cut_file == file_name)
        ::truncate(file_name, static_cast<off_t>(g_cut_at));
}

class DamagedSources : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directory(sources());
        error_log_set_path(log_path().wstring());
        error_log_reset();
    }
    void TearDown() override { t2p_set_analysis_observer(nullptr); }
    fs::path sources() const { return m_folder.file("src"); }
    fs::path output() const { return m_folder.file("book.tif"); }
    fs::path log_path() const { return m_folder.file("log.txt"); }
    std::pair<std::wstring, std::wstring> entry(const std::string& source,
                                                const std::wstring& reason) const
    {
        return {(sources() / source).wstring(), reason};
    }
    int run(const std::vector<std::string>& names, size_t* failed = nullptr, bool verify = false)
    {
        std::vector<std::wstring> wide;
        for (const auto& name : names)
            wide.push_back(fs::path(name).wstring());
        MergeOutcome outcome;
        const int result = merge_run(sources().wstring(), wide, output().wstring(), 0, 0, {},
                                     &outcome, nullptr, verify);
        if (failed != nullptr)
            *failed = outcome.failed_sources;
        return result;
    }
    // A one-page LZW source.
    void write_small(const std::string& name, uint32_t seed)
    {
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
        page.pattern_seed = seed;
        ASSERT_TRUE(fixtures::write_tiff(sources() / name, {page}));
    }

    fixtures::ScratchFolder m_folder;
};

// A source cut short after its pages were listed: its pages up to the cut go in, the page
// whose data the file no longer holds fails (nothing from an earlier page or buffer stands
// in for it), the file is logged as unreadable, and the next source follows.
TEST_F(DamagedSources, SourceThatShrinksWhileItIsRead)
{
    for (const PageKind& kind : large_page_kinds()) {
        SCOPED_TRACE(kind.name);
        error_log_reset();
        fs::remove(output());
        write_three_pages(sources() / "a.tif", kind.page);
        write_small("b.tif", 9);
        const std::vector<uint8_t> original = fixtures::read_file(sources() / "a.tif");
        const uint64_t second = page_data_offset(sources() / "a.tif", 1);
        ASSERT_GT(second, 64u << 10) << "the second page's data must lie beyond the first window";
        g_cut_file = (sources() / "a.tif").string();
        g_cut_at = second + 100;
        t2p_set_analysis_observer(cut_when_analysed);
        size_t failed = 0;
        EXPECT_EQ(run({"a.tif", "b.tif"}, &failed), 1);
        t2p_set_analysis_observer(nullptr);
        EXPECT_EQ(failed, 1u);
        EXPECT_EQ(
            fixtures::read_error_log(log_path()),
            (std::vector<std::pair<std::wstring, std::wstring>>{entry("a.tif", read_failed)}));

        // Page 1 of a.tif (as the file held it) and b.tif's page; nothing of pages 2 and 3.
        fs::path whole = m_folder.file("whole.tif");
        fixtures::write_file(whole, original);
        ASSERT_EQ(fixtures::tiff_page_count(output()), 2);
        const fixtures::TiffHandle merged = fixtures::open_tiff(output(), "r");
        const fixtures::TiffHandle first = fixtures::open_tiff(whole, "r");
        ASSERT_TRUE(merged && first);
        EXPECT_EQ(fixtures::tiff_page_pixels(merged.get()),
                  fixtures::tiff_page_pixels(first.get()));
        ASSERT_TRUE(TIFFSetDirectory(merged.get(), 1));
        const fixtures::TiffHandle b = fixtures::open_tiff(sources() / "b.tif", "r");
        EXPECT_EQ(fixtures::tiff_page_pixels(merged.get()), fixtures::tiff_page_pixels(b.get()));
    }
}

// A chain whose next-directory offset points past the end of the file is damaged, not
// ended: the pages before the break go in and the file is logged as damaged.
TEST_F(DamagedSources, BrokenDirectoryChainKeepsThePagesBeforeIt)
{
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
    write_three_pages(sources() / "a.tif", page);
    const uint64_t size = fs::file_size(sources() / "a.tif");
    ASSERT_TRUE(fixtures::point_next_directory(sources() / "a.tif", 1, size + 4096));
    write_small("b.tif", 9);
    size_t failed = 0;
    EXPECT_EQ(run({"a.tif", "b.tif"}, &failed), 1);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(fixtures::read_error_log(log_path()),
              (std::vector<std::pair<std::wstring, std::wstring>>{entry("a.tif", corrupt)}));
    EXPECT_EQ(fixtures::tiff_page_count(output()), 3);
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(fixtures::raw_chunks(output(), p), fixtures::raw_chunks(sources() / "a.tif", p))
            << p;
}

// A JPEG file without the end marker of its scan becomes a page all the same and is logged
// as damaged; a complete one is not logged.
TEST_F(DamagedSources, JpegWithoutItsEndMarkerIsAddedAndLogged)
{
    fixtures::JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    const std::vector<uint8_t> jpeg = fixtures::make_jpeg(spec);
    // The header ends where the scan data start: after the SOS segment.
    size_t scan = 0;
    for (size_t i = 2; i + 3 < jpeg.size();) {
        ASSERT_EQ(jpeg[i], 0xFF);
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        i += 2 + length;
        if (jpeg[i - 2 - length + 1] == 0xDA) {
            scan = i;
            break;
        }
    }
    ASSERT_GT(scan, 0u);
    fixtures::write_file(sources() / "a_whole.jpg", jpeg);
    fixtures::write_file(
        sources() / "b_header.jpg",
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(scan)));
    fixtures::write_file(
        sources() / "c_half.jpg",
        std::vector<uint8_t>(jpeg.begin(),
                             jpeg.begin() + static_cast<long>(scan + (jpeg.size() - scan) / 2)));
    size_t failed = 0;
    EXPECT_EQ(run({"a_whole.jpg", "b_header.jpg", "c_half.jpg"}, &failed), 1);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(fixtures::read_error_log(log_path()),
              (std::vector<std::pair<std::wstring, std::wstring>>{entry("b_header.jpg", corrupt),
                                                                  entry("c_half.jpg", corrupt)}));
    EXPECT_EQ(fixtures::tiff_page_count(output()), 3);
}

// Damage inside the scan of a JPEG file whose end marker is in place is found only when the
// data are checked; the page goes in either way.
TEST_F(DamagedSources, JpegDamagedInsideItsScanIsLoggedWhenChecked)
{
    fixtures::JpegSpec spec;
    spec.width = 256;
    spec.height = 192;
    spec = fixtures::with_test_pixels(spec);
    const std::vector<uint8_t> jpeg = fixtures::make_jpeg(spec);
    ASSERT_GT(jpeg.size(), 8000u);
    std::vector<uint8_t> damaged = jpeg;
    std::fill_n(damaged.begin() + static_cast<long>(jpeg.size() / 2), 2000, 0);
    fixtures::write_file(sources() / "a_whole.jpg", jpeg);
    fixtures::write_file(sources() / "b_damaged.jpg", damaged);
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        ASSERT_EQ(error_log_reset(), 1);
        size_t failed = 0;
        EXPECT_EQ(run({"a_whole.jpg", "b_damaged.jpg"}, &failed, verify), 1);
        EXPECT_EQ(failed, verify ? 1u : 0u);
        const auto expected = verify ? std::vector<std::pair<std::wstring, std::wstring>>{entry(
                                           "b_damaged.jpg", corrupt)}
                                     : std::vector<std::pair<std::wstring, std::wstring>>{};
        EXPECT_EQ(fixtures::read_error_log(log_path()), expected);
        EXPECT_EQ(fixtures::tiff_page_count(output()), 2);
    }
}

// A pipe, a device and a socket named *.tif are logged and skipped, never read: the pipe
// would otherwise wait for a writer for ever. (A watchdog opens the pipe's other end if the
// merge is still waiting after a while, so that a failing run ends.)
TEST_F(DamagedSources, SourcesThatAreNoFilesAreSkippedWithoutWaiting)
{
    write_small("a.tif", 1);
    const fs::path pipe = sources() / "b_pipe.tif";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/null", sources() / "c_device.tif");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (sources() / "d_socket.tif").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    write_small("e.tif", 2);

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> had_to_unblock{false};
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
            return;
        had_to_unblock = true;
        const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });
    size_t failed = 0;
    const int result =
        run({"a.tif", "b_pipe.tif", "c_device.tif", "d_socket.tif", "e.tif"}, &failed);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    ::close(sock);

    EXPECT_FALSE(had_to_unblock) << "the merge waited on the pipe";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(failed, 3u);
    EXPECT_EQ(fixtures::read_error_log(log_path()),
              (std::vector<std::pair<std::wstring, std::wstring>>{
                  entry("b_pipe.tif", unknown_kind), entry("c_device.tif", unknown_kind),
                  entry("d_socket.tif", unknown_kind)}));
    EXPECT_EQ(fixtures::tiff_page_count(output()), 2);
}

// Read system calls of the process so far (the kernel's count).
uint64_t read_calls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return 0;
}

// A source smaller than the read window costs one read, whatever its kind: the check of its
// first bytes and the reading of its pages share one descriptor and one buffer.
TEST_F(DamagedSources, SmallSourceIsReadInOneCall)
{
    ASSERT_TRUE(fixtures::write_tiff(sources() / "g4.tif",
                                     {fixtures::bilevel_page(COMPRESSION_CCITTFAX4)}));
    fixtures::write_file(sources() / "photo.jpg", fixtures::make_jpeg({.width = 32, .height = 32}));
    ASSERT_LT(fs::file_size(sources() / "g4.tif"), 32u << 10);
    TIFF* out = open_merge_output(output().wstring());
    ASSERT_NE(out, nullptr);
    for (const char* name : {"g4.tif", "photo.jpg"}) {
        SCOPED_TRACE(name);
        // The count's own reads of /proc, measured without a source in between.
        const uint64_t start = read_calls();
        const uint64_t overhead = read_calls() - start;
        const uint64_t before = read_calls();
        EXPECT_EQ(merge_add_file(out, (sources() / name).wstring()), 1);
        EXPECT_EQ(read_calls() - before - overhead, 1u);
    }
    discard_merge_output(out);
}

} // namespace
