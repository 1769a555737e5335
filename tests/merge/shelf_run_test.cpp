// Every book of a shelf: the walk, the checks of every book before anything is written,
// books side by side with one log, and a stop in the middle.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "merge/error_log.h"
#include "merge/shelf_run.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// shelf/vol1 (two pages) holding shelf/vol1/ch2 (one page), shelf/vol2 holding only the
// folder part (two pages), an empty folder and one holding no source.
class Shelf : public ::testing::Test
{
  protected:
    // The widths grow with seeds 1 to 5, so every page has a distinct size. The log is pointed at
    // log.txt beside the shelf but is not reset here.
    void SetUp() override
    {
        page("vol1/p1.tif", 1);
        page("vol1/p2.tif", 2);
        page("vol1/ch2/c1.tif", 3);
        page("vol2/part/x1.tif", 4);
        page("vol2/part/x2.tif", 5);
        fs::create_directories(shelf() / "empty");
        fs::create_directories(shelf() / "notes");
        fixtures::write_text(shelf() / "notes/readme.txt", "no source");
        error_log_set_path(log().wstring());
    }
    void page(const std::string& name, uint32_t seed)
    {
        // Creates any missing parent folders, so that nested names such as vol1/ch2/c1.tif can be
        // written.
        fs::create_directories((shelf() / name).parent_path());
        fixtures::PageSpec spec = fixtures::gray_page(COMPRESSION_NONE);
        spec.width += seed; // each page told apart by its size
        ASSERT_TRUE(fixtures::write_tiff(shelf() / name, {spec}));
    }
    fs::path shelf() const { return m_scratch.file("shelf"); }
    fs::path log() const { return m_scratch.file("log.txt"); }
    fs::path at(const std::string& name) const { return m_scratch.file(name); }
    // jobs 2 lets books run side by side. An empty output path leaves output_folder empty, which
    // the first test expects to put outputs in shelf_merged beside the shelf.
    ShelfRequest request(const fs::path& output = {}) const
    {
        ShelfRequest request;
        request.shelf = shelf().wstring();
        request.output_folder = output.wstring();
        request.jobs = 2;
        return request;
    }
    // Every file below `folder`, as paths relative to it.
    static std::set<std::string> files_below(const fs::path& folder)
    {
        std::set<std::string> files;
        // A missing folder gives an empty set instead of an error from the directory walk.
        if (fs::exists(folder))
            for (const auto& item : fs::recursive_directory_iterator(folder))
                if (!item.is_directory())
                    files.insert(fs::relative(item.path(), folder).string());
        return files;
    }

    fixtures::ScratchFolder m_scratch;
};

} // namespace

TEST_F(Shelf, EveryFolderHoldingSourcesBecomesOneOutputNamedByItsPath)
{
    // Each folder that holds sources directly is one book named by its path below the shelf. vol1
    // and vol1/ch2 are separate books, vol2 gives a book only through vol2/part, and empty and
    // notes give none, so 5 pages go into 3 outputs.
    ShelfPreparedRun run = shelf_prepare(request());
    // The refusal message is printed through fs::path, which converts the wide string.
    ASSERT_EQ(run.refusal, ShelfRefusal::None) << fs::path(shelf_words(run)).string();
    const ShelfOutcome outcome = shelf_execute(std::move(run));

    const fs::path out = at("shelf_merged");
    EXPECT_EQ(files_below(out),
              (std::set<std::string>{"vol1.tif", "vol1/ch2.tif", "vol2/part.tif"}));
    EXPECT_EQ(fixtures::tiff_page_count(out / "vol1.tif"), 2);
    EXPECT_EQ(fixtures::tiff_page_count(out / "vol1/ch2.tif"), 1);
    EXPECT_EQ(fixtures::tiff_page_count(out / "vol2/part.tif"), 2);
    // Pages in name order, copied as they were.
    EXPECT_EQ(fixtures::raw_chunks(out / "vol2/part.tif", 1),
              fixtures::raw_chunks(shelf() / "vol2/part/x2.tif", 0));
    EXPECT_EQ(outcome.books_written(), 3u);
    EXPECT_EQ(outcome.books_with_failures(), 0u);
    EXPECT_EQ(outcome.pages(), 5u);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(error_log_count(), 0);
}

// An output folder inside the shelf is allowed while no output falls into a book; the
// next run finds the outputs there as books and is refused. The shelf's own files form a
// book named after it.
TEST_F(Shelf, OutputsOfAnEarlierRunInsideTheShelfAreNeverMergedAgain)
{
    // The first run writes vol1.tif, vol1/ch2.tif and vol2/part.tif under shelf/merged. A second
    // prepare then sees merged, merged/vol1 and merged/vol2 as books, and its output folder falls
    // inside the book named "merged".
    const fs::path out = shelf() / "merged";
    ShelfPreparedRun first = shelf_prepare(request(out));
    ASSERT_EQ(first.refusal, ShelfRefusal::None);
    shelf_execute(std::move(first));
    ASSERT_TRUE(fs::exists(out / "vol1.tif"));

    const ShelfPreparedRun second = shelf_prepare(request(out));
    EXPECT_EQ(second.refusal, ShelfRefusal::OutputInsideBook);
    EXPECT_EQ(second.other_book, L"merged");

    // loose.tif sits directly in the shelf, so it forms a book named "shelf".
    page("loose.tif", 6);
    ShelfPreparedRun third = shelf_prepare(request(at("elsewhere")));
    ASSERT_EQ(third.refusal, ShelfRefusal::None);
    std::set<std::wstring> names;
    for (const ShelfBook& book : third.books)
        names.insert(book.name);
    EXPECT_EQ(names, (std::set<std::wstring>{L"shelf", L"vol1", L"vol1/ch2", L"vol2/part",
                                             L"merged", L"merged/vol1", L"merged/vol2"}));
}

TEST_F(Shelf, OneFailingFileIsLoggedOnceAndTheOtherBooksAreWritten)
{
    // Text with a .tif name fails. It is logged once, its book still counts as written with the
    // two readable pages, and it also counts among books with failures.
    fixtures::write_text(shelf() / "vol2/part/x3.tif", "not a TIFF file");
    ShelfPreparedRun run = shelf_prepare(request(at("out")));
    ASSERT_EQ(run.refusal, ShelfRefusal::None);
    const ShelfOutcome outcome = shelf_execute(std::move(run));

    EXPECT_EQ(outcome.books_written(), 3u);
    EXPECT_EQ(outcome.books_with_failures(), 1u);
    EXPECT_EQ(fixtures::tiff_page_count(at("out/vol2/part.tif")), 2);
    const auto entries = fixtures::read_error_log(log());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, (shelf() / "vol2/part/x3.tif").wstring());
    EXPECT_EQ(entries[0].second, L"文件类型无法识别");
    // The summary words carry the count of books with failures and the log's path.
    const std::wstring words = shelf_words(outcome);
    EXPECT_NE(words.find(L"1本有文件出错"), std::wstring::npos);
    EXPECT_NE(words.find(log().wstring()), std::wstring::npos);
}

// Each refusal comes before anything is written: no output folder, the earlier log intact.
TEST_F(Shelf, EveryBookIsCheckedBeforeAnyIsWritten)
{
    // Four bytes are written to the log beforehand. Each row checks they are still exactly four,
    // so no refused prepare touched the log.
    fixtures::write_file(log(), {0xFF, 0xFE, 'a', 0});
    const struct
    {
        const char* what;
        void (*change)(ShelfRequest&, const fs::path& shelf);
        ShelfRefusal expected;
        const wchar_t* words;
    } rows[] = {
        {"a two-sided order over a book of one file",
         [](ShelfRequest& r, const fs::path&) { r.book.order = SourceSortOrder::Duplex; },
         ShelfRefusal::BookRefused, L"“vol1/ch2”：双面顺序需要偶数个文件"},
        {"files per output out of range",
         [](ShelfRequest& r, const fs::path&) { r.book.limit = true, r.book.files_per_output = 1; },
         ShelfRefusal::BookRefused, L"“vol1”：文件数限制范围为2～10000"},
        {"outputs inside a book",
         [](ShelfRequest& r, const fs::path& s) { r.output_folder = (s / "vol1/out").wstring(); },
         ShelfRefusal::OutputInsideBook, L"“vol1”"},
        {"outputs inside a book, spelled another way",
         [](ShelfRequest& r, const fs::path& s) {
             // "vol2/../vol1" must be resolved to vol1 to be caught as inside that book.
             r.output_folder = (s / "vol2/../vol1").wstring();
         },
         ShelfRefusal::OutputInsideBook, L"“vol1”"},
        {"the shelf itself as the output folder",
         [](ShelfRequest& r, const fs::path& s) { r.output_folder = (s / ".").wstring(); },
         ShelfRefusal::OutputIsShelf, L"输出文件夹"},
        {"a shelf without sources",
         [](ShelfRequest& r, const fs::path& s) { r.shelf = (s / "notes").wstring(); },
         ShelfRefusal::NoBooks, L"没有所需的TIFF文件"},
        {"a file as the shelf",
         [](ShelfRequest& r, const fs::path& s) { r.shelf = (s / "notes/readme.txt").wstring(); },
         ShelfRefusal::NotAFolder, L""},
    };
    // Each row starts from a fresh request pointing at "out". Every refusal must leave "out"
    // uncreated and vol1's sources as they were. For the file-as-shelf row the expected words are
    // empty, and find of an empty string always returns 0, so that row checks only the refusal.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ShelfRequest changed = request(at("out"));
        row.change(changed, shelf());
        const ShelfPreparedRun run = shelf_prepare(changed);
        EXPECT_EQ(run.refusal, row.expected);
        EXPECT_NE(shelf_words(run).find(row.words), std::wstring::npos)
            << fs::path(shelf_words(run)).string();
        EXPECT_FALSE(fs::exists(at("out")));
        EXPECT_TRUE(fs::exists(shelf() / "vol1"));
        EXPECT_EQ(files_below(shelf() / "vol1"),
                  (std::set<std::string>{"p1.tif", "p2.tif", "ch2/c1.tif"}));
        EXPECT_EQ(fixtures::read_file(log()).size(), 4u);
    }
}

// A stop while the second book runs: the first stays in place, the second and third are
// not written, and no temporary is left anywhere.
TEST_F(Shelf, StopInTheMiddleKeepsFinishedBooksAndLeavesNoTemporary)
{
    // A second page in vol1/ch2 means a stop at its position 0 leaves pages still to add. jobs 1
    // runs the books one after another, so vol1 is finished before vol1/ch2 begins.
    page("vol1/ch2/c2.tif", 7);
    ShelfRequest one_at_a_time = request(at("out"));
    one_at_a_time.jobs = 1;
    ShelfPreparedRun run = shelf_prepare(one_at_a_time);
    ASSERT_EQ(run.refusal, ShelfRefusal::None);
    std::atomic<bool> stop{false};
    const ShelfOutcome outcome = shelf_execute(
        std::move(run),
        [&](const std::wstring& book, const std::wstring&, size_t position, size_t) {
            if (book == L"vol1/ch2" && position == 0)
                stop = true;
        },
        &stop);

    // Only vol1.tif, with its two pages, remains under out; files_below also finds no temporary
    // there.
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.books_written(), 1u);
    EXPECT_EQ(files_below(at("out")), std::set<std::string>{"vol1.tif"});
    EXPECT_EQ(fixtures::tiff_page_count(at("out/vol1.tif")), 2);
}
