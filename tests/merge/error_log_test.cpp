/*
 * Tests the merge error log. Entries are written as UTF-16LE lines of path, tab, reason text and
 * CRLF, after a single byte-order mark. An entry whose path repeats the one just before it is
 * dropped. Unprintable name bytes are escaped. Reset deletes only files that parse as a log. A run
 * that finds the log locked writes to a per-process file beside it. The fixture points the log at
 * a scratch file and resets it before each test, so every test starts with no file and a zero
 * count. The last tests read logs back with error_log_read, including malformed ones.
 */
#include "merge/error_log.h"

#include "platform/text.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace fixtures;

// The UTF-16LE byte-order mark, expected exactly once at the very start of the log.
const std::string bom = "\xFF\xFE";

// Builds the exact bytes of one expected line in the same encoding the log uses.
std::string entry(const std::string& path, const std::string& text)
{
    return utf16le(path + "\t" + text + "\r\n");
}

class ErrorLog : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Sets a UTF-8 locale before any narrow path is turned into a wide one.
        std::setlocale(LC_ALL, "C.UTF-8");
        error_log_set_path(platform::from_utf8(log));
        error_log_reset();
    }

    // folder is declared before log, so it is constructed first and log can be built from it.
    ScratchFolder folder;
    std::string log = folder.text_file("merge_log.txt");
};

TEST_F(ErrorLog, LinesArePathTabTextCrLfWithOneMarkAtTheStart)
{
    // A return of 1 means the entry was written. The reason text is looked up by code, as
    // AllReasonTexts lists.
    EXPECT_EQ(error_log_add(L"/in/a.tif", 3), 1);
    EXPECT_EQ(error_log_add(L"/in/b.tif", 5), 1);
    EXPECT_EQ(error_log_count(), 2);
    EXPECT_EQ(read_text(log),
              bom + entry("/in/a.tif", "读取失败") + entry("/in/b.tif", "文件类型无法识别"));
}

// Only the immediately preceding path is compared, and case counts. The second a.tif is dropped,
// /IN/A.TIF is new, and a.tif after b.tif is written again. The empty path is not logged. Codes 26
// and -1 have no reason text and are not logged, so c.tif is still new when code 25 arrives. Five
// lines result.
TEST_F(ErrorLog, SamePathInARowGivesOneLine)
{
    const struct
    {
        const wchar_t* path;
        int code;
        int written;
    } reports[] = {
        {L"/in/a.tif", 4, 1},  {L"/in/a.tif", 7, 0},  {L"/IN/A.TIF", 3, 1},
        {L"/in/b.tif", 17, 1}, {L"/in/a.tif", 0, 1},  {L"", 3, 0},
        {L"/in/c.tif", 26, 0}, {L"/in/c.tif", -1, 0}, {L"/in/c.tif", 25, 1},
    };
    for (const auto& report : reports)
        EXPECT_EQ(error_log_add(report.path, report.code), report.written)
            << platform::to_utf8(report.path) << " " << report.code;
    EXPECT_EQ(error_log_count(), 5);
    EXPECT_EQ(read_text(log), bom + entry("/in/a.tif", "添加失败") +
                                  entry("/IN/A.TIF", "读取失败") + entry("/in/b.tif", "是空文件") +
                                  entry("/in/a.tif", "创建失败") + entry("/in/c.tif", "转换失败"));
}

TEST_F(ErrorLog, NamesDifferingInCaseAreTwoFailedFiles)
{
    EXPECT_EQ(error_log_add(L"/in/A.tif", 4), 1);
    EXPECT_EQ(error_log_add(L"/in/a.tif", 4), 1);
    EXPECT_EQ(error_log_count(), 2);
    EXPECT_EQ(read_text(log),
              bom + entry("/in/A.tif", "添加失败") + entry("/in/a.tif", "添加失败"));
}

// Tab and newline become \t and \n, and each byte that is not valid UTF-8 becomes \x followed by
// two uppercase hex digits, so every entry stays on one line.
TEST_F(ErrorLog, NamesThatWouldBreakTheLineAreWrittenEscaped)
{
    // A tab and a newline in the name, and "描" in GBK, which is not UTF-8.
    ASSERT_EQ(error_log_add(platform::from_utf8("/in/a\tb\nc\xc3\xe8.tif"), 7), 1);
    EXPECT_EQ(read_text(log), bom + entry("/in/a\\tb\\nc\\xC3\\xE8.tif", "文件损坏"));
}

TEST_F(ErrorLog, WidePathsAreUtf16CodeUnits)
{
    ASSERT_EQ(error_log_add(L"/图/中\U00020000.tif", 7), 1);
    // The explicit length of 12 is needed because these bytes contain zeros, which would otherwise
    // end the string literal early.
    const std::string expected = bom +
                                 std::string("/\x00\xFE\x56/\x00\x2D\x4E\x40\xD8\x00\xDC", 12) +
                                 utf16le(".tif\t文件损坏\r\n");
    EXPECT_EQ(read_text(log), expected);
}

TEST_F(ErrorLog, ResetDeletesTheFileAndForgetsTheLastPath)
{
    ASSERT_EQ(error_log_add(L"/in/a.tif", 3), 1);
    // Reset removes the file, sets the count to zero and clears the remembered last path, so the
    // same path can be logged again afterwards.
    error_log_reset();
    EXPECT_FALSE(file_exists(log));
    EXPECT_EQ(error_log_count(), 0);
    error_log_reset(); // a missing file is no error
    ASSERT_EQ(error_log_add(L"/in/a.tif", 3), 1);
    EXPECT_EQ(read_text(log), bom + entry("/in/a.tif", "读取失败"));
}

TEST_F(ErrorLog, FirstEntryReplacesALeftoverLog)
{
    // A log left by an earlier run is replaced on the first entry, not appended to.
    write_text(log, bom + entry("/old/run.tif", "读取失败"));
    ASSERT_EQ(error_log_add(L"/in/a.tif", 3), 1);
    EXPECT_EQ(read_text(log), bom + entry("/in/a.tif", "读取失败"));
}

TEST_F(ErrorLog, EntriesThatCannotBeWrittenAreNotCounted)
{
    // The folder does not exist, so the write fails. A failed entry is neither counted nor
    // remembered as the last path.
    error_log_set_path(platform::from_utf8(folder.text_file("missing/log.txt")));
    EXPECT_EQ(error_log_add(L"/in/a.tif", 3), 0);
    EXPECT_EQ(error_log_count(), 0);
    // The same file may be tried again: it was not logged.
    error_log_set_path(platform::from_utf8(log));
    EXPECT_EQ(error_log_add(L"/in/a.tif", 3), 1);
}

// The window's merge runs on a worker thread: entries from two threads at once all arrive,
// each line whole, with one mark at the start.
TEST_F(ErrorLog, EntriesFromTwoThreadsAtOnce)
{
    constexpr int per_thread = 200;
    // Each thread's paths are distinct, so the repeated-path rule never drops an entry and all 400
    // must arrive.
    auto add = [](char thread) {
        for (int i = 0; i < per_thread; ++i)
            error_log_add(L"/in/" + std::wstring(1, wchar_t(thread)) + std::to_wstring(i) + L".tif",
                          4);
    };
    std::thread first(add, 'a');
    std::thread second(add, 'b');
    first.join();
    second.join();
    EXPECT_EQ(error_log_count(), 2 * per_thread);
    const std::string bytes = read_text(log);
    ASSERT_EQ(bytes.compare(0, 2, bom), 0);
    const std::string line_end = utf16le("\r\n");
    size_t lines = 0;
    // Counts every CRLF in the UTF-16 text. 400 line ends means no line was lost or merged with
    // another.
    for (size_t at = bytes.find(line_end); at != std::string::npos;
         at = bytes.find(line_end, at + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(2 * per_thread));
    // A second mark anywhere after the first two bytes would mean both threads started a new file.
    EXPECT_EQ(bytes.find(bom, 2), std::string::npos);
}

TEST(ErrorLogTexts, AllReasonTexts)
{
    const char* const texts[] = {
        "创建失败",
        "打开失败",
        "写入失败",
        "读取失败",
        "添加失败",
        "文件类型无法识别",
        "内存不足",
        "文件损坏",
        "文件包含图像",
        "文件包含HTML内容",
        "文件包含PDF内容",
        "文件不包含PDF内容",
        "文件不存在",
        "可能出现黑线",
        "JPG数据错误，请修复",
        "不是有效的JPG文件",
        "修复失败，请用其他软件转存",
        "是空文件",
        "数据太少，无法修复，请重新下载",
        "文件可能没有下完，或数据损坏",
        "是索引文件，不能合并",
        "是多页文件，不能建索引",
        "是6xH文件，请先解密",
        "是FFH文件，没救的，删了吧",
        "缺少插图",
        "转换失败",
    };
    // The code is the index into the table: 0 to 25 have texts, while 26 and -1 return null.
    for (int code = 0; code < 26; ++code) {
        ASSERT_NE(error_log_reason_text(code), nullptr) << code;
        EXPECT_EQ(platform::to_utf8(error_log_reason_text(code)), texts[code]) << code;
    }
    EXPECT_EQ(error_log_reason_text(26), nullptr);
    EXPECT_EQ(error_log_reason_text(-1), nullptr);
}

TEST(ErrorLogPath, InitPathUsesTheLogLocation)
{
    ScratchFolder home;
    // The home variable sets where the log goes. It is removed right after init so that later
    // tests do not see it.
    setenv("PLICORA_HOME", home.path().string().c_str(), 1);
    error_log_init_path();
    unsetenv("PLICORA_HOME");
    const std::wstring path = error_log_path();
    EXPECT_EQ(platform::to_utf8(path.substr(0, path.rfind(L'/'))), home.path().string());
    // Only the folder and the fixed "_log.txt" ending are checked; the rest of the file name is
    // left open.
    EXPECT_EQ(path.substr(path.size() - 8), L"_log.txt");
    EXPECT_EQ(error_log_count(), 0);
}

} // namespace

namespace {

// A file that is not a log (a source, a text of the user's) is neither deleted by the reset
// nor truncated by the first entry; the reset says so.
TEST_F(ErrorLog, OnlyALogIsDeletedOrTruncated)
{
    // Reset returns 1 and deletes the file only when it is empty or every line is a well-formed
    // entry. Foreign text, a cut-off entry or a line with nothing before the tab gives 0 and keeps
    // the file. A following add then refuses to write into it.
    const struct
    {
        std::string content;
        int reset;
    } rows[] = {{"II*\0 a TIFF", 0},
                {"notes", 0},
                {"", 1},
                {bom + entry("/in/a.tif", "读取失败"), 1},
                {bom + entry("/in/a.tif", "读取失败") + entry("/in/b\tc.tif", "添加失败"), 1},
                // Notes saved as "Unicode", PowerShell output: the mark, then the user's text.
                {bom + utf16le("购物清单\r\n牛奶\r\n"), 0},
                {bom + utf16le("Name\tLength\r\n"), 0},
                {bom + entry("/in/a.tif", "读取失败") + utf16le("my own line\r\n"), 0},
                {bom + entry("/in/a.tif", "读取失败").substr(0, 10), 0},
                {bom + utf16le("\t读取失败\r\n"), 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content);
        write_text(log, row.content);
        EXPECT_EQ(error_log_reset(), row.reset);
        EXPECT_EQ(file_exists(log), row.reset == 0);
        if (row.reset == 0) {
            EXPECT_EQ(error_log_add(L"/in/b.tif", 4), 0);
            EXPECT_EQ(read_text(log), row.content);
        }
    }
}

// While another run writes its log (and holds its lock), this run neither deletes nor
// writes that file: its entries go to a file of its own beside it, which it names.
TEST_F(ErrorLog, ARunAtTheSameTimeKeepsItsOwnLog)
{
    const std::string other_run = bom + entry("/other/x.tif", "添加失败");
    write_text(log, other_run);
    const int held = ::open(log.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // An exclusive non-blocking flock stands for another run that is still writing this log.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // Reset still reports success, but the locked file must stay untouched.
    EXPECT_EQ(error_log_reset(), 1);
    EXPECT_EQ(error_log_add(L"/in/a.tif", 3), 1);

    // The fallback file sits in the same folder and is named after the usual file plus this
    // process's id.
    const std::string own = folder.text_file("merge_log-" + std::to_string(::getpid()) + ".txt");
    EXPECT_EQ(platform::to_utf8(error_log_path()), own);
    EXPECT_EQ(read_text(own), bom + entry("/in/a.tif", "读取失败"));
    EXPECT_EQ(read_text(log), other_run);
    ::close(held);

    // Once the other run is over, the next run uses the usual file again.
    EXPECT_EQ(error_log_reset(), 1);
    // The lock was released by closing the descriptor, so the next reset and add go back to the
    // usual path, replacing the other run's content.
    EXPECT_EQ(error_log_add(L"/in/b.tif", 3), 1);
    EXPECT_EQ(error_log_path(), platform::from_utf8(log));
    EXPECT_EQ(read_text(log), bom + entry("/in/b.tif", "读取失败"));
    std::remove(own.c_str());
}

} // namespace

TEST_F(ErrorLog, ReadBackAsEntries)
{
    ASSERT_EQ(error_log_add(L"/书/a\tb.tif", 3), 1);
    ASSERT_EQ(error_log_add(L"/书/c.tif", 5), 1);
    std::vector<ErrorLogEntry> entries;
    // Reading returns each path exactly as written, with escapes kept, and the reason as text
    // rather than a code.
    ASSERT_TRUE(error_log_read(platform::from_utf8(log), entries));
    ASSERT_EQ(entries.size(), 2u);
    // The log names it as every front end shows it: escaped, on one line.
    EXPECT_EQ(entries[0].path, L"/书/a\\tb.tif");
    EXPECT_EQ(entries[0].reason, L"读取失败");
    EXPECT_EQ(entries[1].path, L"/书/c.tif");
    EXPECT_EQ(entries[1].reason, L"文件类型无法识别");
}

TEST(ErrorLogReader, HostileOrForeignFiles)
{
    ScratchFolder folder;
    // Cases: an empty file reads as zero entries, while a file without the mark is rejected. A
    // last line with no CRLF, and even a trailing odd byte, still counts. Blank lines are skipped.
    const struct
    {
        const char* what;
        std::string bytes;
        bool read;
        size_t entries;
    } cases[] = {
        {"empty", "", true, 0},
        {"no byte-order mark", "a.tif\tbad\r\n", false, 0},
        {"one byte", "\xFF", false, 0},
        {"mark only", bom, true, 0},
        {"odd length, no line end, no TAB", bom + utf16le("/a.tif") + "x", true, 1},
        {"blank lines", bom + utf16le("\r\n\r\n/a\tr\n"), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.text_file("log.txt");
        write_text(path, c.bytes);
        // The vector starts with a stale entry. The expected sizes show that error_log_read clears
        // it whether or not the read succeeds.
        std::vector<ErrorLogEntry> entries{{L"stale", L""}};
        EXPECT_EQ(error_log_read(platform::from_utf8(path), entries), c.read);
        EXPECT_EQ(entries.size(), c.entries);
    }
    std::vector<ErrorLogEntry> entries;
    EXPECT_FALSE(error_log_read(platform::from_utf8(folder.text_file("missing.txt")), entries));
    // A directory, like a missing file, cannot be read as a log.
    EXPECT_FALSE(error_log_read(platform::from_utf8(folder.path().string()), entries));
}
