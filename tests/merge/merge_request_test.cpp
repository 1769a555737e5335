// The merge request: its checks in order, each refusing before anything is touched, and
// the run it prepares.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "merge/merge_request.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

class MergeRequestChecks : public ::testing::Test
{
  protected:
    // src holds a real TIFF and a .jpg whose bytes aren't a JPEG. The fixture also makes an empty
    // folder, a folder named like a TIFF, a text file and a read-only TIFF. The last two are
    // reread after every row to show that no refused check wrote to them.
    void SetUp() override
    {
        fs::create_directory(at("src"));
        ASSERT_TRUE(fixtures::write_tiff(at("src/a.tif"), {fixtures::gray_page(COMPRESSION_NONE)}));
        std::ofstream(at("src/b.jpg")) << "not read";
        fs::create_directory(at("empty"));
        fs::create_directory(at("folder.tif"));
        std::ofstream(at("plain.txt")) << "text";
        std::ofstream(at("protected.tif")) << "kept";
        fs::permissions(at("protected.tif"), fs::perms::owner_read | fs::perms::group_read);
    }
    fs::path at(const std::string& name) const { return m_folder.file(name); }
    // A request that passes every check.
    MergeRequest valid() const
    {
        // The output sits under "out", which doesn't exist yet, so whether "out" exists after
        // prepare shows whether the output's folder was created.
        MergeRequest request;
        request.folder = at("src").wstring();
        request.output = at("out/book.tif").wstring();
        request.log = at("log.txt").wstring();
        return request;
    }

  private:
    fixtures::ScratchFolder m_folder;
};

} // namespace

TEST_F(MergeRequestChecks, EachCheckRefusesInItsOrder)
{
    const std::wstring missing = at("missing").wstring();
    const std::wstring plain = at("plain.txt").wstring();
    // The change functions are captureless lambdas, so they convert to a plain function pointer;
    // the paths they need come in as arguments. The rows with one failure each are followed by
    // rows with two failures, which pin down which check comes first.
    const struct
    {
        const char* what;
        void (*change)(MergeRequest&, const std::wstring& missing, const std::wstring& plain,
                       const std::wstring& src);
        MergeRefusal expected;
    } rows[] = {
        {"too few files per output",
         [](MergeRequest& r, auto&, auto&, auto&) { r.limit = true, r.files_per_output = 1; },
         MergeRefusal::LimitOutOfRange},
        {"too many files per output",
         [](MergeRequest& r, auto&, auto&, auto&) { r.limit = true, r.files_per_output = 10001; },
         MergeRefusal::LimitOutOfRange},
        {"no folder", [](MergeRequest& r, auto&, auto&, auto&) { r.folder.clear(); },
         MergeRefusal::NoFolder},
        {"folder path too long",
         [](MergeRequest& r, auto&, auto&, auto& s) {
             // A 5000-character name under a real folder fails on length alone, before the
             // folder's existence is looked at.
             r.folder = s + L"/" + std::wstring(5000, L'a');
         },
         MergeRefusal::PathTooLong},
        {"folder gone", [](MergeRequest& r, auto& m, auto&, auto&) { r.folder = m; },
         MergeRefusal::FolderGone},
        {"folder is a file", [](MergeRequest& r, auto&, auto& p, auto&) { r.folder = p; },
         MergeRefusal::NotAFolder},
        {"no output", [](MergeRequest& r, auto&, auto&, auto&) { r.output.clear(); },
         MergeRefusal::NoOutput},
        {"output path too long",
         [](MergeRequest& r, auto&, auto&, auto& s) {
             r.output = s + L"/" + std::wstring(5000, L'a');
         },
         MergeRefusal::PathTooLong},
        {"folder without sources",
         [](MergeRequest& r, auto&, auto&, auto& s) { r.folder = s + L"/../empty"; },
         MergeRefusal::NoSources},
        {"output is a folder",
         [](MergeRequest& r, auto&, auto&, auto& s) { r.output = s + L"/../folder.tif"; },
         MergeRefusal::OutputNotCreatable},
        {"output is a source",
         [](MergeRequest& r, auto&, auto&, auto& s) { r.output = s + L"/a.tif"; },
         MergeRefusal::OutputIsSource},
        {"output is write-protected",
         [](MergeRequest& r, auto&, auto&, auto& s) { r.output = s + L"/../protected.tif"; },
         MergeRefusal::OutputProtected},
        {"log is the output", [](MergeRequest& r, auto&, auto&, auto&) { r.log = r.output; },
         MergeRefusal::LogCollides},
        {"output below a file",
         [](MergeRequest& r, auto&, auto& p, auto&) { r.output = p + L"/sub/book.tif"; },
         MergeRefusal::FolderNotCreatable},
        {"log is no log", [](MergeRequest& r, auto&, auto& p, auto&) { r.log = p; },
         MergeRefusal::LogNotALog},
        // Two checks fail: the earlier one is told.
        {"limit before folder",
         [](MergeRequest& r, auto& m, auto&, auto&) {
             // A limit of 0 is refused, just as 1 and 10001 are in the first rows, and it is
             // reported ahead of the missing folder.
             r.limit = true, r.files_per_output = 0, r.folder = m;
         },
         MergeRefusal::LimitOutOfRange},
        {"folder gone before no output",
         [](MergeRequest& r, auto& m, auto&, auto&) { r.folder = m, r.output.clear(); },
         MergeRefusal::FolderGone},
        {"no sources before an output that is a folder",
         [](MergeRequest& r, auto&, auto&, auto& s) {
             // Both the empty source folder and the folder-named output would fail; NoSources
             // wins, so sources are listed before the output's kind is checked.
             r.folder = s + L"/../empty", r.output = s + L"/../folder.tif";
         },
         MergeRefusal::NoSources},
        {"output a source before the log that is no log",
         [](MergeRequest& r, auto&, auto& p, auto& s) { r.output = s + L"/a.tif", r.log = p; },
         MergeRefusal::OutputIsSource},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MergeRequest request = valid();
        row.change(request, missing, plain, at("src").wstring());
        const MergePreparedRun run = merge_prepare(request);
        EXPECT_EQ(run.refusal, row.expected);
        EXPECT_FALSE(merge_words(run.refusal).empty());
        // A refused run writes nothing; only the last check comes after the output's folder
        // is made.
        EXPECT_EQ(fs::exists(at("out")), row.expected == MergeRefusal::LogNotALog);
        // Removing "out" lets the next row start from a folder that doesn't exist.
        fs::remove_all(at("out"));
        std::string plain_text;
        // operator>> reads the first word only, which is enough to see that the content is still
        // "text" and, below, "kept".
        std::ifstream(at("plain.txt")) >> plain_text;
        EXPECT_EQ(plain_text, "text");
        std::string protected_text;
        std::ifstream(at("protected.tif")) >> protected_text;
        EXPECT_EQ(protected_text, "kept");
    }
}

TEST_F(MergeRequestChecks, StopWhileListingTouchesNothing)
{
    // An existing empty log is created first, so the last check shows that a stopped run leaves it
    // in place.
    std::ofstream(at("log.txt")) << "";
    // Stop is already set before the call, yet the listing callback still runs, so stop is checked
    // after the sources are listed. Stopped has no message of its own, and nothing is created.
    const std::atomic<bool> stop{true};
    bool listed = false;
    const MergePreparedRun run = merge_prepare(
        valid(), [&] { listed = true; }, &stop);
    EXPECT_TRUE(listed);
    EXPECT_EQ(run.refusal, MergeRefusal::Stopped);
    EXPECT_TRUE(merge_words(run.refusal).empty());
    EXPECT_FALSE(fs::exists(at("out")));
    EXPECT_TRUE(fs::exists(at("log.txt")));
}

TEST_F(MergeRequestChecks, PreparedRunListsTheSourcesAndMerges)
{
    MergeRequest request = valid();
    // add_jpg brings b.jpg in, and name order puts it after a.tif.
    request.add_jpg = true;
    request.order = SourceSortOrder::Name;
    MergePreparedRun run = merge_prepare(request);
    ASSERT_EQ(run.refusal, MergeRefusal::None);
    EXPECT_EQ(run.names, (std::vector<std::wstring>{L"a.tif", L"b.jpg"}));
    // A successful prepare has already created the output's folder before anything is executed.
    EXPECT_TRUE(fs::is_directory(at("out")));

    // The unreadable JPEG is logged: the outcome is an end with errors, in both front ends'
    // words.
    const MergeOutcome outcome = merge_execute(std::move(run));
    EXPECT_EQ(outcome.outputs_written, 1u);
    EXPECT_EQ(merge_end(outcome), MergeEnd::WithErrors);
    EXPECT_EQ(merge_words(outcome, FrontEnd::Window), L"转换完毕。您想查看错误记录吗？");
    EXPECT_EQ(merge_words(outcome, FrontEnd::CommandLine), L"转换完毕。");
    // The default output appends ".tif" to the given path.
    EXPECT_EQ(merge_default_output(L"/scans/book"), L"/scans/book.tif");
}
