/*
 * Checks that TIFFOpenW refuses a named pipe, a folder and the null device at once, without
 * hanging, leaking a descriptor or staying silent, and that regular files still open normally.
 * Each refused object comes from a small factory in a parameter table, and the test runs once per
 * entry. The open runs through a helper that can unblock a pipe, so a regression fails the test
 * instead of stalling the suite.
 */
#include "tiffio/tiff_open.h"

#include <chrono>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/tiff_fixtures.h"

using namespace fixtures;

namespace {

size_t open_descriptors()
{
    size_t count = 0;
    // Every open descriptor has one entry in /proc/self/fd, including the iterator's own; it
    // appears in every count, so comparing two counts stays fair.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Opens `path` on another thread. An open that waits for a pipe's writer is released by
// opening the pipe for writing ourselves, so a fault fails the test instead of hanging it.
TIFF* open_unblocked(const std::filesystem::path& path, const char* mode, bool& waited)
{
    auto result =
        std::async(std::launch::async, [&path, mode] { return TIFFOpenW(path.wstring(), mode); });
    // True when the open is still running after 30 seconds; result.get() below still waits for it
    // to finish.
    waited = result.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
    if (waited) {
        // A non-blocking write-only open of a pipe only succeeds while some reader holds it, so a
        // failure here is ignored.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return result.get();
}

struct NonRegularCase
{
    const char* name;
    const char* mode;
    // Makes the object under the scratch folder; returns its path.
    std::filesystem::path (*make)(const ScratchFolder&);
};

void PrintTo(const NonRegularCase& c, std::ostream* os)
{
    *os << c.name;
}

std::filesystem::path make_fifo(const ScratchFolder& dir)
{
    const auto path = dir.file("x.tif");
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

std::filesystem::path make_folder(const ScratchFolder& dir)
{
    const auto path = dir.file("folder.tif");
    std::filesystem::create_directory(path);
    return path;
}

std::filesystem::path null_device(const ScratchFolder&)
{
    return "/dev/null";
}

class TiffOpenNonRegularTest : public ::testing::TestWithParam<NonRegularCase>
{
};

TEST_P(TiffOpenNonRegularTest, GivesNullAtOnceWithoutLeakingTheDescriptor)
{
    const NonRegularCase& c = GetParam();
    ScratchFolder dir;
    const auto path = c.make(dir);
    LibtiffMessages messages;
    // Taken after the scratch folder and message capture exist, so only descriptors left by the
    // open itself change the count.
    const size_t before = open_descriptors();

    bool waited = false;
    TIFF* tif = open_unblocked(path, c.mode, waited);
    EXPECT_FALSE(waited) << "the open waited for a writer";
    EXPECT_EQ(tif, nullptr);
    if (tif != nullptr)
        TIFFClose(tif);
    EXPECT_EQ(open_descriptors(), before);
    // The refusal must reach libtiff's error handler, not just return null.
    EXPECT_FALSE(messages.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Objects, TiffOpenNonRegularTest,
                         ::testing::Values(NonRegularCase{"FifoForReading", "r", make_fifo},
                                           NonRegularCase{"FifoForWriting", "w", make_fifo},
                                           NonRegularCase{"FolderForReading", "r", make_folder},
                                           NonRegularCase{"NullDeviceForWriting", "w",
                                                          null_device}),
                         [](const ::testing::TestParamInfo<NonRegularCase>& info) {
                             // The case names become test name suffixes, so they must be unique
                             // and valid identifiers.
                             return std::string(info.param.name);
                         });

TEST(TiffOpenFifo, RegularFilesStillOpenBlocking)
{
    ScratchFolder dir;
    const auto path = dir.file("page.tif");
    ASSERT_TRUE(write_tiff(path, {gray_page(COMPRESSION_LZW)}));
    for (const char* mode : {"r", "r+"}) {
        SCOPED_TRACE(mode);
        TiffHandle tif(TIFFOpenW(path.wstring(), mode));
        ASSERT_TRUE(tif);
        // The descriptor libtiff reads from must be blocking, whether or not O_NONBLOCK was used
        // to open it.
        const int flags = ::fcntl(TIFFFileno(tif.get()), F_GETFL);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        EXPECT_EQ(TIFFNumberOfStrips(tif.get()), 3u);
    }
}

} // namespace
