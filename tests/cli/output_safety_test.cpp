// plicora-cli never loses a file the user owns and never reports a failure as success:
// runs that would write over their own sources, input or log are refused before anything
// is written; a write that fails (a full disk, here a file size limit) ends the run with
// the earlier files as they were; a merge that adds no page writes no output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Every file under `folder` with its bytes: what a refused run must leave as it was.
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& folder)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        files[item.path().string()] =
            item.is_regular_file() ? fixtures::read_file(item.path()) : std::vector<uint8_t>{};
    return files;
}

std::vector<std::string> temporaries_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.path().filename().string().rfind(".plicora-", 0) == 0)
            names.push_back(item.path().string());
    return names;
}

// plicora-cli with writes limited to files of `max_bytes`: a write beyond fails with EFBIG
// as a full disk fails with ENOSPC (SIGXFSZ ignored, so the process is not killed).
fixtures::CommandResult run_cli_with_file_limit(const std::vector<std::string>& arguments,
                                                rlim_t max_bytes)
{
    fixtures::CommandResult result;
    char out_name[] = "/tmp/plicora-limited-out-XXXXXX";
    char err_name[] = "/tmp/plicora-limited-err-XXXXXX";
    const int out_fd = ::mkstemp(out_name);
    const int err_fd = ::mkstemp(err_name);
    const std::string program = fixtures::cli_path();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{max_bytes, max_bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out_fd);
    ::close(err_fd);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    const auto text = [](const char* name) {
        const std::vector<uint8_t> bytes = fixtures::read_file(name);
        return std::string(bytes.begin(), bytes.end());
    };
    result.out = text(out_name);
    result.err = text(err_name);
    ::unlink(out_name);
    ::unlink(err_name);
    return result;
}

fixtures::PageSpec gray(uint32_t width, uint32_t height, uint32_t seed)
{
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
    page.width = width;
    page.height = height;
    page.rows_per_strip = height;
    page.pattern_seed = seed;
    return page;
}

class OutputSafety : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtures::cli_path().empty()) << "PLICORA_CLI is not set";
    }
    std::string at(const std::string& name) const { return m_scratch.file(name).string(); }
    void tiff(const std::string& name, std::vector<fixtures::PageSpec> pages) const
    {
        fs::create_directories(m_scratch.file(name).parent_path());
        ASSERT_TRUE(fixtures::write_tiff(m_scratch.file(name), pages));
    }
    void text(const std::string& name, const std::string& content) const
    {
        fs::create_directories(m_scratch.file(name).parent_path());
        fixtures::write_file(m_scratch.file(name),
                             std::vector<uint8_t>(content.begin(), content.end()));
    }

    fixtures::ScratchFolder m_scratch;
};

TEST_F(OutputSafety, RunsThatWouldWriteOverWhatTheyMustKeepAreRefused)
{
    for (const char* name : {"in/p1.tif", "in/p2.tif", "in/scan_02.tif", "sp/000001.tif"})
        tiff(name, {gray(16, 8, 1), gray(16, 8, 2)});
    text("notes.txt", "my notes, not a log");
    text("log.txt", "\xFF\xFE");
    fs::create_directory(m_scratch.file("existing_folder"));
    fs::create_directory(m_scratch.file("pages_are_folders"));
    fs::create_directory(m_scratch.file("pages_are_folders/1.tif"));
    fs::create_directory(m_scratch.file("pages_are_folders/2.tif"));
    const std::string in = at("in");
    const std::string log = at("log.txt");
    const std::string too_long = at(std::string(300, 'n') + ".tif");
    const auto before = snapshot(m_scratch.path());
    const std::string output_is_source = "合并后的TIFF文件与要合并的源文件同名，请重新选择。\n";
    const std::string log_collides = "错误记录文件不能是源文件或合并后的TIFF文件，请重新选择。\n";
    const std::string cannot_create = "不能创建指定的TIFF文件，请重新选择。\n";
    const struct
    {
        std::vector<std::string> arguments;
        std::string message; // the whole of standard error, or a part when `part` is set
        bool part = false;
        int exit_code = 2;
    } rows[] = {
        {{"merge", in, "-o", at("in/p1.tif"), "--log", log}, output_is_source},
        {{"merge", in, "-o", at("in/./p2.tif"), "--log", log}, output_is_source},
        {{"merge", in, "-o", at("in/scan.tif"), "--per-file", "2", "--log", log}, output_is_source},
        {{"merge", in, "-o", at("out.tif"), "--log", at("in/p2.tif")}, log_collides},
        {{"merge", in, "-o", at("out.tif"), "--log", at("out.tif")}, log_collides},
        {{"merge", in, "-o", at("out.tif"), "--log", at("notes.txt")},
         "指定的错误记录文件不是日志文件，请重新选择。\n"},
        {{"merge", in, "-o", at("existing_folder"), "--log", log}, cannot_create},
        {{"merge", in, "-o", too_long, "--log", log}, cannot_create},
        {{"merge", in, "-o", "-", "--log", log}, "cannot write to standard output", true},
        {{"merge", at("in/p1.tif"), "--log", log}, "请选择一个有效的文件夹。\n"},
        {{"merge", in, "--sort", "bogus", "--log", log}, "none, name, number, superstar", true},
        {{"split", at("sp/000001.tif"), "-o", at("sp")},
         "拆分后的文件会覆盖需要拆分的TIFF文件，请选择其他文件夹。\n"},
        {{"dump", at("in/p1.tif"), "-o", at("existing_folder")},
         "不能创建指定的结果文件，请重新选择。\n"},
        {{"bogus", in}, "Unknown command: bogus", true},
        // Every page failed: the reason and no success line.
        {{"split", at("in/p1.tif"), "-o", at("pages_are_folders"), "--digits", "0"},
         "没有写入任何页面（",
         true,
         1},
    };
    for (const auto& row : rows) {
        std::string call;
        for (const auto& argument : row.arguments)
            call += "'" + argument + "' ";
        SCOPED_TRACE(call);
        const fixtures::CommandResult result = fixtures::run_cli(row.arguments);
        EXPECT_EQ(result.exit_code, row.exit_code);
        if (row.part)
            EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        else
            EXPECT_EQ(result.err, row.message);
        EXPECT_EQ(result.err.find("完成"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(snapshot(m_scratch.path()), before);
    }
}

// Sources none of which can be added give no output: the earlier file stays, and the run
// says that nothing was written.
TEST_F(OutputSafety, MergeWithoutAPageWritesNoOutput)
{
    text("in/a.tif", "not a TIFF at all");
    text("in/b.tif", "II");
    text("book.tif", "the earlier output");
    const fixtures::CommandResult result = fixtures::run_cli(
        {"merge", at("in"), "-o", at("book.tif"), "--log", at("log.txt"), "--quiet"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("no output was written"), std::string::npos) << result.err;
    const std::string earlier = "the earlier output";
    EXPECT_EQ(fixtures::read_file(m_scratch.file("book.tif")),
              std::vector<uint8_t>(earlier.begin(), earlier.end()));
    EXPECT_EQ(fixtures::read_error_log(m_scratch.file("log.txt")).size(), 2u);
    EXPECT_TRUE(temporaries_in(m_scratch.path()).empty());
}

// A write of the output that fails ends the run at once: the output is logged as not
// created (the sources are not blamed), the disk's error is named, no temporary stays and
// the earlier output, or the earlier numbered series, is as it was.
TEST_F(OutputSafety, FailedOutputWriteEndsTheMergeAndKeepsTheEarlierFiles)
{
    const rlim_t limit = 200000;
    tiff("in/p1.tif", {gray(64, 32, 1)});
    tiff("in/p2.tif", {gray(64, 32, 2)});
    tiff("in/p3.tif", {gray(500, 300, 3)});
    tiff("in/p4.tif", {gray(500, 300, 4)});
    tiff("in/p5.tif", {gray(64, 32, 5)});
    text("out/book.tif", "earlier book");
    text("out/book_01.tif", "earlier 1");
    text("out/book_02.tif", "earlier 2");
    const auto before = snapshot(m_scratch.file("out"));
    const struct
    {
        std::vector<std::string> extra;
        std::string failed_output;
    } rows[] = {{{}, "out/book.tif"}, {{"--per-file", "2"}, "out/book_02.tif"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failed_output);
        std::vector<std::string> arguments{"merge", at("in"),      "-o",     at("out/book.tif"),
                                           "--log", at("log.txt"), "--quiet"};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        const fixtures::CommandResult result = run_cli_with_file_limit(arguments, limit);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_NE(result.err.find("合并后的TIFF文件写入失败。"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(at(row.failed_output) + ": File too large"), std::string::npos)
            << result.err;
        const decltype(fixtures::read_error_log("")) expected{
            {m_scratch.file(row.failed_output).wstring(), L"创建失败"}};
        EXPECT_EQ(fixtures::read_error_log(m_scratch.file("log.txt")), expected);
        EXPECT_EQ(snapshot(m_scratch.file("out")), before);
        EXPECT_TRUE(temporaries_in(m_scratch.path()).empty());
    }
}

// Split and dump: a file that cannot be written completely leaves the earlier file of its
// name as it was and no temporary; the pages that could be written are in place.
TEST_F(OutputSafety, FailedWritesOfSplitAndDumpKeepTheEarlierFiles)
{
    const rlim_t limit = 100000;
    tiff("book.tif", {gray(64, 32, 1), gray(500, 300, 2), gray(64, 32, 3)});
    text("pages/2.tif", "earlier page 2");
    text("pages/3.tif", "earlier page 3");
    fixtures::CommandResult result = run_cli_with_file_limit(
        {"split", at("book.tif"), "-o", at("pages"), "--digits", "0", "--quiet"}, limit);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Pages not written: 2\n"), std::string::npos) << result.err;
    EXPECT_EQ(fixtures::read_file(m_scratch.file("pages/2.tif")).size(),
              std::string("earlier page 2").size());
    EXPECT_EQ(fixtures::raw_chunks(m_scratch.file("pages/3.tif"), 0),
              fixtures::raw_chunks(m_scratch.file("book.tif"), 2));
    EXPECT_TRUE(temporaries_in(m_scratch.path()).empty());

    // Many directories make a long text; a tiny limit cuts it short.
    text("book.txt", "earlier text");
    result = run_cli_with_file_limit({"dump", at("book.tif"), "-o", at("book.txt")}, 200);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(fixtures::read_file(m_scratch.file("book.txt")).size(),
              std::string("earlier text").size());
    EXPECT_TRUE(temporaries_in(m_scratch.path()).empty());
}

} // namespace
