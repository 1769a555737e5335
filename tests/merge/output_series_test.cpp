// The series of a merge's outputs through its output interface: outputs without pages are
// not written, a failure removes every output of the run, and nothing is put in place
// before the commit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "merge/output_series.h"
#include "platform/text.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// A text output: each added "page" is the source's name on a line.
class TextOutput final : public MergeOutput
{
  public:
    TextOutput(const std::wstring& path, bool fails_to_finish) : m_fails(fails_to_finish)
    {
        m_open = platform::create_pending_file(platform::to_utf8(path), m_file, &m_fd);
    }
    ~TextOutput() override { discard(); }
    bool is_open() const { return m_open; }

    int add_file(const std::wstring& path) override
    {
        const std::string line = platform::to_utf8(path) + "\n";
        m_pages += ::write(m_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        return 1;
    }
    int write_error() const override { return 0; }
    bool holds_no_page() const override { return m_pages == 0; }
    int finish(platform::PendingFile& file) override
    {
        ::close(m_fd);
        m_open = false;
        if (m_fails) {
            platform::discard_pending_file(m_file);
            return ENOSPC;
        }
        file = m_file;
        return 0;
    }
    void discard() override
    {
        if (!m_open)
            return;
        ::close(m_fd);
        platform::discard_pending_file(m_file);
        m_open = false;
    }

  private:
    platform::PendingFile m_file;
    int m_fd = -1;
    bool m_open = false;
    bool m_fails;
    int m_pages = 0;
};

std::map<std::string, std::string> folder_contents(const fs::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& item : fs::directory_iterator(folder)) {
        std::ifstream in(item.path());
        contents[item.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
}

class OutputSeries : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char* name : {"b_01.txt", "b_02.txt", "b_03.txt"})
            std::ofstream(m_folder.file(name)) << "earlier";
    }
    std::wstring at(const std::string& name) const { return m_folder.file(name).wstring(); }
    // Opens text outputs; the output named `failing` fails when finished.
    MergeOutputOpener opener(const std::string& failing = {}) const
    {
        return [this, failing](const std::wstring& path, uint64_t) -> std::unique_ptr<MergeOutput> {
            auto output =
                std::make_unique<TextOutput>(path, !failing.empty() && path == at(failing));
            if (!output->is_open())
                return nullptr;
            return output;
        };
    }
    fs::path folder() const { return m_folder.path(); }

  private:
    fixtures::ScratchFolder m_folder;
};

} // namespace

TEST_F(OutputSeries, OutputWithoutPagesKeepsTheEarlierFile)
{
    MergeOutputSeries series(opener());
    ASSERT_TRUE(series.open_next(at("b_01.txt"), 0));
    series.current().add_file(L"one");
    ASSERT_EQ(series.finish_current(), 0);
    ASSERT_TRUE(series.open_next(at("b_02.txt"), 0));
    ASSERT_EQ(series.finish_current(), 0);
    ASSERT_TRUE(series.open_next(at("b_03.txt"), 0));
    series.current().add_file(L"three");
    ASSERT_EQ(series.finish_current(), 0);
    // Nothing is in place before the commit.
    EXPECT_EQ(folder_contents(folder()).at("b_01.txt"), "earlier");
    ASSERT_TRUE(series.commit());
    EXPECT_EQ(series.committed_count(), 2u);
    EXPECT_EQ(series.without_pages(), 1u);
    EXPECT_EQ(folder_contents(folder()),
              (std::map<std::string, std::string>{
                  {"b_01.txt", "one\n"}, {"b_02.txt", "earlier"}, {"b_03.txt", "three\n"}}));
}

TEST_F(OutputSeries, FailureOrEndWithoutCommitLeavesEveryEarlierFile)
{
    const std::map<std::string, std::string> earlier = folder_contents(folder());
    {
        // The second output fails when finished: the caller discards the run.
        MergeOutputSeries series(opener("b_02.txt"));
        ASSERT_TRUE(series.open_next(at("b_01.txt"), 0));
        series.current().add_file(L"one");
        ASSERT_EQ(series.finish_current(), 0);
        ASSERT_TRUE(series.open_next(at("b_02.txt"), 0));
        series.current().add_file(L"two");
        EXPECT_EQ(series.finish_current(), ENOSPC);
        series.discard_all();
    }
    EXPECT_EQ(folder_contents(folder()), earlier);
    {
        // A run that ends without its commit (a stop, an exception) removes its temporaries.
        MergeOutputSeries series(opener());
        ASSERT_TRUE(series.open_next(at("b_01.txt"), 0));
        series.current().add_file(L"one");
        ASSERT_EQ(series.finish_current(), 0);
        ASSERT_TRUE(series.open_next(at("b_02.txt"), 0));
        series.current().add_file(L"two");
    }
    EXPECT_EQ(folder_contents(folder()), earlier);
    // An output that cannot be made is told with the system's reason.
    MergeOutputSeries series(opener());
    errno = 0;
    EXPECT_FALSE(series.open_next(at("missing/b.txt"), 0));
    EXPECT_EQ(errno, ENOENT);
}
