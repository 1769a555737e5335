/*
 * Tests the folder search behind the merge. CSrchDir walks a folder after Init, calling OnFile,
 * OnEnterDir and OnLeaveDir. Its subclasses count matches (CSrchDirCount), fill a fixed-size array
 * (CSrchDirCollect) or end the walk early through Stop. The fixture builds a scratch tree with
 * mixed-case extensions, a hidden file, a folder named like an image and nested subfolders.
 * list_source_files is checked both unsorted and in Name order.
 */
#include "merge/source_list.h"
#include "merge/source_search.h"

#include "platform/directory.h"
#include "platform/text.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <vector>

namespace {

using namespace fixtures;

using Names = std::vector<std::wstring>;

// Folder enumeration order depends on the file system, so lists are sorted before they are
// compared.
Names sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Records every call, paths relative to the searched folder.
class Recorder : public CSrchDir
{
  public:
    // root_length covers the folder path plus its slash, so recorded paths start below the root,
    // as in "sub/s.tif".
    explicit Recorder(size_t root_length) : m_root_length(root_length) {}
    void OnFile(const std::wstring& path, const platform::DirectoryEntry&) override
    {
        calls.push_back(L"file " + path.substr(m_root_length));
    }
    void OnEnterDir(const std::wstring& folder, const platform::DirectoryEntry&) override
    {
        calls.push_back(L"enter " + folder.substr(m_root_length));
    }
    void OnLeaveDir(const std::wstring& folder, const platform::DirectoryEntry&) override
    {
        calls.push_back(L"leave " + folder.substr(m_root_length));
    }
    Names calls;

  private:
    size_t m_root_length;
};

class SourceSearch : public ::testing::Test
{
  protected:
    // Folders are made before the files that live inside them. x.tif is a folder, there to show
    // that a folder whose name matches the pattern is not reported as a file.
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C.UTF-8");
        for (const char* sub : {"x.tif", "sub", "sub/deeper", "skip"})
            ASSERT_EQ(mkdir(folder.text_file(sub).c_str(), 0755), 0);
        // The names test extensions in any case (A.TIF, b.Tiff), a leading dot, a last extension
        // that differs (c.tif.bak), no extension, and a name outside ASCII.
        for (const char* file :
             {"A.TIF", "b.Tiff", "c.tif.bak", ".hidden.tif", "noext", "d.JPG", "e.jpeg", "中文.tif",
              "x.tif/inner.tif", "sub/s.tif", "sub/deeper/d.tif", "skip/k.tif"})
            write_text(folder.text_file(file), "x");
    }

    ScratchFolder folder;
    // The root as a wide string without a trailing slash; tests add the slash where the search
    // needs it.
    std::wstring root = platform::from_utf8(folder.path().string());
};

// Patterns are split at semicolons, and blanks, empty items and extra asterisks are dropped.
// merge_source_pattern yields .tif and .tiff in both shown cases; its first flag adds .jpg and
// .jpeg, and its third adds .png.
TEST_F(SourceSearch, PatternSplitsIntoExtensions)
{
    const struct
    {
        std::wstring pattern;
        Names extensions;
    } cases[] = {
        {L"*.tif;*.tiff", {L".tif", L".tiff"}},
        {L"  *.a ; ;*.b**;", {L".a", L".b"}},
        {L"", {}},
        {merge_source_pattern(true, true, true, true),
         {L".tif", L".tiff", L".jpg", L".jpeg", L".bmp", L".dib", L".png", L".gif"}},
        {merge_source_pattern(false, false, true, false), {L".tif", L".tiff", L".png"}},
    };
    for (const auto& c : cases) {
        CSrchDir search;
        search.Init(c.pattern, 0, 0, L"");
        EXPECT_EQ(search.Extensions(), c.extensions) << platform::to_utf8(c.pattern);
    }
}

// Only files of the top folder count: the x.tif folder and the sub folders contribute nothing
// without recursion. The count from CSrchDirCount must match what CSrchDirCollect fills in.
TEST_F(SourceSearch, ListsMatchingFilesOnlyInTheFolderItself)
{
    const struct
    {
        std::wstring pattern;
        Names names;
    } cases[] = {
        {L"*.tif;*.tiff", {L".hidden.tif", L"A.TIF", L"b.Tiff", L"中文.tif"}},
        {merge_source_pattern(true, false, false, false),
         {L".hidden.tif", L"A.TIF", L"b.Tiff", L"d.JPG", L"e.jpeg", L"中文.tif"}},
        {L"*.bak", {L"c.tif.bak"}},
        {L"*.png", {}},
    };
    for (const auto& c : cases) {
        CSrchDirCount counter;
        EXPECT_EQ(counter.Search(root, c.pattern, 0, L""), static_cast<int>(c.names.size()));
        // The array is sized to the expected count, since the collector fills at most that many
        // slots.
        Names names(c.names.size());
        CSrchDirCollect collector;
        EXPECT_EQ(collector.SearchInto(root + L"/", c.pattern, 0, L"", names),
                  static_cast<int>(c.names.size()));
        EXPECT_EQ(sorted(names), c.names) << platform::to_utf8(c.pattern);
    }
}

TEST_F(SourceSearch, RecursesOnlyWhenAskedAndFilesComeFirst)
{
    Recorder recorder(root.size() + 1);
    // skip is the excluded folder: it is still entered and left, but none of its files are
    // reported.
    recorder.Init(L"*.tif", 0, 1, root + L"/skip");
    recorder.SearchDir(root + L"/");
    const Names calls = recorder.calls;
    // Every file of the folder before its first subfolder.
    const auto first_enter =
        std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.starts_with(L"enter"); });
    // Only *.tif is searched, so b.Tiff is missing from the three root files.
    EXPECT_EQ(sorted(Names(calls.begin(), first_enter)),
              (Names{L"file .hidden.tif", L"file A.TIF", L"file 中文.tif"}));
    // Each subfolder is entered, searched (its files before its own subfolders) and left.
    const Names rest(first_enter, calls.end());
    for (const Names& expected :
         {Names{L"enter x.tif/", L"file x.tif/inner.tif", L"leave x.tif/"},
          Names{L"enter sub/", L"file sub/s.tif", L"enter sub/deeper/", L"file sub/deeper/d.tif",
                L"leave sub/deeper/", L"leave sub/"},
          Names{L"enter skip/", L"leave skip/"}}) {
        const auto at = std::search(rest.begin(), rest.end(), expected.begin(), expected.end());
        EXPECT_NE(at, rest.end()) << platform::to_utf8(expected.front());
    }
    // 11 = 3 calls for x.tif, 6 for sub and 2 for skip, so nothing beyond these sequences was
    // recorded.
    EXPECT_EQ(rest.size(), 11u);

    CSrchDirCount counter;
    // 7 = the 3 root files plus inner.tif, s.tif, d.tif and k.tif.
    EXPECT_EQ(counter.Search(root, L"*.tif", 1, L""), 7);
    // The excluded folder matches despite its different case and trailing slash, which removes
    // k.tif.
    EXPECT_EQ(counter.Search(root, L"*.tif", 1, root + L"/SKIP/"), 6); // without case
}

TEST_F(SourceSearch, MissingOrEmptyFolderYieldsNothing)
{
    CSrchDirCount counter;
    // An empty path and a missing folder both give 0 instead of an error.
    EXPECT_EQ(counter.Search(L"", L"*.tif", 0, L""), 0);
    EXPECT_EQ(counter.Search(root + L"/none", L"*.tif", 1, L""), 0);
    EXPECT_TRUE(list_source_files(root + L"/none", {L".tif"}, SourceSortOrder::Name).empty());
}

TEST_F(SourceSearch, CollectingStopsAtTheArraysEnd)
{
    Names names(2);
    CSrchDirCollect collector;
    // Four files match but only two slots exist: the result is 2 and the array keeps its size.
    EXPECT_EQ(collector.SearchInto(root, L"*.tif;*.tiff", 0, L"", names), 2);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_FALSE(names[0].empty());
    EXPECT_FALSE(names[1].empty());
}

TEST_F(SourceSearch, ListWithoutSortKeepsTheEnumerationOrder)
{
    Names enumerated;
    // The expected order is built from the same enumeration, keeping the three extension spellings
    // present in the folder that *.tif and *.tiff match.
    platform::for_each_directory_entry(root, [&](const platform::DirectoryEntry& entry) {
        const auto dot = entry.name.rfind(L'.');
        if (!entry.is_directory && dot != std::wstring::npos &&
            (entry.name.substr(dot) == L".tif" || entry.name.substr(dot) == L".TIF" ||
             entry.name.substr(dot) == L".Tiff"))
            enumerated.push_back(entry.name);
        // Returning true continues the enumeration.
        return true;
    });
    EXPECT_EQ(list_source_files(root, {L".tif", L".tiff"}, SourceSortOrder::None), enumerated);
    EXPECT_EQ(list_source_files(root, {L".tif", L".tiff"}, SourceSortOrder::Name),
              (Names{L".hidden.tif", L"A.TIF", L"b.Tiff", L"中文.tif"}));
}

// Ends the search at its first file.
class FirstOnly : public CSrchDir
{
  public:
    void OnFile(const std::wstring& path, const platform::DirectoryEntry&) override
    {
        files.push_back(path);
        // Stop inside OnFile ends the whole search, not just the current folder.
        Stop();
    }
    void OnEnterDir(const std::wstring& folder, const platform::DirectoryEntry&) override
    {
        files.push_back(folder);
    }
    Names files;
};

TEST_F(SourceSearch, StopEndsTheSearchAtOnce)
{
    FirstOnly search;
    search.Init(L"*.tif", 0, 1, L"");
    search.SearchDir(root + L"/");
    // Files come before subfolders, so the first file stops the search before any folder is
    // entered; a single entry proves no further call happened.
    EXPECT_EQ(search.files.size(), 1u);
}

// link.tif points at a file and counts, making 4 in the root. linked.tif points at a folder and is
// neither counted nor entered, and sub/loop points back at its own folder, a walk that would never
// end if followed. With recursion the result is the earlier 7 plus link.tif.
TEST_F(SourceSearch, LinksToFilesCountLinkedFoldersAreNeverEntered)
{
    ASSERT_EQ(symlink("A.TIF", folder.text_file("link.tif").c_str()), 0);
    ASSERT_EQ(symlink("sub", folder.text_file("linked.tif").c_str()), 0);
    ASSERT_EQ(symlink(".", folder.text_file("sub/loop").c_str()), 0);
    CSrchDirCount counter;
    EXPECT_EQ(counter.Search(root, L"*.tif", 0, L""), 4);
    EXPECT_EQ(counter.Search(root, L"*.tif", 1, L""), 8);
}

} // namespace
