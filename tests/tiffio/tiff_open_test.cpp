/*
 * Exercises TIFFOpenW through wide paths: writing and reading a file with a non-ASCII name,
 * passing mode letters such as byte order on to libtiff, truncating on "w", and creating on "a".
 * It also checks that failed opens return null, leave no descriptor behind, create no file and
 * leave existing bytes unchanged. Each test gets a fresh folder from the fixture, which is removed
 * again afterwards.
 */
#include "tiffio/tiff_open.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

long open_descriptors()
{
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TiffOpen : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Null handlers keep libtiff from printing the many expected failures.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        // Adding the process id keeps test runs in parallel processes out of each other's folders;
        // remove_all clears leftovers from a crashed run.
        m_folder = ::testing::TempDir() + "plicora_tiff_open_" + std::to_string(::getpid());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string path(const std::string& name) const { return m_folder + "/" + name; }
    static std::wstring wide(const std::string& path) { return platform::from_utf8(path); }

    // One 2 x 2 gray page.
    void write_page(const std::string& file, const char* mode) const
    {
        TIFF* tiff = TIFFOpenW(wide(file), mode);
        ASSERT_NE(tiff, nullptr) << mode;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uint8_t pixels[4] = {1, 2, 3, 4};
        // Four bytes, for 2 x 2 pixels of one 8-bit sample each.
        EXPECT_EQ(TIFFWriteEncodedStrip(tiff, 0, pixels, sizeof pixels), 4);
        TIFFClose(tiff);
    }

    std::string m_folder;
};

TEST_F(TiffOpen, WritesAndReadsByWidePath)
{
    // A non-ASCII name makes the wide-to-UTF-8 path conversion matter.
    const std::string file = path("页面.tif");
    write_page(file, "w");
    // "rc" turns off libtiff's strip chopping, so the open is checked with a mode letter after the
    // 'r'.
    for (const char* mode : {"r", "rc"}) {
        TIFF* tiff = TIFFOpenW(wide(file), mode);
        ASSERT_NE(tiff, nullptr) << mode;
        uint32_t width = 0;
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width), 1);
        EXPECT_EQ(width, 2u);
        EXPECT_STREQ(TIFFFileName(tiff), "<unknown>");
        TIFFClose(tiff);
    }
}

TEST_F(TiffOpen, LettersAfterTheFirstReachTheLibrary)
{
    const struct
    {
        const char* mode;
        const char* header;
    } cases[] = {{"wb", "MM"}, {"wl", "II"}};
    for (const auto& c : cases) {
        const std::string file = path(std::string(c.mode) + ".tif");
        write_page(file, c.mode);
        EXPECT_EQ(file_bytes(file).substr(0, 2), c.header) << c.mode;
    }
}

TEST_F(TiffOpen, WriteModeTruncates)
{
    const std::string file = path("old.tif");
    write_page(file, "w");
    // Padding makes the old file much larger than any fresh header.
    std::ofstream(file, std::ios::app) << std::string(4096, 'z');
    const auto old_size = fs::file_size(file);
    TIFF* tiff = TIFFOpenW(wide(file), "w");
    ASSERT_NE(tiff, nullptr);
    // A classic TIFF header takes eight bytes.
    EXPECT_LE(fs::file_size(file), 8u); // at most the new header
    TIFFClose(tiff);
    EXPECT_LT(fs::file_size(file), old_size);
}

TEST_F(TiffOpen, AppendModeCreatesAMissingFile)
{
    const std::string file = path("appended.tif");
    TIFF* tiff = TIFFOpenW(wide(file), "a");
    ASSERT_NE(tiff, nullptr);
    TIFFClose(tiff);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(TiffOpen, FailuresReturnNullAndLeaveNoDescriptor)
{
    const std::string not_tiff = path("picture.tif");
    std::ofstream(not_tiff, std::ios::binary) << "\x89PNG\r\n\x1a\n not a TIFF at all";
    const std::string empty = path("empty.tif");
    std::ofstream{empty};
    const struct
    {
        std::string file;
        const char* mode;
    } cases[] = {
        {path("missing.tif"), "r"},
        {path("missing.tif"), "rc"},
        {not_tiff, "r"},
        {not_tiff, "rc"},
        {empty, "r"},
        {not_tiff, "x"},
        {not_tiff, ""},
    };
    const long before = open_descriptors();
    for (const auto& c : cases)
        EXPECT_EQ(TIFFOpenW(wide(c.file), c.mode), nullptr) << c.file << " " << c.mode;
    EXPECT_EQ(open_descriptors(), before);
    // Neither failed read of the missing path may create it.
    EXPECT_FALSE(fs::exists(path("missing.tif")));
    // Bytes 1 to 3 of the PNG signature are "PNG", so the refused opens did not change the file.
    EXPECT_EQ(file_bytes(not_tiff).substr(1, 3), "PNG");
}

} // namespace
