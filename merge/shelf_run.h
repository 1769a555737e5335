#pragma once
// Every book of a shelf in one run: each folder below the shelf that directly holds sources
// is merged into one output named by its path below the shelf (shelf/vol1/ch2 gives
// OUTFOLDER/vol1/ch2.tif). Every book is checked before any is written; the books then run
// side by side, each written to a temporary and renamed, with one error log for the run.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "merge/merge_request.h"

struct ShelfRequest
{
    std::wstring shelf;
    // Where the outputs go; empty: shelf_default_output.
    std::wstring output_folder;
    // The options of every book's merge; its folder and output are ignored, its log is the
    // run's log (empty keeps the one in use).
    MergeRequest book;
    // Books merged at once; 0 or less: one per processor.
    int jobs = 0;
    // Each book written as a PDF file instead of a TIFF file.
    bool pdf = false;
};

// Why a shelf run does not start, in the order of the checks.
enum class ShelfRefusal {
    None,
    NoShelf,
    ShelfGone,
    NotAFolder,
    OutputIsShelf,    // the output folder is the shelf itself
    Stopped,          // a stop was asked for while the shelf was searched
    NoBooks,          // no folder below the shelf holds a source
    BookRefused,      // one book's own merge would be refused (its words say why)
    OutputInsideBook, // a book's output would land inside a book's folder
    SameOutput,       // two books would write the same file
    FolderNotCreatable,
    LogNotALog,
};

struct ShelfBook
{
    std::wstring folder;
    // The book's path below the shelf ("vol1/ch2"); the shelf's own files take the shelf's
    // name.
    std::wstring name;
    MergePreparedRun run;
};

struct ShelfPreparedRun
{
    ShelfRefusal refusal = ShelfRefusal::None;
    // The book that stopped the run, the book its output would fall into, and the words of
    // a book's own refusal.
    std::wstring book;
    std::wstring other_book;
    std::wstring book_words;
    std::wstring output_folder;
    std::vector<ShelfBook> books;
    int jobs = 1;
};

struct ShelfBookOutcome
{
    std::wstring name;
    MergeOutcome outcome;
    bool ran = false; // false: the stop came before the book started
    size_t pages = 0; // pages in the outputs written
};

struct ShelfOutcome
{
    std::vector<ShelfBookOutcome> books;
    bool stopped = false;
    size_t books_written() const;
    size_t books_with_failures() const;
    size_t pages() const;
};

// Told, from the thread that merges it, the book's name, each source's full path, its
// 0-based position and the book's number of sources.
using ShelfProgress = std::function<void(const std::wstring& book, const std::wstring& source,
                                         size_t position, size_t count)>;

// The outputs' folder unless the user names another: beside the shelf, its path followed
// by "_merged".
std::wstring shelf_default_output(const std::wstring& shelf);

// The folders below `shelf` (the shelf included) that directly hold a file with one of
// `extensions`, in name order, parents before their subfolders. Linked folders are not
// entered, nor `excluded` (a folder path as the walk spells it, empty for none).
std::vector<std::wstring> shelf_find_books(const std::wstring& shelf,
                                           const std::vector<std::wstring>& extensions,
                                           const std::wstring& excluded = {});

// Every check of every book before anything is written. On success the output folders
// exist and the previous run's error log is gone.
ShelfPreparedRun shelf_prepare(const ShelfRequest& request,
                               const std::atomic<bool>* stop = nullptr);
// Runs the books on `jobs` threads; a stop ends every running book before its next source
// (its temporaries go) and starts no other one; books already finished stay.
ShelfOutcome shelf_execute(ShelfPreparedRun run, const ShelfProgress& progress = {},
                           const std::atomic<bool>* stop = nullptr);

// The words of a refusal (empty for None and Stopped), and the summary of a run.
std::wstring shelf_words(const ShelfPreparedRun& run);
std::wstring shelf_words(const ShelfOutcome& outcome);
