/*
 * Merges every book below a shelf folder in three steps: shelf_find_books walks the tree for
 * folders that directly hold sources, shelf_prepare turns each one into a checked single-folder
 * merge and refuses the whole run at the first problem, and shelf_execute runs the prepared books
 * on a pool of threads. shelf_execute takes the ShelfPreparedRun that shelf_prepare returned,
 * whose output folders were created and whose shared error log was set and reset during
 * preparation. The worker threads share one atomic index and each writes only its own slot of the
 * outcome. The two shelf_words overloads turn a refusal or an outcome into the message shown to
 * the user.
 */
#include "merge/shelf_run.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "merge/error_log.h"
#include "merge/sort_orders.h"
#include "merge/source_search.h"
#include "platform/directory.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tiffio/folder_path.h"
#include "tiffio/tiff_open.h"

namespace fs = std::filesystem;

namespace {

// The path with links, "." and ".." resolved as far as it exists, without a trailing '/',
// so that two spellings of one folder compare equal.
std::wstring normal_path(const std::wstring& path)
{
    // weakly_canonical resolves links in whatever leading part of the path exists; if it reports
    // an error, the path is only normalized lexically, so a result is always returned.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(platform::to_utf8(path)), error);
    if (error)
        resolved = fs::path(platform::to_utf8(path)).lexically_normal();
    std::string text = resolved.string();
    // Trailing separators are dropped but a lone "/" stays, so "/a/b/" becomes "/a/b" and the root
    // remains the root.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return platform::from_utf8(text);
}

// True when `path` is `folder` or lies below it.
bool is_within(const std::wstring& path, const std::wstring& folder)
{
    if (path == folder)
        return true;
    // The folder is matched with a separator after it, so "/a/bc" is not taken as lying within
    // "/a/b"; the root already ends in one and is used as it is.
    const std::wstring prefix = folder == L"/" ? folder : folder + L"/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// The text after the last '/', or the whole path when it has none; it names the book made of the
// shelf's own files.
std::wstring last_component(const std::wstring& path)
{
    const auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// True when the directory count search finds more than zero matches of `pattern` in `folder`; this
// decides whether a folder becomes a book.
bool holds_sources(const std::wstring& folder, const std::wstring& pattern)
{
    CSrchDirCount counter;
    return counter.Search(folder, pattern, 0, L"") > 0;
}

// Wraps a book name in curly quotation marks for the messages of shelf_words.
std::wstring quoted(const std::wstring& name)
{
    return L"“" + name + L"”";
}

// The pages of the outputs a book wrote.
size_t pages_written(const ShelfBook& book)
{
    const MergePreparedRun& run = book.run;
    const size_t count = run.names.size();
    std::vector<std::wstring> outputs;
    // The output names are rebuilt the way the merge names them: with numbered outputs, 25 sources
    // at 10 per output give (25 + 9) / 10 = 3 names, numbered 1 to 3; otherwise there is only the
    // single output path.
    if (merge_outputs_numbered(count, run.limit, run.files_per_output)) {
        const size_t n = static_cast<size_t>(run.files_per_output);
        for (size_t k = 1; k <= (count + n - 1) / n; ++k)
            outputs.push_back(merge_output_name(run.output, static_cast<int>(k)));
    } else {
        outputs.push_back(run.output);
    }
    size_t pages = 0;
    for (const std::wstring& output : outputs) {
        // An output that cannot be opened adds nothing; each one that opens adds its directory
        // count, one per page.
        TIFF* tiff = TIFFOpenW(output, "r");
        if (tiff == nullptr)
            continue;
        pages += TIFFNumberOfDirectories(tiff);
        TIFFClose(tiff);
    }
    return pages;
}

} // namespace

std::wstring shelf_default_output(const std::wstring& shelf)
{
    // Trailing '/' are trimmed first, so "/books/shelf/" gives "/books/shelf_merged" beside the
    // shelf rather than a folder inside it.
    std::wstring folder = shelf;
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    return folder + L"_merged";
}

std::vector<std::wstring> shelf_find_books(const std::wstring& shelf,
                                           const std::vector<std::wstring>& extensions,
                                           const std::wstring& excluded)
{
    // Each extension is prefixed with "*" and joined to the others by ";": two extensions E1 and
    // E2 give "*E1;*E2".
    std::wstring pattern;
    for (const std::wstring& extension : extensions)
        pattern += (pattern.empty() ? L"*" : L";*") + extension;
    std::vector<std::wstring> books;
    // Depth first with a stack of its own: a deep hostile tree cannot exhaust the call stack.
    std::vector<std::wstring> pending{normal_path(shelf)};
    while (!pending.empty()) {
        const std::wstring folder = std::move(pending.back());
        pending.pop_back();
        // An exact text comparison, so `excluded` only matches when it is spelled as the walk
        // builds paths: the normalized shelf, then '/' and names.
        if (!excluded.empty() && folder == excluded)
            continue;
        // A folder is recorded before its subfolders are pushed, which puts parents ahead of their
        // children in the result.
        if (holds_sources(folder, pattern))
            books.push_back(folder);
        std::vector<std::wstring> subfolders;
        platform::for_each_directory_entry(folder, [&](const platform::DirectoryEntry& entry) {
            // Linked folders are not entered, so a link cannot lead the walk into a cycle; "." and
            // ".." would revisit folders already seen.
            if (entry.is_directory && !entry.is_symlink && entry.name != L"." &&
                entry.name != L"..")
                subfolders.push_back(entry.name);
            return true;
        });
        std::sort(subfolders.begin(), subfolders.end(),
                  [](const std::wstring& a, const std::wstring& b) {
                      // compare_logical ignores ASCII case, so plain wide-character order breaks
                      // its ties: "A" and "a" still get a fixed order, "A" first.
                      const int order = compare_logical(a, b);
                      return order != 0 ? order < 0 : a < b;
                  });
        // Pushed in reverse so that the first name is searched first.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back(platform::add_trailing_separator(folder) + *it);
    }
    return books;
}

ShelfPreparedRun shelf_prepare(const ShelfRequest& request, const std::atomic<bool>* stop)
{
    ShelfPreparedRun run;
    // Every refusal goes through here: the reason is recorded and the partly filled run is moved
    // out as the result, so refuse is only ever used in a return.
    auto refuse = [&run](ShelfRefusal refusal) {
        run.refusal = refusal;
        return std::move(run);
    };
    // The raw request path is tested for emptiness, existence and being a folder before any
    // normalization.
    if (request.shelf.empty())
        return refuse(ShelfRefusal::NoShelf);
    if (!platform::path_exists(request.shelf))
        return refuse(ShelfRefusal::ShelfGone);
    if (!platform::is_directory(request.shelf))
        return refuse(ShelfRefusal::NotAFolder);
    const std::wstring shelf = normal_path(request.shelf);
    // The default output is derived from the shelf as given and then normalized like the shelf, so
    // a chosen output that names the shelf through a link or a trailing '/' still compares equal
    // to it.
    run.output_folder =
        normal_path(request.output_folder.empty() ? shelf_default_output(request.shelf)
                                                  : request.output_folder);
    if (run.output_folder == shelf)
        return refuse(ShelfRefusal::OutputIsShelf);

    const MergeRequest& options = request.book;
    // An output folder inside the shelf is searched like any other folder: outputs of an
    // earlier run there make books whose outputs fall inside them, and the run is refused
    // rather than merging its own outputs or writing into a source folder.
    const std::vector<std::wstring> folders =
        shelf_find_books(shelf, merge_source_extensions(options.add_jpg, options.add_bmp,
                                                        options.add_png, options.add_gif));
    // The stop flag is read once the search has finished, and again inside each book's check
    // below.
    if (stop != nullptr && stop->load())
        return refuse(ShelfRefusal::Stopped);
    if (folders.empty())
        return refuse(ShelfRefusal::NoBooks);

    // A log named in the request becomes the run's single log; each book is checked against that
    // one path with its own log cleared, so no book replaces it.
    if (!request.book.log.empty())
        error_log_set_path(request.book.log);
    const std::wstring log = error_log_path();
    const std::wstring output_base = platform::add_trailing_separator(run.output_folder);
    for (const std::wstring& folder : folders) {
        ShelfBook book;
        book.folder = folder;
        // Example: shelf "/s" and folder "/s/vol1/ch2" give the name "vol1/ch2" and, with output
        // folder OUT, the output "OUT/vol1/ch2.tif"; the shelf's own files take the name "s".
        book.name = folder == shelf ? last_component(shelf)
                                    : folder.substr(platform::add_trailing_separator(shelf).size());
        MergeRequest single = options;
        single.folder = folder;
        single.output = output_base + book.name + (request.pdf ? L".pdf" : L".tif");
        single.log.clear();
        // Each book is checked as an ordinary single-folder merge with the shared log path; the
        // first refused book ends preparation, so later books are not checked.
        book.run = merge_check(single, {}, stop, log);
        if (book.run.refusal == MergeRefusal::Stopped)
            return refuse(ShelfRefusal::Stopped);
        // The refused book's name and that merge's own wording are kept for shelf_words.
        if (book.run.refusal != MergeRefusal::None) {
            run.book = book.name;
            run.book_words = merge_words(book.run);
            return refuse(ShelfRefusal::BookRefused);
        }
        run.books.push_back(std::move(book));
    }
    // An output inside a book's folder would be a source of that book the next time, and
    // two books must never write one file.
    for (size_t i = 0; i < run.books.size(); ++i) {
        // The output is normalized because book folders are normalized paths; j runs over every
        // book, i included, so an output inside its own book's folder is caught too.
        const std::wstring output = normal_path(run.books[i].run.output);
        for (size_t j = 0; j < run.books.size(); ++j) {
            if (is_within(output, run.books[j].folder)) {
                run.book = run.books[i].name;
                run.other_book = run.books[j].name;
                return refuse(ShelfRefusal::OutputInsideBook);
            }
            // Tested only for j > i so each pair is seen once; it can hold when the shelf's own
            // files and a subfolder share a name: shelf "/x/s" with subfolder "/x/s/s" gives two
            // books named "s", both writing "OUT/s.tif".
            if (j > i && run.books[i].run.output == run.books[j].run.output) {
                run.book = run.books[i].name;
                run.other_book = run.books[j].name;
                return refuse(ShelfRefusal::SameOutput);
            }
        }
    }
    for (const ShelfBook& book : run.books) {
        const MergePreparedRun& single = book.run;
        // Folders are made only after every earlier check has passed; create_folder_path gets each
        // book's first output name as merge_first_output_name builds it from the number of names
        // and the per-output limits.
        if (!create_folder_path(merge_first_output_name(single.output, single.names.size(),
                                                        single.limit, single.files_per_output))) {
            run.book = book.name;
            return refuse(ShelfRefusal::FolderNotCreatable);
        }
    }
    // Resetting the log is the last step that can refuse, so a run refused by any earlier check
    // leaves the previous log in place.
    if (!error_log_reset())
        return refuse(ShelfRefusal::LogNotALog);
    // hardware_concurrency may return 0, hence the floor of 1.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    run.jobs = request.jobs > 0 ? request.jobs : static_cast<int>(processors);
    // More workers than books would find nothing to do: 8 processors and 3 books give 3 jobs; the
    // max keeps the clamp's range valid.
    run.jobs = std::clamp(run.jobs, 1, static_cast<int>(std::max<size_t>(run.books.size(), 1)));
    return run;
}

ShelfOutcome shelf_execute(ShelfPreparedRun run, const ShelfProgress& progress,
                           const std::atomic<bool>* stop)
{
    ShelfOutcome outcome;
    // The outcome is sized up front so each worker writes only its own slot and no lock is needed.
    outcome.books.resize(run.books.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each next++ hands out a distinct index, so every book is taken by exactly one thread and
        // each thread stops once the index passes the last book.
        for (size_t i = next++; i < run.books.size(); i = next++) {
            ShelfBook& book = run.books[i];
            ShelfBookOutcome& result = outcome.books[i];
            // The name is set before the stop test so that a book skipped by a stop still appears,
            // with ran false.
            result.name = book.name;
            if (stop != nullptr && stop->load())
                continue;
            result.ran = true;
            // merge_execute takes the prepared run by value; a copy is moved into it so that
            // book.run stays intact for pages_written.
            MergePreparedRun single = book.run;
            result.outcome = merge_execute(
                std::move(single),
                [&](const std::wstring& source, size_t position, size_t count) {
                    // Runs on this worker thread; it adds the book's name to what the merge
                    // reports.
                    if (progress)
                        progress(book.name, source, position, count);
                },
                stop);
            if (result.outcome.outputs_written > 0)
                result.pages = pages_written(book);
        }
    };
    std::vector<std::thread> workers;
    // The calling thread is the last worker, so jobs - 1 threads are started: with jobs 1, every
    // book runs here.
    for (int k = 1; k < run.jobs; ++k)
        workers.emplace_back(work);
    work();
    // Every worker is joined before the outcome is read or returned, since the threads write into
    // it.
    for (std::thread& worker : workers)
        worker.join();
    // A book that never started, or one the stop interrupted, marks the whole run stopped.
    for (const ShelfBookOutcome& book : outcome.books)
        if (!book.ran || book.outcome.stopped)
            outcome.stopped = true;
    return outcome;
}

size_t ShelfOutcome::books_written() const
{
    // A book counts as written when it ran, wrote at least one output and no output failed.
    return static_cast<size_t>(std::count_if(books.begin(), books.end(), [](const auto& book) {
        return book.ran && book.outcome.outputs_written > 0 && book.outcome.failed_output.empty();
    }));
}

size_t ShelfOutcome::books_with_failures() const
{
    // A stopped book never counts as failed; a book that ran to its end counts when a source
    // failed, an output failed, its merge was refused or it wrote nothing. A book with failed
    // sources but written outputs counts here and in books_written.
    return static_cast<size_t>(std::count_if(books.begin(), books.end(), [](const auto& book) {
        return book.ran && !book.outcome.stopped &&
               (book.outcome.failed_sources > 0 || !book.outcome.failed_output.empty() ||
                book.outcome.refused || book.outcome.outputs_written == 0);
    }));
}

size_t ShelfOutcome::pages() const
{
    size_t total = 0;
    // Books that did not run or wrote nothing add their pages of 0.
    for (const ShelfBookOutcome& book : books)
        total += book.pages;
    return total;
}

std::wstring shelf_words(const ShelfPreparedRun& run)
{
    // Refusals shared with a single merge reuse its wording; refusals about particular books put
    // the quoted book name first.
    switch (run.refusal) {
    case ShelfRefusal::None:
    case ShelfRefusal::Stopped:
        return {};
    case ShelfRefusal::NoShelf:
        return merge_words(MergeRefusal::NoFolder);
    case ShelfRefusal::ShelfGone:
        return merge_words(MergeRefusal::FolderGone);
    case ShelfRefusal::NotAFolder:
        return merge_words(MergeRefusal::NotAFolder);
    case ShelfRefusal::OutputIsShelf:
        return L"输出文件夹不能是要合并的文件夹本身，请重新选择。";
    case ShelfRefusal::NoBooks:
        return L"您选择的文件夹及其子文件夹中没有所需的TIFF文件，请重新选择。";
    case ShelfRefusal::BookRefused:
        return L"子文件夹" + quoted(run.book) + L"：" + run.book_words;
    case ShelfRefusal::OutputInsideBook:
        return L"子文件夹" + quoted(run.book) + L"的合并文件会写入子文件夹" +
               quoted(run.other_book) + L"中，请重新选择输出文件夹。";
    case ShelfRefusal::SameOutput:
        return L"子文件夹" + quoted(run.book) + L"与" + quoted(run.other_book) +
               L"的合并文件同名，请重新选择输出文件夹。";
    case ShelfRefusal::FolderNotCreatable:
        return L"子文件夹" + quoted(run.book) + L"：" +
               merge_words(MergeRefusal::FolderNotCreatable);
    case ShelfRefusal::LogNotALog:
        return merge_words(MergeRefusal::LogNotALog);
    }
    // Reached only for a value outside the listed refusals.
    return {};
}

std::wstring shelf_words(const ShelfOutcome& outcome)
{
    // The summary opens with the stopped or complete wording, then the number of books written and
    // the total pages.
    std::wstring words = outcome.stopped ? merge_stopped_words() : merge_complete_words();
    words += L"已生成" + std::to_wstring(outcome.books_written()) + L"本书，共" +
             std::to_wstring(outcome.pages()) + L"页";
    const size_t failed = outcome.books_with_failures();
    // The failure count and the log path are added only when at least one book had a failure.
    if (failed > 0)
        words +=
            L"；其中" + std::to_wstring(failed) + L"本有文件出错，见错误记录：" + error_log_path();
    return words + L"。";
}
