// plicora-cli merge --each: a shelf's books in one run, its refusals, and Ctrl-C in the
// middle; the two-sided orders refused over an odd count.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/pending_files.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Fixture with a shelf whose folders hold the books: "a" with one page, "b/c" with two and "empty"
// with none. The output paths in the tests follow this layout.
class ShelfCommand : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(fixtures::cli_path().empty()) << "PLICORA_CLI is not set";
        page("a/one.tif");
        page("b/c/one.tif");
        page("b/c/two.tif");
        fs::create_directories(shelf() / "empty");
    }
    // Writes one CCITT G4 bilevel page, creating any missing parent folders first.
    void page(const std::string& name)
    {
        fs::create_directories((shelf() / name).parent_path());
        ASSERT_TRUE(
            fixtures::write_tiff(shelf() / name, {fixtures::bilevel_page(COMPRESSION_CCITTFAX4)}));
    }
    fs::path shelf() const { return m_scratch.file("shelf"); }
    std::string at(const std::string& name) const { return m_scratch.text_file(name); }

    fixtures::ScratchFolder m_scratch;
};

// Temporaries anywhere below `folder`.
bool temporary_below(const fs::path& folder)
{
    // recursive_directory_iterator throws on a missing path, so an absent folder has to be
    // answered here first.
    if (!fs::exists(folder))
        return false;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (platform::is_pending_file_name(item.path().filename().string()))
            return true;
    return false;
}

} // namespace

// Without -o the books go to the sibling folder "shelf_merged", which mirrors the book paths:
// a.tif and b/c.tif. The empty folder gives no book. The summary counts 2 books and 1 + 2 = 3
// pages.
TEST_F(ShelfCommand, EachBookIsWrittenBesideTheShelfAndSummarised)
{
    const fixtures::CommandResult result =
        fixtures::run_cli({"merge", "--each", shelf().string(), "--log", at("log.txt")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(fixtures::tiff_page_count(m_scratch.file("shelf_merged/a.tif")), 1);
    EXPECT_EQ(fixtures::tiff_page_count(m_scratch.file("shelf_merged/b/c.tif")), 2);
    EXPECT_FALSE(fs::exists(m_scratch.file("shelf_merged/empty.tif")));
    EXPECT_NE(result.err.find("已生成2本书，共3页"), std::string::npos) << result.err;
}

TEST_F(ShelfCommand, RefusalsNameTheBookAndWriteNothing)
{
    // First row: book "a" holds one file, an odd count, so duplex is refused for it. Second row:
    // an output folder inside book "b/c" is refused with a message that names that book.
    const struct
    {
        std::vector<std::string> extra;
        const char* words;
    } rows[] = {
        {{"--sort", "duplex"}, "“a”：双面顺序需要偶数个文件"},
        {{"-o", (shelf() / "b/c/merged").string()}, "“b/c”"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments{"merge",   "--each", shelf().string(),
                                           "--quiet", "--log",  at("log.txt")};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        const fixtures::CommandResult result = fixtures::run_cli(arguments);
        EXPECT_EQ(result.exit_code, 2) << result.err;
        EXPECT_NE(result.err.find(row.words), std::string::npos) << result.err;
        // Neither refusal may create the default output folder or the requested one.
        EXPECT_FALSE(fs::exists(m_scratch.file("shelf_merged")));
        EXPECT_FALSE(fs::exists(shelf() / "b/c/merged"));
    }
}

// A single merge in a two-sided order refuses an odd count before writing anything.
TEST_F(ShelfCommand, TwoSidedOrderOverAnOddCountIsRefused)
{
    const std::string output = at("book.tif");
    // Book "a" has 1 file, so both two-sided orders must be refused. The output file must not be
    // created.
    for (const char* order : {"interleave", "duplex"}) {
        const fixtures::CommandResult result =
            fixtures::run_cli({"merge", (shelf() / "a").string(), "-o", output, "--sort", order,
                               "--log", at("log.txt")});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("双面顺序需要偶数个文件：该文件夹中有1个文件。"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

// Ctrl-C while the big book runs: the small book finished before stays, no temporary is left.
TEST_F(ShelfCommand, InterruptKeepsFinishedBooksAndRemovesEveryTemporary)
{
    // 4000 hard links to the one-page file make book "z" long to merge without copying its data.
    // This gives time to interrupt it while it is being written.
    fs::create_directories(shelf() / "z");
    for (int i = 0; i < 4000; ++i)
        fs::create_hard_link(shelf() / "a/one.tif",
                             shelf() / "z" / ("p" + std::to_string(i) + ".tif"));
    const fs::path out = m_scratch.file("out");
    const std::string program = fixtures::cli_path();
    const std::string shelf_argument = shelf().string();
    const std::string out_argument = out.string();
    const std::string log_argument = at("log.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Standard error goes to /dev/null. If exec fails, the child exits with 127.
        std::freopen("/dev/null", "w", stderr);
        ::execl(program.c_str(), program.c_str(), "merge", "--each", shelf_argument.c_str(), "-o",
                out_argument.c_str(), "--jobs", "2", "--quiet", "--log", log_argument.c_str(),
                nullptr);
        ::_exit(127);
    }
    // Interrupted once the small books are in place and the big one is being written.
    auto in_the_middle = [&] {
        return fs::exists(out / "a.tif") && fs::exists(out / "b/c.tif") && temporary_below(out);
    };
    int status = 0;
    bool ended_early = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop polls every 10 ms, for 60 s at most. WNOHANG detects a run that finished before it
    // could be interrupted; that child is already reaped, so kill is skipped.
    while (!in_the_middle() && std::chrono::steady_clock::now() < give_up) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended_early = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended_early) {
        ::kill(child, in_the_middle() ? SIGINT : SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_FALSE(ended_early) << "the run ended before it could be interrupted";
    // The run must end by the signal itself, not by exiting with a status code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(fixtures::tiff_page_count(out / "a.tif"), 1);
    EXPECT_EQ(fixtures::tiff_page_count(out / "b/c.tif"), 2);
    // The interrupted book leaves neither an output file nor a temporary anywhere below out.
    EXPECT_FALSE(fs::exists(out / "z.tif"));
    EXPECT_FALSE(temporary_below(out));
}

// merge --pages: the chosen pages of the merged sequence, or a refusal naming the part.
TEST_F(ShelfCommand, MergePagesChoosesFromTheMergedSequence)
{
    const std::string output = at("book.tif");
    fixtures::CommandResult result =
        fixtures::run_cli({"merge", (shelf() / "b/c").string(), "-o", output, "--pages", "2",
                           "--log", at("log.txt")});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(fixtures::tiff_page_count(output), 1);
    EXPECT_EQ(fixtures::raw_chunks(output, 0), fixtures::raw_chunks(shelf() / "b/c/two.tif", 0));

    // Removing the first output lets the refusal below be checked by the file's absence.
    fs::remove(output);
    // The merged sequence has only 2 pages, so "3-4" is out of range. The error names that part,
    // and nothing is written.
    result = fixtures::run_cli({"merge", (shelf() / "b/c").string(), "-o", output, "--pages",
                                "1,3-4", "--log", at("log.txt")});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("3-4"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(output));
}
