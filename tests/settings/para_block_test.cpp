/*
 * Checks CParaBlock, which keeps the ParaBlock section of the settings file, and the INI helpers
 * around it. SetUp points PLICORA_HOME at a scratch folder before it asks for settings_file_path,
 * so every test works on its own file. Files are written as a UTF-16LE mark followed by UTF-16LE
 * text, and EnsureUnicodeIni turns fresh, empty or GBK files into that form. Tests Load the store,
 * read values through GetInt, which overwrites the caller's value, and then call SetInt, which
 * touches the file only when a value differs from the one it started with.
 */
#include "settings/para_block.h"
#include "settings/unicode_ini.h"

#include "platform/app_locations.h"
#include "platform/text.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace fixtures;

const std::string bom = "\xFF\xFE";

class ParaBlock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C.UTF-8");
        setenv("PLICORA_HOME", folder.path().string().c_str(), 1);
        ini = platform::settings_file_path();
        path = platform::to_utf8(ini);
    }
    void TearDown() override { unsetenv("PLICORA_HOME"); }

    // A store loaded from an INI file holding `lines` in section ParaBlock.
    void load_with(const std::string& lines)
    {
        write_text(path, bom + utf16le("[ParaBlock]\r\n" + lines));
        store.Load();
    }
    // GetInt replaces the passed value: with 12 stored and a range of 0..8, default_value comes
    // back as 8.
    int get(ParamIndex index, int default_value, int min, int max)
    {
        store.GetInt(default_value, index, min, max);
        return default_value;
    }

    ScratchFolder folder;
    std::wstring ini;
    std::string path;
    CParaBlock store;
};

// Load does not create the file; EnsureUnicodeIni writes only the mark and the section line.
TEST_F(ParaBlock, FreshFileIsMarkAndSectionLine)
{
    store.Load();
    EXPECT_EQ(store.IniPath(), ini);
    ASSERT_TRUE(EnsureUnicodeIni(ini, para_block_section));
    EXPECT_EQ(read_text(path), bom + utf16le("[ParaBlock]\r\n"));
    // An empty file is recreated the same way.
    write_text(path, "");
    ASSERT_TRUE(EnsureUnicodeIni(ini, para_block_section));
    EXPECT_EQ(read_text(path), bom + utf16le("[ParaBlock]\r\n"));
}

TEST_F(ParaBlock, GbkFileIsConvertedOnceAndThenLeftAlone)
{
    const std::string gbk = "[ParaBlock]\r\nPARA_SPLIT_DIGITS=3\r\n; \xD6\xD0\xCE\xC4\r\n"
                            "[\xCE\xC4\xBC\xFE]\r\nk=\xD6\xD0\r\n";
    write_text(path, gbk);
    // Comments and other sections are converted as well; the second call finds a Unicode file and
    // changes nothing.
    ASSERT_TRUE(EnsureUnicodeIni(ini, para_block_section, "GBK"));
    const std::string converted =
        bom + utf16le("[ParaBlock]\r\nPARA_SPLIT_DIGITS=3\r\n; 中文\r\n[文件]\r\nk=中\r\n");
    EXPECT_EQ(read_text(path), converted);
    ASSERT_TRUE(EnsureUnicodeIni(ini, para_block_section, "GBK"));
    EXPECT_EQ(read_text(path), converted);
    store.Load();
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 8), 3);
}

TEST_F(ParaBlock, TextThatDoesNotConvertIsLeftAsItIs)
{
    const std::string broken = "[ParaBlock]\r\nX=\xD6\r\n";
    write_text(path, broken);
    // On a failed conversion the call returns false and the file keeps its original bytes.
    EXPECT_FALSE(EnsureUnicodeIni(ini, para_block_section, "GBK"));
    EXPECT_EQ(read_text(path), broken);
}

TEST_F(ParaBlock, ReadsNumbersLikeAtoiAndClampsOnlyTheCallersValue)
{
    load_with("PARA_SPLIT_DIGITS=12\r\nPARA_MERGE_LIMIT_PAGE_N=abc\r\nPARA_MERGE_SORT=-1\r\n"
              "PARA_MERGE_ADD_JPG= 1x\r\nPARA_SPLIT_JPG2JPG=\r\n");
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 8), 8);
    // The remembered 12 was not clamped: a wider range gives it back.
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 20), 12);
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 5, 5), 12);            // equal bounds: unclamped
    // "abc" reads as 0, which the lower bound of 2 raises to 2.
    EXPECT_EQ(get(PARA_MERGE_LIMIT_PAGE_N, 100, 2, 10000), 2); // "abc" reads 0
    // -1 counts as unset, so the caller's default 1 is used and remembered; the next call's
    // default of 3 then loses to it.
    EXPECT_EQ(get(PARA_MERGE_SORT, 1, 0, 3), 1);               // -1 is unset: the default
    EXPECT_EQ(get(PARA_MERGE_SORT, 3, 0, 3), 1);               // ... which is now remembered
    // " 1x" reads as 1: leading blanks are skipped and the trailing text is ignored.
    EXPECT_EQ(get(PARA_MERGE_ADD_JPG, 0, 0, 1), 1);
    EXPECT_EQ(get(PARA_SPLIT_JPG2JPG, 1, 0, 2), 1); // empty value: unset

    // The page closes with the clamped value: 8 differs from 12 and is written.
    store.SetInt(8, PARA_SPLIT_DIGITS);
    EXPECT_NE(read_text(path).find(utf16le("PARA_SPLIT_DIGITS=8\r\n")), std::string::npos);
}

TEST_F(ParaBlock, ParsesDecimalTextLikeAtoi)
{
    const struct
    {
        const wchar_t* text;
        int32_t value;
    } cases[] = {
        {L"42", 42},
        {L"  \t-7", -7},
        {L"+5", 5},
        {L"12abc", 12},
        {L"abc", 0},
        {L"", 0},
        {L"- 3", 0},
        {L"0007", 7},
        {L"2147483647", INT_MAX},
        {L"2147483648", INT_MAX},
        {L"-2147483648", INT_MIN},
        {L"-99999999999999999999999", INT_MIN},
    };
    // A sign must be followed directly by digits, and values beyond the int range saturate at
    // INT_MAX or INT_MIN.
    for (const auto& c : cases)
        EXPECT_EQ(parse_decimal(c.text), c.value) << platform::to_utf8(c.text);
}

TEST_F(ParaBlock, WritesOnlyChanges)
{
    load_with("PARA_MERGE_SORT=2\r\n");
    const std::string before = read_text(path);
    // Pages set up with their defaults and close without a change.
    EXPECT_EQ(get(PARA_MERGE_SORT, 1, 0, 3), 2);
    EXPECT_EQ(get(PARA_MERGE_LIMIT_PAGE_N, 100, 2, 10000), 100);
    store.SetInt(2, PARA_MERGE_SORT);
    store.SetInt(100, PARA_MERGE_LIMIT_PAGE_N);
    EXPECT_EQ(read_text(path), before);

    // A change back to the value of the start within the run writes it back, once per change.
    store.SetInt(3, PARA_MERGE_SORT);
    EXPECT_EQ(read_text(path), bom + utf16le("[ParaBlock]\r\nPARA_MERGE_SORT=3\r\n"));
    store.SetInt(2, PARA_MERGE_SORT);
    EXPECT_EQ(read_text(path), before);
}

TEST_F(ParaBlock, NoFileIsCreatedWhenNothingChanges)
{
    store.Load();
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 8), 6);
    // 6 equals the default and nothing was stored, so no file is created; 4 creates one with the
    // mark and the section.
    store.SetInt(6, PARA_SPLIT_DIGITS);
    EXPECT_FALSE(file_exists(path));
    store.SetInt(4, PARA_SPLIT_DIGITS);
    EXPECT_EQ(read_text(path), bom + utf16le("[ParaBlock]\r\nPARA_SPLIT_DIGITS=4\r\n"));
}

TEST_F(ParaBlock, ResetAllForgetsValuesAndKeepsTheFileDeletedForDefaults)
{
    load_with("PARA_SPLIT_DIGITS=3\r\nPARA_MAXKEINDEX_FILE=index.txt\r\n");
    EXPECT_EQ(store.GetText(), L"index.txt");
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 8), 3);
    // Restore defaults: the INI file is deleted and the store reset.
    std::remove(path.c_str());
    store.ResetAll();
    EXPECT_EQ(store.GetText(), L"");
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 8), 6);
    // After ResetAll the default counts as the value at the start, so setting it again does not
    // recreate the deleted file.
    store.SetInt(6, PARA_SPLIT_DIGITS);
    EXPECT_FALSE(file_exists(path));
}

TEST_F(ParaBlock, OneKeyWrittenIntoAHandEditedFileChangesOnlyItsLine)
{
    const std::string head = "; my settings\r\n\r\n[hidepage]\r\nPage_145 = 1\r\n\r\n"
                             "  [ PARABLOCK ]\r\npara_merge_sort = 3 \r\n\tPara_Split_Digits=12\n";
    const std::string tail = "\r\n[Other]\r\nPARA_SPLIT_DIGITS=1\r\n";
    write_text(path, bom + utf16le(head + tail));
    // The section is found regardless of case and of the blanks inside its brackets, and keys are
    // matched regardless of case and surrounding blanks. The same key under [Other] is ignored.
    store.Load();
    EXPECT_EQ(get(PARA_MERGE_SORT, 1, 0, 3), 3);
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 8), 8);
    store.SetInt(3, PARA_MERGE_SORT);
    store.SetInt(8, PARA_SPLIT_DIGITS);
    const std::string edited_head =
        "; my settings\r\n\r\n[hidepage]\r\nPage_145 = 1\r\n\r\n"
        "  [ PARABLOCK ]\r\npara_merge_sort = 3 \r\nPARA_SPLIT_DIGITS=8\n";
    EXPECT_EQ(read_text(path), bom + utf16le(edited_head + tail));
}

TEST_F(ParaBlock, SetIntBeforeLoadWritesNothing)
{
    // Before Load the value is only kept in memory, and a later GetInt returns it.
    store.SetInt(5, PARA_SPLIT_DIGITS);
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(get(PARA_SPLIT_DIGITS, 6, 0, 8), 5);
}

} // namespace
