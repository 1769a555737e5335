// plicora-cli merge: the merge request filled from the options, its run and its words.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "merge/error_log.h"
#include "merge/merge_request.h"
#include "merge/shelf_run.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"

namespace {

// Raw values CLI11 stores while parsing, which run_merge copies into a MergeRequest. sort holds a
// SourceSortOrder as an int because the --sort transform yields a number.
struct MergeOptions
{
    std::string folder;
    std::string output;
    // Set by -o's each callback, since the output string alone cannot tell an absent -o from an
    // empty one.
    bool output_given = false;
    bool pdf = false;
    int sort = static_cast<int>(SourceSortOrder::Name);
    bool add_jpg = false;
    bool add_bmp = false;
    bool add_png = false;
    bool add_gif = false;
    bool verify = false;
    // Set only when --per-file is given; files_per_output keeps 100 otherwise and is copied either
    // way.
    bool limit = false;
    int files_per_output = 100;
    std::string log;
    bool quiet = false;
    bool each = false;
    // 0 when --jobs is absent; CLI11 checks 1 to 256 only for a given value, and the shelf request
    // gets it unchanged.
    int jobs = 0;
    // Kept as typed; run_merge converts it to wide text without parsing it.
    std::string pages;
};

// The log of the desktop program (same folder, same file) unless --log names another file:
// the path for the request, or empty to keep the one set here.
std::wstring choose_error_log(const MergeOptions& options)
{
    if (!options.log.empty())
        return cli::absolute_path(options.log);
    // The default path set by error_log_init_path ends in this program's own log name, and that
    // suffix is swapped for the desktop program's: dir/plicora-cli_log.txt becomes
    // dir/plicora_log.txt.
    error_log_init_path();
    std::wstring path = error_log_path();
    const std::wstring own_name = L"plicora-cli_log.txt";
    if (path.size() >= own_name.size() &&
        path.compare(path.size() - own_name.size(), own_name.size(), own_name) == 0) {
        path.replace(path.size() - own_name.size(), own_name.size(), L"plicora_log.txt");
        return path;
    }
    return {};
}

// Turns the outcome's end into messages and an exit code. Complete gives exit_success, Refused
// goes through check_failed, and Stopped, OutputFailed and WithErrors give exit_partial_failure.
int report(const MergeOutcome& outcome, bool quiet)
{
    const std::string log = platform::to_utf8(error_log_path());
    const std::string words = platform::to_utf8(merge_words(outcome, FrontEnd::CommandLine));
    switch (merge_end(outcome)) {
    // A stop prints nothing.
    case MergeEnd::Stopped:
        return cli::exit_partial_failure;
    case MergeEnd::Refused:
        return cli::check_failed(words.c_str());
    case MergeEnd::OutputFailed: {
        cli::print_error(words);
        std::string line = platform::to_utf8(outcome.failed_output);
        // output_error is an errno value; 0 leaves the line with the file name only.
        if (outcome.output_error != 0)
            line += ": " + std::string(std::strerror(outcome.output_error));
        cli::print_error(line);
        cli::print_error("No output was replaced; earlier files are as they were. Error log: " +
                         log);
        return cli::exit_partial_failure;
    }
    case MergeEnd::Complete:
        if (!quiet)
            cli::print_error(words);
        return cli::exit_success;
    // Leaves the switch for the messages below.
    case MergeEnd::WithErrors:
        break;
    }
    cli::print_error(words);
    // No output at all is reported first, and outputs_without_pages is then not mentioned.
    if (outcome.outputs_written == 0)
        cli::print_error("No page could be added, so no output was written; an earlier file "
                         "of that name is as it was.");
    else if (outcome.outputs_without_pages > 0)
        cli::print_error(std::to_string(outcome.outputs_without_pages) +
                         " numbered output(s) would have held no page and were not written.");
    // A non-empty log means failures were recorded. Failed sources with an empty log are reported
    // as a log that could not be written.
    if (error_log_count() > 0)
        cli::print_error("Files that failed are listed in the error log: " + log);
    else if (outcome.failed_sources > 0)
        cli::print_error("Some files failed, and the error log could not be written: " + log);
    return cli::exit_partial_failure;
}

// Every book of a shelf: one output per folder that holds sources, books side by side.
int run_shelf(const MergeOptions& options, const MergeRequest& book)
{
    // Every book uses the single-book request as its template, and book.folder, already made
    // absolute, is the shelf.
    ShelfRequest request;
    request.shelf = book.folder;
    request.output_folder =
        options.output_given ? cli::absolute_path(options.output) : std::wstring();
    request.book = book;
    request.jobs = options.jobs;
    request.pdf = options.pdf;

    // The bar shows only the listing status while shelf_prepare checks every book. It is cleared
    // before a refusal is printed, and shelf_execute never runs after a refusal.
    ProgressBar progress(options.quiet);
    progress.status(platform::to_utf8(merge_listing_words()));
    ShelfPreparedRun run = shelf_prepare(request);
    progress.finish();
    if (run.refusal != ShelfRefusal::None)
        return cli::check_failed(platform::to_utf8(shelf_words(run)).c_str());

    // The books report from their own threads; one line shows the latest of them.
    std::mutex progress_lock;
    // Pending-file cleanup brackets only shelf_execute, after the checks, and is removed before
    // anything is printed.
    platform::install_pending_cleanup();
    const ShelfOutcome outcome =
        shelf_execute(std::move(run), [&](const std::wstring& name, const std::wstring& source,
                                          size_t position, size_t count) {
            // Book threads call this at the same time, so the lock keeps two of them from updating
            // the bar's state and its standard error line together. Name vol1 with source p1.tif
            // shows as [vol1] p1.tif.
            std::lock_guard hold(progress_lock);
            progress.update(position, count, L"[" + name + L"] " + source);
        });
    platform::remove_pending_cleanup();
    progress.finish();

    const bool failed = outcome.books_with_failures() > 0;
    // The summary is printed under --quiet too when a book failed.
    if (failed || !options.quiet)
        cli::print_error(platform::to_utf8(shelf_words(outcome)));
    for (const ShelfBookOutcome& result : outcome.books) {
        // Books that did not run or were stopped get no line of their own.
        if (!result.ran || result.outcome.stopped)
            continue;
        // A failed output is named with the book's words. Otherwise a book with failed sources, or
        // one that wrote nothing, gets its failure count, which is 0 for a book that wrote nothing
        // without a failed source.
        if (!result.outcome.failed_output.empty())
            cli::print_error(platform::to_utf8(result.name) + ": " +
                             platform::to_utf8(merge_words(result.outcome, FrontEnd::CommandLine)) +
                             " " + platform::to_utf8(result.outcome.failed_output));
        else if (result.outcome.failed_sources > 0 || result.outcome.outputs_written == 0)
            cli::print_error(platform::to_utf8(result.name) + ": " +
                             std::to_string(result.outcome.failed_sources) + " file(s) failed");
    }
    // A stopped shelf is a partial failure even when no book failed.
    return failed || outcome.stopped ? cli::exit_partial_failure : cli::exit_success;
}

int run_merge(const MergeOptions& options)
{
    // The request is filled before any check, since the default output depends on the absolute
    // folder and on --pdf.
    MergeRequest request;
    request.folder = cli::absolute_path(options.folder);
    request.order = static_cast<SourceSortOrder>(options.sort);
    request.add_jpg = options.add_jpg;
    request.add_bmp = options.add_bmp;
    request.add_png = options.add_png;
    request.add_gif = options.add_gif;
    request.verify_jpeg = options.verify;
    request.output = options.output_given ? cli::absolute_path(options.output)
                                          : merge_default_output(request.folder, options.pdf);
    request.limit = options.limit;
    request.files_per_output = options.files_per_output;
    request.log = choose_error_log(options);
    request.pages = platform::from_utf8(options.pages);
    // Checked before --each branches off, so it also holds for a shelf's output folder.
    if (options.output_given && options.output == "-")
        return cli::check_failed(
            "merge writes a TIFF file and cannot write to standard output (-o -): name a file.");
    // --each leaves before the .pdf name check, because -o then names a folder.
    if (options.each)
        return run_shelf(options, request);
    // The output's name decides its kind; --pdf with a name that says otherwise is a mistake.
    if (options.pdf && !merge_output_is_pdf(request.output))
        return cli::check_failed("--pdf writes a PDF file: name the output with .pdf or leave "
                                 "out -o.");

    ProgressBar progress(options.quiet);
    // merge_prepare calls the lambda to show the listing status; the bar is cleared before a
    // refusal is printed.
    MergePreparedRun run =
        merge_prepare(request, [&] { progress.status(platform::to_utf8(merge_listing_words())); });
    progress.finish();
    if (run.refusal != MergeRefusal::None)
        return cli::check_failed(platform::to_utf8(merge_words(run)).c_str());

    // Cleanup of pending files covers merge_execute only and is removed before report prints.
    platform::install_pending_cleanup();
    const MergeOutcome outcome = merge_execute(
        std::move(run), [&progress](const std::wstring& source, size_t position, size_t count) {
            progress.update(position, count, source);
        });
    platform::remove_pending_cleanup();
    progress.finish();
    // report gets the quiet flag because only the Complete message is skipped under --quiet.
    return report(outcome, options.quiet);
}

} // namespace

void add_merge_command(CLI::App& app, int& exit_code)
{
    // Shared so that the each callbacks and the run callback, which CLI11 keeps after this
    // function returns, still reach the options. exit_code is main's local, which outlives
    // parsing.
    auto options = std::make_shared<MergeOptions>();
    auto* command = app.add_subcommand(
        "merge",
        "Merge the TIFF files of a folder (and, on request, its JPEG, BMP, PNG and GIF files) "
        "into one multi-page TIFF file, or into a numbered series of files. Pages are copied "
        "without re-compression. Exit code 0 on success, 1 when some files failed (they are "
        "listed in the error log), 2 when a check of the input failed.");
    command
        ->add_option("FOLDER", options->folder,
                     "Folder whose files are merged (its subfolders are not searched; with --each, "
                     "the shelf whose folders are merged one by one)")
        ->required();
    command
        ->add_option("-o,--output", options->output,
                     "Output TIFF file (default: FOLDER followed by .tif), or a PDF file when "
                     "its name ends in .pdf (any case). An existing file is replaced once the "
                     "merge has written its successor")
        ->each([options](const std::string&) { options->output_given = true; });
    // Maps each --sort word to a SourceSortOrder as an int, which the transform hands to CLI11 in
    // place of the word; for example, number stores EndingNumber.
    const std::vector<std::pair<std::string, int>> sort_orders{
        {"none", static_cast<int>(SourceSortOrder::None)},
        {"name", static_cast<int>(SourceSortOrder::Name)},
        {"number", static_cast<int>(SourceSortOrder::EndingNumber)},
        {"superstar", static_cast<int>(SourceSortOrder::SuperStar)},
        {"interleave", static_cast<int>(SourceSortOrder::Interleave)},
        {"duplex", static_cast<int>(SourceSortOrder::Duplex)}};
    command
        ->add_option("--sort", options->sort,
                     "Order of the files: none (as the folder lists them), name (alphabetical), "
                     "number (by the last number in each name), superstar (the page order of "
                     "SuperStar book scans), interleave (two-sided scans: the fronts, then the "
                     "backs in the same order, taken alternately), duplex (the backs scanned "
                     "from the last one, as a turned-over stack gives them). The two-sided "
                     "orders sort by name first and need an even number of files. Default: name")
        ->transform(cli::choice_of(sort_orders))
        ->type_name("none|name|number|superstar|interleave|duplex");
    command->add_flag("--pdf", options->pdf,
                      "Write one PDF file (default output: FOLDER followed by .pdf): one page "
                      "per page, image data kept as they are where PDF reads them, an outline "
                      "entry per source file");
    command->add_flag("--jpg", options->add_jpg, "Also merge .jpg and .jpeg files");
    command->add_flag("--bmp", options->add_bmp, "Also merge .bmp and .dib files");
    command->add_flag("--png", options->add_png, "Also merge .png files");
    command->add_flag("--gif", options->add_gif, "Also merge .gif files (every frame)");
    command->add_flag("--verify", options->verify,
                      "Decode the data of every JPEG file (and of the JPEG pages of TIFF files "
                      "that are rebuilt) to find damage inside it; a damaged file is still "
                      "merged and logged. Without it only a missing end marker is found");
    command
        ->add_option(
            "--per-file", options->files_per_output,
            "Start a new output after every N source files (2 to 10000); the outputs "
            "are then named OUTPUT_01.tif, OUTPUT_02.tif (or .pdf), ... when there are more than "
            "N files")
        ->type_name("N")
        ->each([options](const std::string&) { options->limit = true; });
    command->add_option("--log", options->log,
                        "Error log file (default: the desktop program's plicora_log.txt); it "
                        "is emptied at the start of every merge. It may not be a source or the "
                        "output, and a file there that is not a log is never replaced");
    command
        ->add_option("--pages", options->pages,
                     "Only these pages of the merged sequence, in order: 1-based numbers and "
                     "ranges separated by commas, such as 1-10,15,30- (a range open at its end "
                     "runs to the last page). Pages are counted first: pages of a TIFF file, "
                     "frames of a GIF file, 1 for a JPEG, BMP or PNG file; a range past the "
                     "end is refused before anything is written. With --each, per book")
        ->type_name("RANGES");
    command->add_flag("--each", options->each,
                      "FOLDER is a shelf: every folder below it (at any depth) that directly "
                      "holds source files is merged into its own output, named by its path "
                      "below the shelf (SHELF/vol1/ch2 gives OUTFOLDER/vol1/ch2.tif). -o then "
                      "names the output folder (default: SHELF followed by _merged, beside "
                      "it). Every book is checked before any is written");
    command
        ->add_option("--jobs", options->jobs,
                     "With --each: books merged at once (default: the number of processors)")
        ->type_name("N")
        ->check(CLI::Range(1, 256));
    command->add_flag("-q,--quiet", options->quiet, "No progress bar and no completion message");
    // Running out of memory anywhere in the run produces the core's out-of-memory refusal text,
    // with check_failed's exit code.
    command->callback([options, &exit_code] {
        try {
            exit_code = run_merge(*options);
        } catch (const std::bad_alloc&) {
            exit_code = cli::check_failed(
                platform::to_utf8(merge_words(MergeRefusal::OutOfMemory)).c_str());
        }
    });
}
