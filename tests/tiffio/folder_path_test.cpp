/*
 * Tests create_folder_path, which creates every missing folder leading up to a path's last
 * component and returns 1 on success or 0 on failure. Each test works under a fresh root named
 * after the process id in the test temp folder. SetUp also places a regular file named "file"
 * there, so a path running through a file can be tried.
 */
#include "tiffio/folder_path.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

class FolderPath : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from sharing or deleting
        // each other's root.
        m_root = ::testing::TempDir() + "plicora_folder_path_" + std::to_string(::getpid());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        std::ofstream(m_root + "/file") << "x";
    }
    void TearDown() override { fs::remove_all(m_root); }

    int create(const std::string& relative) const
    {
        // The root and the relative part are joined as UTF-8, then turned into the wide string
        // that create_folder_path takes.
        return create_folder_path(platform::from_utf8(m_root + relative));
    }
    bool is_folder(const std::string& relative) const
    {
        return fs::is_directory(m_root + relative);
    }
    bool exists(const std::string& relative) const { return fs::exists(m_root + relative); }

    std::string m_root;
};

TEST_F(FolderPath, CreatesEveryMissingFolderButNotTheFile)
{
    EXPECT_EQ(create("/a/b/c.txt"), 1);
    EXPECT_TRUE(is_folder("/a"));
    EXPECT_TRUE(is_folder("/a/b"));
    EXPECT_FALSE(exists("/a/b/c.txt"));
    // A second call finds everything in place.
    EXPECT_EQ(create("/a/b/c.txt"), 1);
}

TEST_F(FolderPath, TrailingSeparatorCreatesTheLastFolder)
{
    EXPECT_EQ(create("/d/e/"), 1);
    EXPECT_TRUE(is_folder("/d/e"));
}

TEST_F(FolderPath, RepeatedSeparatorsAndWideNames)
{
    // Doubled separators must not produce empty folder names, and the non-ASCII names must come
    // out as the same UTF-8 folders.
    EXPECT_EQ(create("//扫描//第一卷/页.txt"), 1);
    EXPECT_TRUE(is_folder("/扫描/第一卷"));
    EXPECT_FALSE(exists("/扫描/第一卷/页.txt"));
}

TEST_F(FolderPath, FileInTheChainFails)
{
    // Both a direct child and a deeper path under the regular file fail with 0.
    EXPECT_EQ(create("/file/x.txt"), 0);
    EXPECT_EQ(create("/file/deeper/x.txt"), 0);
    EXPECT_FALSE(is_folder("/file"));
}

TEST_F(FolderPath, FolderThatCannotBeCreatedFails)
{
    // Linux does not allow new folders under /proc, so creating one there fails and the call must
    // return 0.
    EXPECT_EQ(create_folder_path(L"/proc/plicora_no_such_folder/x.txt"), 0);
}

TEST_F(FolderPath, NoSeparatorCreatesNothing)
{
    const fs::path before = fs::current_path();
    // The working folder is switched to the root, so anything a separator-less path created would
    // land there and be counted.
    fs::current_path(m_root);
    EXPECT_EQ(create_folder_path(L"report.txt"), 1);
    EXPECT_EQ(create_folder_path(L""), 1);
    fs::current_path(before);
    EXPECT_FALSE(exists("/report.txt"));
    // Only "file" from SetUp remains in the root, so neither call created anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
}

} // namespace
