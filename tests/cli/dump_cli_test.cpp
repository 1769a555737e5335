// plicora-cli dump: the checks, their messages and exit codes, and where the text goes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "support/dump_fixtures.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

struct CliRun
{
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Arguments are quoted for the shell; the test paths hold no single quotes.
CliRun run_cli(const std::vector<std::string>& arguments)
{
    const char* cli = std::getenv("PLICORA_CLI");
    CliRun run;
    if (cli == nullptr)
        return run;
    const std::string out = temp_path("stdout"), err = temp_path("stderr");
    std::string command = std::string("'") + cli + "' dump";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_text(out);
    run.err = read_text(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

class DumpCommand : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("PLICORA_CLI"), nullptr);
        m_folder = temp_path("cli");
        fs::create_directories(m_folder);
        m_tiff = m_folder + "/scan.tif";
        write_file(m_tiff, build_tiff({Directory{minimal_image()}}));
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string m_folder;
    std::string m_tiff;
};

const std::string expected_start = "TIFF Directory at offset 0x8\r\n  Image Width: 8";

TEST_F(DumpCommand, FailedChecksExitWithTheirMessage)
{
    std::ofstream(m_folder + "/blocker") << "x";
    write_file(m_folder + "/notes.txt", build_tiff({Directory{minimal_image()}}));
    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "请先选择需要处理的TIFF文件。"},
        {{""}, "请先选择需要处理的TIFF文件。"},
        {{m_folder + "/missing.tif"}, "原先选择的TIFF文件已经不存在，请重新选择。"},
        {{m_tiff, "-o", ""}, "请先选择结果文件。"},
        {{m_tiff, "-o", m_folder + "/blocker/out.txt"}, "不能创建指定的结果文件，请重新选择。"},
        {{m_tiff, "-o", m_folder}, "不能创建指定的结果文件，请重新选择。"},
        // The default result of a ".txt" input is the input itself: never overwritten.
        {{m_folder + "/notes.txt"}, "不能创建指定的结果文件，请重新选择。"},
        {{m_tiff, "-o", m_tiff}, "不能创建指定的结果文件，请重新选择。"},
    };
    for (const auto& c : cases) {
        const CliRun run = run_cli(c.arguments);
        EXPECT_EQ(run.exit_code, 2) << c.message;
        EXPECT_EQ(run.err, std::string(c.message) + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(read_text(m_folder + "/notes.txt").substr(0, 2), "II");
    EXPECT_EQ(read_text(m_tiff).substr(0, 2), "II");
}

TEST_F(DumpCommand, DefaultResultIsTheInputWithTxt)
{
    const CliRun run = run_cli({m_tiff});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_text(m_folder + "/scan.txt").rfind(expected_start, 0), 0u);
}

TEST_F(DumpCommand, ResultInNewFoldersIsReplacedNotAppended)
{
    const std::string result = m_folder + "/new/deeper/结构.txt";
    ASSERT_EQ(run_cli({m_tiff, "-o", result}).exit_code, 0);
    const std::string first = read_text(result);
    ASSERT_EQ(run_cli({m_tiff, "--output", result, "--quiet"}).exit_code, 0);
    EXPECT_EQ(read_text(result), first);
    EXPECT_EQ(first.rfind(expected_start, 0), 0u);
}

// The implied result file (INPUT.txt) replaces only a structure text written before; any
// other file there (an OCR text of the scan) is kept, named, and -o is the way to replace it.
TEST_F(DumpCommand, ImpliedResultReplacesOnlyAnEarlierStructureText)
{
    const std::string text = m_folder + "/scan.txt";
    const struct
    {
        const char* what;
        std::string earlier;
        bool replaced;
    } cases[] = {
        {"OCR text", "第一章 天地玄黄\r\n", false},
        {"empty file", "", false},
        {"almost a structure text", "TIFF Directory at offset 0x8 (8)\r\n", false},
        {"one directory", "TIFF Directory at offset 0x8\r\n  Image Width: 1\r\n", true},
        {"several directories", "Page 2 TIFF Directory at offset 0x1a2\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(text, c.earlier);
        const CliRun run = run_cli({m_tiff});
        if (c.replaced) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(read_text(text).rfind(expected_start, 0), 0u);
            continue;
        }
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("-o"), std::string::npos) << run.err;
        EXPECT_EQ(read_text(text), c.earlier);
        // Named with -o, it is replaced as the user asked.
        EXPECT_EQ(run_cli({m_tiff, "-o", text}).exit_code, 0);
        EXPECT_EQ(read_text(text).rfind(expected_start, 0), 0u);
    }
}

// A file the user may not write is not replaced, even by root through a rename.
TEST_F(DumpCommand, WriteProtectedResultIsNotReplaced)
{
    const std::string text = m_folder + "/notes.txt";
    write_text(text, "keep me");
    ::chmod(text.c_str(), 0444);
    const CliRun run = run_cli({m_tiff, "-o", text});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "结果文件是只读文件，不能替换，请重新选择。\n");
    EXPECT_EQ(read_text(text), "keep me");
}

TEST_F(DumpCommand, DashWritesToStandardOutput)
{
    const CliRun run = run_cli({m_tiff, "-o", "-"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.rfind(expected_start, 0), 0u);
    EXPECT_FALSE(fs::exists(m_folder + "/scan.txt"));
}

// A file that is not TIFF (or no file at all) is a failure: exit 1 with the reason, and no
// empty text left behind.
TEST_F(DumpCommand, FileThatIsNotTiffFailsWithItsReason)
{
    const std::string png = m_folder + "/picture.tif";
    write_file(png, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13});
    write_file(m_folder + "/empty.tif", {});
    write_file(m_folder + "/text.tif", Bytes(200, 'x'));
    fs::create_directory(m_folder + "/folder.tif");
    // A pipe nobody writes: it is refused, not waited on.
    ASSERT_EQ(::mkfifo((m_folder + "/pipe.tif").c_str(), 0600), 0);
    for (const std::string& input :
         {png, m_folder + "/empty.tif", m_folder + "/text.tif", m_folder + "/folder.tif",
          m_folder + "/pipe.tif", std::string("/dev/zero")}) {
        SCOPED_TRACE(input);
        const std::string text = m_folder + "/result.txt";
        const CliRun run = run_cli({input, "-o", text});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("无法将此文件作为TIFF文件读取，没有导出任何内容。"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(text));
        const CliRun to_stdout = run_cli({input, "-o", "-"});
        EXPECT_EQ(to_stdout.exit_code, 1);
        EXPECT_EQ(to_stdout.out, "");
    }
}

// A next-directory offset past the end of the file: the directories before it are written,
// and the run fails with a message instead of passing for a complete file.
TEST_F(DumpCommand, BrokenDirectoryChainWritesWhatItReadAndFails)
{
    Bytes bytes = build_tiff({Directory{minimal_image()}, Directory{minimal_image()}});
    const std::string complete = dump_bytes(bytes);
    // The second directory's next pointer (the last four bytes of its entries) goes past the end.
    const uint32_t second =
        directory_offsets({Directory{minimal_image()}, Directory{minimal_image()}})[1];
    const size_t entries = bytes[second] | bytes[second + 1] << 8;
    const size_t next = second + 2 + 12 * entries;
    const uint32_t beyond = static_cast<uint32_t>(bytes.size() + 1000);
    for (int i = 0; i < 4; ++i)
        bytes[next + i] = static_cast<uint8_t>(beyond >> (8 * i));
    const std::string broken = m_folder + "/broken.tif";
    write_file(broken, bytes);
    const CliRun run = run_cli({broken, "-o", "-"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("文件损坏"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, complete);
    const CliRun to_file = run_cli({broken});
    EXPECT_EQ(to_file.exit_code, 1);
    EXPECT_EQ(read_text(m_folder + "/broken.txt"), complete);
}

} // namespace
