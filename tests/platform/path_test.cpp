/*
 * Tests path rules that work on strings alone: finding, replacing and removing an extension on the
 * last component, adding a trailing separator, checking that a folder path is valid, and expanding
 * a leading ~ from HOME. It also tests queries that touch the file system: whether a path exists,
 * whether it is a directory, and the running executable's path. Each table-driven test runs every
 * row, and the failure output names the row that failed.
 */
#include "platform/path.h"
#include "platform/text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// One row checks three functions against the same input path.
struct ExtensionCase
{
    const wchar_t* path;
    const wchar_t* extension; // what find_extension points at ("" for none)
    const wchar_t* renamed;   // rename_extension(path, L".txt")
    const wchar_t* removed;   // remove_extension(path)
};

// An extension must be in the last component, so "/scan.d/a" has none. A suffix that holds a space
// ("a.my file") is not an extension. A lone trailing dot is one, and ".hidden" is all extension,
// so removing it leaves "/scan/". An empty path renames to ".txt".
const ExtensionCase extension_cases[] = {
    {L"/scan/a.tif", L".tif", L"/scan/a.txt", L"/scan/a"},
    {L"/scan/a.b.tiff", L".tiff", L"/scan/a.b.txt", L"/scan/a.b"},
    {L"/scan/a", L"", L"/scan/a.txt", L"/scan/a"},
    {L"/scan.d/a", L"", L"/scan.d/a.txt", L"/scan.d/a"},
    {L"/scan/a.my file", L"", L"/scan/a.my file.txt", L"/scan/a.my file"},
    {L"/scan/my file.tif", L".tif", L"/scan/my file.txt", L"/scan/my file"},
    {L"/scan/a.", L".", L"/scan/a.txt", L"/scan/a"},
    {L"/scan/.hidden", L".hidden", L"/scan/.txt", L"/scan/"},
    {L"report.tif", L".tif", L"report.txt", L"report"},
    {L"/扫描/页.tif", L".tif", L"/扫描/页.txt", L"/扫描/页"},
    {L"", L"", L".txt", L""},
};

TEST(PathRules, ExtensionsOnTheLastComponent)
{
    for (const auto& c : extension_cases) {
        const std::wstring path = c.path;
        // The wide path is narrowed one element at a time. ASCII paths stay readable in the trace,
        // but non-ASCII rows only get a rough label.
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        // find_extension returns an index. For a path with no extension it must be the string's
        // length, since substr at size() gives "", while any larger position throws
        // std::out_of_range.
        EXPECT_EQ(path.substr(platform::find_extension(path)), c.extension);
        EXPECT_EQ(platform::rename_extension(path, L".txt"), c.renamed);
        EXPECT_EQ(platform::remove_extension(path), c.removed);
    }
}

TEST(PathRules, TrailingSeparator)
{
    const struct
    {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"/out", L"/out/"}, {L"/out/", L"/out/"}, {L"/", L"/"}, {L"out", L"out/"}, {L"", L""},
    };
    // The root path and paths that already end in '/' come back unchanged. An empty path stays
    // empty rather than becoming "/".
    for (const auto& c : cases)
        EXPECT_EQ(platform::add_trailing_separator(c.path), c.expected);
}

TEST(PathRules, FolderPaths)
{
    // This system's rule: any name the file system holds, so only relative paths and NULs fail.
    const struct
    {
        // The field is a std::wstring so that a row can hold an embedded NUL. That row builds its
        // path with an explicit length of 4, because a bare literal would end at the NUL.
        std::wstring path;
        bool valid;
    } cases[] = {
        {L"/", true},
        {L"/home/user/scans", true},
        {L"/书 扫描/第 1 册", true},
        {L"/home/user/", true},
        {L"/home/user./x", true},
        {L"/home/ user ", true},
        {L"/a\"*:<>?\\|b", true},
        {L"", false},
        {L"home/user", false},
        {L"~/scans", false},
        {std::wstring(L"/a\0b", 4), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::is_valid_folder_path(c.path), c.valid) << platform::to_utf8(c.path);
}

TEST(PathRules, HomeFolderExpansion)
{
    const char* saved = std::getenv("HOME");
    // HOME is copied now, because the setenv calls below replace it. At the end it is restored, or
    // unset if it was unset at the start.
    const std::string restore = saved != nullptr ? saved : "";
    // Only a "~" that stands alone or is followed by '/' is expanded. A HOME ending in '/' is not
    // doubled, and HOME "/" turns "~/x" into "/x". "~other" and a '~' in the middle of a path are
    // left untouched.
    const struct
    {
        const char* home;
        const wchar_t* path;
        const wchar_t* expanded;
    } cases[] = {
        {"/home/李", L"~", L"/home/李"},
        {"/home/李", L"~/扫描/x", L"/home/李/扫描/x"},
        {"/home/李/", L"~/x", L"/home/李/x"},
        {"/", L"~/x", L"/x"},
        {"/home/李", L"~other/x", L"~other/x"},
        {"/home/李", L"/a/~/b", L"/a/~/b"},
        {"/home/李", L"", L""},
    };
    for (const auto& c : cases) {
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(platform::expand_home(c.path), c.expanded) << platform::to_utf8(c.path);
    }
    if (saved != nullptr)
        ::setenv("HOME", restore.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(PathQueries, ExistenceAndFolders)
{
    // Built as UTF-8 bytes: the test runs in the "C" locale, where the library's own wide
    // conversion of a Chinese name fails.
    const std::string folder = ::testing::TempDir() + "plicora_path_test";
    // Clears anything left by an earlier run that was cut short, so the checks start from a known
    // tree.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/子");
    std::ofstream(folder + "/子/f.txt") << "x";

    const std::wstring sub = platform::from_utf8(folder + "/子");
    const std::wstring file = sub + L"/f.txt";
    EXPECT_TRUE(platform::path_exists(sub));
    EXPECT_TRUE(platform::is_directory(sub));
    EXPECT_TRUE(platform::path_exists(file));
    EXPECT_FALSE(platform::is_directory(file));
    EXPECT_FALSE(platform::path_exists(sub + L"/missing"));
    EXPECT_FALSE(platform::is_directory(sub + L"/missing"));
    // An empty path reports false rather than being taken as the current folder.
    EXPECT_FALSE(platform::path_exists(L""));
    std::filesystem::remove_all(folder);
}

TEST(PathQueries, ExecutablePathNamesThisProgram)
{
    const std::wstring self = platform::executable_path();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), L'/');
    // equivalent compares file identity, not spelling. /proc/self/exe is the Linux link to the
    // running binary, so a match holds even if the path reached the binary through a symlink.
    EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe"));
}

} // namespace
