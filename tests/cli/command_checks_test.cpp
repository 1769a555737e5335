// plicora-cli merge and split: the checks of the input in their order with the window's
// messages, exit codes, the error log, numbered names, and an interrupted merge.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/version.h"
#include "support/engine_fixtures.h"
#include "support/jpeg_page_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

class CommandLine : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Every test runs the built program, so without its path nothing below can run.
        ASSERT_FALSE(fixtures::cli_path().empty()) << "PLICORA_CLI is not set";
        fs::create_directory(folder());
        // Three one-page LZW sources with different seeds form the folder book; the merge tests
        // count 3 pages from them.
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
            page.pattern_seed = seed;
            ASSERT_TRUE(
                fixtures::write_tiff(folder() / ("p" + std::to_string(seed) + ".tif"), {page}));
        }
        // A two-page input for the split tests.
        ASSERT_TRUE(fixtures::write_tiff(
            input(), {fixtures::gray_page(COMPRESSION_LZW), fixtures::gray_page(COMPRESSION_LZW)}));
        // The empty and only_jpg folders hold no TIFF. plain.txt is a file, so plain.txt/sub
        // cannot be created. text.tif is 64 bytes of 'x' that do not open as TIFF. no_pages.tif
        // holds only a reduced image and counts as having no page.
        fs::create_directory(m_scratch.file("empty"));
        fs::create_directory(m_scratch.file("only_jpg"));
        fixtures::write_file(m_scratch.file("only_jpg") / "a.jpg",
                             fixtures::make_jpeg({.width = 32, .height = 32}));
        fixtures::write_file(m_scratch.file("plain.txt"), {'x'});
        fixtures::write_file(m_scratch.file("text.tif"), std::vector<uint8_t>(64, 'x'));
        fixtures::PageSpec reduced = fixtures::gray_page(COMPRESSION_LZW);
        reduced.subfile_type = FILETYPE_REDUCEDIMAGE;
        ASSERT_TRUE(fixtures::write_tiff(m_scratch.file("no_pages.tif"), {reduced}));
    }
    fs::path folder() const { return m_scratch.file("book"); }
    fs::path input() const { return m_scratch.file("input.tif"); }
    std::string at(const std::string& name) const { return m_scratch.file(name).string(); }

    fixtures::ScratchFolder m_scratch;
};

// The rows follow the checks in order. A missing folder with --per-file 1 and a missing file with
// --digits 9 show that the range checks come before the existence checks. Refusals before a run
// exit 2; failures of a run exit 1.
TEST_F(CommandLine, ChecksInTheirOrder)
{
    const std::string log = at("log.txt");
    const std::string book = folder().string();
    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
        int exit_code;
    } rows[] = {
        {{"merge", at("missing"), "--per-file", "1"}, "文件数限制范围为2～10000，请更正。", 2},
        {{"merge", book, "--per-file", "10001"}, "文件数限制范围为2～10000，请更正。", 2},
        {{"merge", "", "--log", log}, "请先选择需要处理的TIFF文件所在文件夹。", 2},
        {{"merge", at("missing"), "--log", log}, "原先选择的TIFF文件夹已经不存在，请重新选择。", 2},
        {{"merge", book, "-o", "", "--log", log}, "请先选择合并后的TIFF文件。", 2},
        {{"merge", at("empty"), "--log", log},
         "您选择的文件夹中没有所需的TIFF文件，请重新选择。",
         2},
        {{"merge", at("only_jpg"), "--log", log},
         "您选择的文件夹中没有所需的TIFF文件，请重新选择。",
         2},
        {{"merge", book, "-o", at("plain.txt/sub/out.tif"), "--log", log},
         "不能创建指定的TIFF文件，请重新选择。",
         2},
        {{"split", at("missing.tif"), "--digits", "9"}, "文件名位数必须在0到8之间，请更正。", 2},
        {{"split", input().string(), "--digits", "-1"}, "文件名位数必须在0到8之间，请更正。", 2},
        {{"split", ""}, "请先选择需要拆分的TIFF文件。", 2},
        {{"split", at("missing.tif")}, "原先选择的TIFF文件已经不存在，请重新选择。", 2},
        {{"split", input().string(), "-o", ""}, "请先选择存放拆分后TIFF文件的文件夹。", 2},
        {{"split", input().string(), "-o", at("plain.txt/sub")},
         "不能创建指定的TIFF文件夹，请重新选择。",
         2},
        {{"split", at("text.tif"), "-o", at("out_text")}, "源文件打开失败。", 1},
        {{"split", at("no_pages.tif"), "-o", at("out_empty")}, "抱歉，这是个空文件，没法拆分。", 1},
    };
    // Each call is traced with its quoted arguments, so a failing row shows which call it was.
    for (const auto& row : rows) {
        std::string call;
        for (const auto& argument : row.arguments)
            call += "'" + argument + "' ";
        SCOPED_TRACE(call);
        const fixtures::CommandResult result = fixtures::run_cli(row.arguments);
        EXPECT_EQ(result.exit_code, row.exit_code);
        EXPECT_EQ(result.err, std::string(row.message) + "\n");
    }
    // No row may leave a merge output beside the book folder.
    EXPECT_FALSE(fs::exists(m_scratch.file("book.tif")));
}

TEST_F(CommandLine, EnumeratedOptionsRefuseOtherValues)
{
    // An unknown value exits 2 before anything is made: no merged book.tif, and no default split
    // folder named input.
    EXPECT_EQ(fixtures::run_cli({"merge", folder().string(), "--sort", "size"}).exit_code, 2);
    EXPECT_EQ(fixtures::run_cli({"split", input().string(), "--jpeg", "png"}).exit_code, 2);
    EXPECT_FALSE(fs::exists(m_scratch.file("book.tif")));
    EXPECT_FALSE(fs::exists(m_scratch.file("input")));
}

TEST_F(CommandLine, HelpExplainsEveryOption)
{
    const struct
    {
        const char* command;
        std::vector<const char*> options;
    } rows[] = {{"merge",
                 {"FOLDER", "--output", "--sort", "--jpg", "--bmp", "--png", "--gif", "--verify",
                  "--per-file", "--log", "--quiet"}},
                {"split", {"INPUT", "--output", "--digits", "--jpeg", "--quiet"}}};
    for (const auto& row : rows) {
        // Each option name only has to appear somewhere in the help text.
        const fixtures::CommandResult result = fixtures::run_cli({row.command, "--help"});
        EXPECT_EQ(result.exit_code, 0);
        for (const char* option : row.options)
            EXPECT_NE(result.out.find(option), std::string::npos) << row.command << " " << option;
    }
}

// --verify reaches the engine: damage inside a JPEG file's scan is logged only with it.
TEST_F(CommandLine, MergeVerifyChecksTheJpegData)
{
    // Zeroing 2000 bytes in the middle damages the scan data, yet the page still merges (3 TIFF
    // pages plus this one), and only --verify logs the damage.
    std::vector<uint8_t> jpeg = fixtures::make_jpeg(
        {.width = 256, .height = 192, .samples = fixtures::test_pixels(256, 192, 3)});
    std::fill_n(jpeg.begin() + static_cast<long>(jpeg.size() / 2), 2000, 0);
    fixtures::write_file(folder() / "p4.jpg", jpeg);
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        std::vector<std::string> arguments{"merge",   folder().string(), "--jpg",
                                           "--quiet", "--log",           at("log.txt")};
        if (verify)
            arguments.push_back("--verify");
        const fixtures::CommandResult result = fixtures::run_cli(arguments);
        EXPECT_EQ(fixtures::tiff_page_count(m_scratch.file("book.tif")), 4) << result.err;
        const auto expected =
            verify ? std::vector<std::pair<std::wstring, std::wstring>>{{(folder() / "p4.jpg")
                                                                             .wstring(),
                                                                         L"文件损坏"}}
                   : std::vector<std::pair<std::wstring, std::wstring>>{};
        EXPECT_EQ(fixtures::read_error_log(m_scratch.file("log.txt")), expected);
    }
}

TEST_F(CommandLine, VersionIsTheOneTheBuildDefines)
{
    const fixtures::CommandResult result = fixtures::run_cli({"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, std::string("plicora-cli ") + platform::program_version() + "\n");
    EXPECT_STRNE(platform::program_version(), "");
}

TEST_F(CommandLine, MergeDefaultsAndNumberedOutputs)
{
    // By default the merge writes book.tif beside the folder. With --per-file 2 the 3 pages go
    // into book_01.tif (2 pages) and book_02.tif (1 page), and there is no third file.
    fixtures::CommandResult result =
        fixtures::run_cli({"merge", folder().string(), "--log", at("log.txt")});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "合并完成。\n");
    EXPECT_EQ(fixtures::tiff_page_count(m_scratch.file("book.tif")), 3);

    result = fixtures::run_cli(
        {"merge", folder().string(), "--per-file", "2", "--quiet", "--log", at("log.txt")});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(fixtures::tiff_page_count(m_scratch.file("book_01.tif")), 2);
    EXPECT_EQ(fixtures::tiff_page_count(m_scratch.file("book_02.tif")), 1);
    EXPECT_FALSE(fs::exists(m_scratch.file("book_03.tif")));
}

TEST_F(CommandLine, MergeWithFailuresExitsOneAndNamesTheLog)
{
    // A file holding just 'II' cannot be added, so the merge exits 1 and names its log, while the
    // 3 good pages are still merged.
    fixtures::write_file(folder() / "broken.tif", {'I', 'I'});
    const fixtures::CommandResult result =
        fixtures::run_cli({"merge", folder().string(), "--quiet", "--log", at("log.txt")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("转换完毕。"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(at("log.txt")), std::string::npos) << result.err;
    const decltype(fixtures::read_error_log("")) expected{
        {(folder() / "broken.tif").wstring(), L"添加失败"}};
    EXPECT_EQ(fixtures::read_error_log(m_scratch.file("log.txt")), expected);
    EXPECT_EQ(fixtures::tiff_page_count(m_scratch.file("book.tif")), 3);
}

TEST_F(CommandLine, MergeLogsWhereTheDesktopProgramDoes)
{
    fixtures::write_file(folder() / "broken.tif", {'I', 'I'});
    const fs::path home = m_scratch.file("home");
    fs::create_directory(home);
    ::setenv("PLICORA_HOME", home.c_str(), 1);
    const fixtures::CommandResult result =
        fixtures::run_cli({"merge", folder().string(), "--quiet"});
    ::unsetenv("PLICORA_HOME");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(fixtures::read_error_log(home / "plicora_log.txt").size(), 1u) << result.err;
}

TEST_F(CommandLine, SplitNamesAndUnwrittenPages)
{
    fixtures::CommandResult result =
        fixtures::run_cli({"split", input().string(), "--digits", "0"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "拆分完成。\n");
    EXPECT_TRUE(fs::exists(m_scratch.file("input/1.tif")));
    EXPECT_TRUE(fs::exists(m_scratch.file("input/2.tif")));

    const fs::path pages = m_scratch.file("pages");
    // A folder named 02.tif takes the place of page 2's file, so that page is reported as not
    // written and the run exits 1. Page 1 must still match the input's raw chunks.
    fs::create_directories(pages / "02.tif");
    result = fixtures::run_cli(
        {"split", input().string(), "-o", pages.string(), "--digits", "2", "--quiet"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Pages not written: 2\n"), std::string::npos) << result.err;
    EXPECT_EQ(fixtures::raw_chunks(pages / "01.tif", 0), fixtures::raw_chunks(input(), 0));
}

// An interrupted merge removes its temporary file and leaves the earlier output as it was.
// Thousands of sources (links to one file) keep the merge busy until the signal.
TEST_F(CommandLine, InterruptedMergeLeavesTheEarlierOutput)
{
    // 4000 hard links to one source keep the merge running long enough for the signal to arrive.
    for (int i = 0; i < 4000; ++i)
        fs::create_hard_link(folder() / "p1.tif", folder() / ("q" + std::to_string(i) + ".tif"));
    const fs::path output_folder = m_scratch.file("out");
    fs::create_directory(output_folder);
    const fs::path output = output_folder / "book.tif";
    const std::vector<uint8_t> earlier(1000, 0x44);
    fixtures::write_file(output, earlier);

    const std::string program = fixtures::cli_path();
    const std::string folder_argument = folder().string();
    const std::string output_argument = output.string();
    const std::string log_argument = at("log.txt");
    // The child sends its stderr to /dev/null and replaces itself with the program. Code 127 marks
    // an exec that failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen("/dev/null", "w", stderr);
        ::execl(program.c_str(), program.c_str(), "merge", folder_argument.c_str(), "-o",
                output_argument.c_str(), "--quiet", "--log", log_argument.c_str(), nullptr);
        ::_exit(127);
    }
    // Any name in the output folder other than book.tif is taken as the merge's temporary file.
    auto temporary_exists = [&] {
        for (const auto& item : fs::directory_iterator(output_folder))
            if (item.path().filename() != "book.tif")
                return true;
        return false;
    };
    int status = 0;
    bool ended_early = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 ms for up to 60 s, stopping when the temporary file shows up or the child has
    // already exited.
    while (!temporary_exists() && std::chrono::steady_clock::now() < give_up) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended_early = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended_early) {
        ::kill(child, temporary_exists() ? SIGINT : SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_FALSE(ended_early) << "the merge ended before it could be interrupted";
    // The child must end by SIGINT rather than by exiting, and the earlier 1000 bytes of 0x44 must
    // be untouched.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(fixtures::read_file(output), earlier);
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(output_folder))
        left.push_back(item.path().filename().string());
    // Only book.tif is left, which means the temporary file was removed.
    EXPECT_EQ(left, std::vector<std::string>{"book.tif"});
}

} // namespace
