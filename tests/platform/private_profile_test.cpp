/*
 * Tests a Windows-style INI reader and writer that keeps its files as UTF-16LE after an FF FE
 * mark. Sections and keys match without regard to case, and surrounding spaces are trimmed. A read
 * uses the first section of a given name. A write changes only the lines it affects: a missing key
 * deletes a whole section, and a missing value deletes one key. Files without a mark are read in
 * the locale's charset. The tests also cover refused writes, writes through symlinks and kept file
 * modes. Every test works on x.ini inside a fresh scratch folder.
 */
#include "platform/private_profile.h"

#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <optional>
#include <vector>

using platform::get_private_profile_string;
using platform::write_private_profile_string;

namespace {

using namespace fixtures;

// FF FE is the UTF-16 byte order mark, U+FEFF, stored little-endian.
const std::string bom = "\xFF\xFE";

// Each line keeps its own line break, so the joined text matches the file exactly once it is
// encoded after the mark.
std::string profile_bytes(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return bom + utf16le(text);
}

// A hand-edited file: comments, blank lines, odd spacing, mixed case, a LF-only line and a
// key of the same name in another section.
const std::vector<std::string> hand_edited = {
    "; settings\r\n",
    "\r\n",
    "[Other]\r\n",
    "para_split_digits=5\r\n",
    "  [ parablock ]  \r\n",
    "  Para_Split_Digits =  12 \r\n",
    "PARA_MERGE_SORT=2\n",
    ";PARA_MERGE_ADD_JPG=1\r\n",
    "\r\n",
    "[HidePage]\r\n",
    "Page_146=1\r\n",
};

// Members are initialised in declaration order, so folder exists before path and wide_path are
// built from it.
class PrivateProfile : public ::testing::Test
{
  protected:
    // Under C.UTF-8, files without a mark are decoded as UTF-8.
    void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }

    ScratchFolder folder;
    std::string path = folder.text_file("x.ini");
    std::wstring wide_path = folder.wide_file("x.ini");
};

TEST_F(PrivateProfile, ReadsValuesWithWindowsRules)
{
    // The added [Quotes] section checks quote stripping: a lone leading quote is kept. The second
    // [PARABLOCK], with 99, is ignored for reads.
    write_text(path, profile_bytes(hand_edited) +
                         utf16le("[Quotes]\r\nA=\"quoted\"\r\nB='x'\r\nC=\"half\r\n"
                                 "[PARABLOCK]\r\nPARA_SPLIT_DIGITS=99\r\n"));
    const struct
    {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"ParaBlock", L"PARA_SPLIT_DIGITS", L"12"}, // first section of the name counts
        {L"PARABLOCK", L"para_merge_sort", L"2"},
        {L"Other", L"PARA_SPLIT_DIGITS", L"5"},
        {L"ParaBlock", L"PARA_MERGE_ADD_JPG", L"dflt"}, // commented out
        {L"HidePage", L"Page_146", L"1"},
        {L"HidePage", L"Page_129", L"dflt"},
        {L"Missing", L"Page_146", L"dflt"},
        {L"Quotes", L"A", L"quoted"},
        {L"Quotes", L"B", L"x"},
        {L"Quotes", L"C", L"\"half"},
    };
    // The row is identified by the address of its key, since the key is a wide string.
    for (const auto& c : cases)
        EXPECT_EQ(get_private_profile_string(c.section, c.key, L"dflt", wide_path), c.expected)
            << static_cast<const void*>(c.key);
}

TEST_F(PrivateProfile, MissingFileReadsDefaultAndWriteCreatesIt)
{
    // A missing file gives the default.
    EXPECT_EQ(get_private_profile_string(L"ParaBlock", L"K", L"", wide_path), L"");
    // Deleting a section or a key in a missing file reports success without creating the file.
    EXPECT_TRUE(write_private_profile_string(L"HidePage", std::nullopt, std::nullopt, wide_path));
    EXPECT_TRUE(write_private_profile_string(L"ParaBlock", L"K", std::nullopt, wide_path));
    EXPECT_FALSE(file_exists(path));
    // The first real value creates the file with the mark, the section header and CRLF line
    // breaks.
    ASSERT_TRUE(write_private_profile_string(L"ParaBlock", L"PARA_SPLIT_DIGITS", L"8", wide_path));
    EXPECT_EQ(read_text(path), profile_bytes({"[ParaBlock]\r\n", "PARA_SPLIT_DIGITS=8\r\n"}));
}

// Each edit of the hand-edited file changes exactly the lines it names.
TEST_F(PrivateProfile, EditsKeepEveryOtherLineByteForByte)
{
    struct Edit
    {
        const char* what;
        const wchar_t* section;
        std::optional<std::wstring_view> key;
        std::optional<std::wstring_view> value;
        std::vector<std::string> expected;
    };
    // Returns a copy of lines with remove entries taken out at index at and insert placed there.
    // For example, with(hand_edited, 5, {...}, 1) replaces "  Para_Split_Digits =  12 ".
    auto with = [](std::vector<std::string> lines, size_t at, std::vector<std::string> insert,
                   size_t remove) {
        lines.erase(lines.begin() + static_cast<long>(at),
                    lines.begin() + static_cast<long>(at + remove));
        lines.insert(lines.begin() + static_cast<long>(at), insert.begin(), insert.end());
        return lines;
    };
    // A replaced line uses the caller's spelling, loses its spacing and keeps its own break, as
    // the LF row shows. A new key follows the section's last non-blank line, at index 8. A deleted
    // section loses its header and its one key, indices 9 and 10. The last two rows leave the
    // bytes unchanged.
    const std::vector<Edit> edits = {
        {"replace in place", L"ParaBlock", L"PARA_SPLIT_DIGITS", L"8",
         with(hand_edited, 5, {"PARA_SPLIT_DIGITS=8\r\n"}, 1)},
        {"replace LF line", L"parablock", L"para_merge_sort", L"-3",
         with(hand_edited, 6, {"para_merge_sort=-3\n"}, 1)},
        {"append to section", L"ParaBlock", L"PARA_MERGE_ADD_GIF", L"1",
         with(hand_edited, 8, {"PARA_MERGE_ADD_GIF=1\r\n"}, 0)},
        {"append section", L"New", L"K", L"v",
         with(hand_edited, hand_edited.size(), {"[New]\r\n", "K=v\r\n"}, 0)},
        {"delete key", L"ParaBlock", L"PARA_SPLIT_DIGITS", std::nullopt,
         with(hand_edited, 5, {}, 1)},
        {"delete section", L"hidepage", std::nullopt, std::nullopt, with(hand_edited, 9, {}, 2)},
        {"delete missing key", L"ParaBlock", L"NONE", std::nullopt, hand_edited},
        {"same value again", L"Other", L"para_split_digits", L"5", hand_edited},
    };
    for (const Edit& edit : edits) {
        // The file is rewritten before each edit so that edits do not build on one another.
        write_text(path, profile_bytes(hand_edited));
        EXPECT_TRUE(write_private_profile_string(edit.section, edit.key, edit.value, wide_path))
            << edit.what;
        EXPECT_EQ(read_text(path), profile_bytes(edit.expected)) << edit.what;
    }
}

TEST_F(PrivateProfile, DeletingASectionRemovesEveryCopy)
{
    // Both copies of the section differ only in case, and both must go.
    write_text(path, profile_bytes({"[HidePage]\r\n", "Page_129=1\r\n", "[A]\r\n", "k=1\r\n",
                                    "[HIDEPAGE]\r\n", "Page_145=1\r\n"}));
    ASSERT_TRUE(write_private_profile_string(L"HidePage", std::nullopt, std::nullopt, wide_path));
    EXPECT_EQ(read_text(path), profile_bytes({"[A]\r\n", "k=1\r\n"}));
}

TEST_F(PrivateProfile, AppendsAfterALastLineWithoutBreak)
{
    // A last line with no break gets CRLF before the new key. The same holds when a whole new
    // section is appended.
    write_text(path, profile_bytes({"[ParaBlock]\r\n", "A=1"}));
    ASSERT_TRUE(write_private_profile_string(L"ParaBlock", L"B", L"2", wide_path));
    EXPECT_EQ(read_text(path), profile_bytes({"[ParaBlock]\r\n", "A=1\r\n", "B=2\r\n"}));
    write_text(path, profile_bytes({"[X]\r\n", "A=1"}));
    ASSERT_TRUE(write_private_profile_string(L"ParaBlock", L"B", L"2", wide_path));
    EXPECT_EQ(read_text(path), profile_bytes({"[X]\r\n", "A=1\r\n", "[ParaBlock]\r\n", "B=2\r\n"}));
}

TEST_F(PrivateProfile, FileWithoutMarkIsReadInLocaleCharsetAndRewrittenAsUtf16)
{
    // These UTF-8 bytes have no mark. After one write the whole file becomes UTF-16LE with the FF
    // FE mark.
    write_text(path, "[ParaBlock]\r\nNAME=文件\r\n");
    EXPECT_EQ(get_private_profile_string(L"ParaBlock", L"NAME", L"", wide_path), L"文件");
    ASSERT_TRUE(write_private_profile_string(L"ParaBlock", L"N", L"1", wide_path));
    EXPECT_EQ(read_text(path), profile_bytes({"[ParaBlock]\r\n", "NAME=文件\r\n", "N=1\r\n"}));

    // EF BB BF is the UTF-8 byte order mark. It is skipped, so the first section is still found.
    write_text(path, "\xEF\xBB\xBF[ParaBlock]\r\nN=7\r\n");
    EXPECT_EQ(get_private_profile_string(L"ParaBlock", L"N", L"", wide_path), L"7");
}

TEST_F(PrivateProfile, RefusesWhatItCannotWriteSafely)
{
    // Not text in the locale's charset: rewriting would lose it.
    const std::string undecodable = "[ParaBlock]\r\nNAME=\xD6\xD0\xFF\r\n";
    write_text(path, undecodable);
    EXPECT_FALSE(write_private_profile_string(L"ParaBlock", L"N", L"1", wide_path));
    EXPECT_EQ(read_text(path), undecodable);

    // Beyond the size cap a file is neither read nor rewritten.
    const std::string huge = profile_bytes({"[ParaBlock]\r\nN=5\r\n"}) + std::string(16 << 20, ' ');
    write_text(path, huge);
    EXPECT_EQ(get_private_profile_string(L"ParaBlock", L"N", L"d", wide_path), L"d");
    EXPECT_FALSE(write_private_profile_string(L"ParaBlock", L"N", L"1", wide_path));
    EXPECT_EQ(read_text(path).size(), huge.size());

    // A value holding a line break, a key holding '=', and a file in a missing folder are each
    // refused.
    EXPECT_FALSE(write_private_profile_string(L"ParaBlock", L"N", L"1\r\nX=2", wide_path));
    EXPECT_FALSE(write_private_profile_string(L"ParaBlock", L"N=", L"1", wide_path));
    EXPECT_FALSE(write_private_profile_string(L"ParaBlock", L"N", L"1",
                                              folder.wide_file("no/such/folder.ini")));
}

TEST_F(PrivateProfile, WritesThroughALinkAndKeepsTheMode)
{
    const std::string target = folder.text_file("real.ini");
    write_text(target, profile_bytes({"[ParaBlock]\r\n"}));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // x.ini is a relative symlink to real.ini. The write changes the target and leaves x.ini a
    // link.
    ASSERT_EQ(symlink("real.ini", path.c_str()), 0);
    ASSERT_TRUE(write_private_profile_string(L"ParaBlock", L"K", L"1", wide_path));
    struct stat info = {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read_text(target), profile_bytes({"[ParaBlock]\r\n", "K=1\r\n"}));

    ASSERT_EQ(unlink(path.c_str()), 0);
    write_text(path, profile_bytes({"[ParaBlock]\r\n"}));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(write_private_profile_string(L"ParaBlock", L"K", L"2", wide_path));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Rewriting an ordinary file keeps its 0640 mode.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(read_text(path), profile_bytes({"[ParaBlock]\r\n", "K=2\r\n"}));
}

} // namespace
