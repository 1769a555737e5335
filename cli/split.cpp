// plicora-cli split: the split request filled from the options, its run and its words.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"
#include "split/split_request.h"

namespace {

// Raw values CLI11 stores. jpeg_mode holds one of MergeToSingleImage, SaveAsJpg or KeepAsIs, set
// through the --jpeg transform.
struct SplitOptions
{
    std::string input;
    std::string folder;
    // Set by -o's each callback, since the folder string alone cannot tell whether -o was given.
    bool folder_given = false;
    int digits = 6;
    int jpeg_mode = SaveAsJpg;
    std::string pages;
    bool quiet = false;
};

// The same as pdf.cpp's page_list; each copy sits in its file's unnamed namespace, so the two do
// not clash.
std::string page_list(const std::vector<int>& pages)
{
    std::string text;
    for (const int page : pages)
        text += (text.empty() ? "" : ", ") + std::to_string(page);
    return text;
}

int run_split(const SplitOptions& options)
{
    SplitRequest request;
    request.input = cli::absolute_path(options.input);
    // Without -o, the folder comes from split_default_folder applied to the absolute input.
    request.folder = options.folder_given ? cli::absolute_path(options.folder)
                                          : split_default_folder(request.input);
    request.digits = options.digits;
    request.jpeg_mode = options.jpeg_mode;
    request.pages = platform::from_utf8(options.pages);
    // The checks run before any bar exists, so a refusal prints on a clean line and nothing is
    // split.
    const SplitPreparedRun run = split_prepare(request);
    if (run.refusal != SplitRefusal::None)
        return cli::check_failed(platform::to_utf8(split_words(run)).c_str());

    ProgressBar progress(options.quiet);
    progress.status(platform::to_utf8(split_reading_words()));
    // Shared by the two callbacks: the page callback sets them, and the written-file callback
    // draws with them.
    size_t position = 0;
    size_t count = 0;
    platform::install_pending_cleanup();
    const SplitOutcome outcome = split_execute(
        run,
        [&](int number, int pages, const std::wstring&) {
            // number is 1-based. The first page swaps the reading status for the running one, and
            // page 3 of 10 gives position 2 and count 10.
            if (number == 1)
                progress.status(platform::to_utf8(split_running_words()));
            position = static_cast<size_t>(number - 1);
            count = static_cast<size_t>(pages);
        },
        [&](const std::wstring& written) { progress.update(position, count, written); });
    platform::remove_pending_cleanup();
    progress.finish();
    const SplitWords words = split_words(outcome);
    // OpenFailed and Empty exit 1 and Refused exits 2, each with its first warning; Done and
    // Stopped go on to the page report.
    switch (outcome.status) {
    case SplitOutcome::Status::OpenFailed:
    case SplitOutcome::Status::Empty:
        cli::print_error(platform::to_utf8(words.warnings.front()));
        return cli::exit_partial_failure;
    case SplitOutcome::Status::Refused:
        return cli::check_failed(platform::to_utf8(words.warnings.front()).c_str());
    case SplitOutcome::Status::Done:
    case SplitOutcome::Status::Stopped:
        break;
    }
    const int page_count = outcome.page_count;
    const std::vector<int>& failed_pages = outcome.failed_pages;
    const std::string completion = platform::to_utf8(words.completion);

    // The directory after the last page read cannot be read: the pages before the break are
    // written, and the run says the file is damaged.
    if (outcome.chain_broken) {
        // Printed here once; the warning loop below skips the same text.
        cli::print_error(platform::to_utf8(split_damaged_chain_message(page_count)));
        // When every page that was read has been written, a broken chain still exits 1, without
        // the completion text.
        if (failed_pages.empty())
            return cli::exit_partial_failure;
    }
    // Exit 0 needs no failed page and no broken chain; --quiet drops only this completion line.
    if (failed_pages.empty()) {
        if (!options.quiet)
            cli::print_error(completion);
        return cli::exit_success;
    }
    // The core's words: why nothing was written (no completion then), or the pages not
    // written with the first one's reason.
    for (const std::wstring& warning : words.warnings)
        if (warning != split_damaged_chain_message(page_count))
            cli::print_error(platform::to_utf8(warning));
    if (!completion.empty())
        cli::print_error(completion);
    // For example, failed pages {4, 9} print "Pages not written: 4, 9".
    cli::print_error("Pages not written: " + page_list(failed_pages));
    return cli::exit_partial_failure;
}

} // namespace

void add_split_command(CLI::App& app, int& exit_code)
{
    auto options = std::make_shared<SplitOptions>();
    auto* command = app.add_subcommand(
        "split",
        "Write every page of a multi-page TIFF file into its own file, named by its page "
        "number. Pages are copied without re-compression. Exit code 0 on success, 1 when the "
        "input could not be read or some pages could not be written (they are named), 2 when "
        "a check of the input failed.");
    command->add_option("INPUT", options->input, "The TIFF file to split")->required();
    command
        ->add_option("-o,--output", options->folder,
                     "Folder for the page files, created when missing (default: INPUT without "
                     "its extension). Files of the same names are replaced")
        ->each([options](const std::string&) { options->folder_given = true; });
    command
        ->add_option("--digits", options->digits,
                     "Digits of the page number in file names, 0 to 8: 6 gives 000001.tif, "
                     "0 gives 1.tif (default: 6)")
        ->type_name("N");
    // Maps each --jpeg word to its mode constant, which the transform stores as an int; the
    // default, jpg, is SaveAsJpg.
    const std::vector<std::pair<std::string, int>> jpeg_modes{
        {"merge", MergeToSingleImage}, {"jpg", SaveAsJpg}, {"keep", KeepAsIs}};
    command
        ->add_option("--jpeg", options->jpeg_mode,
                     "JPEG-compressed pages: merge (rewrap the page's JPEG data as one "
                     "single-strip page), jpg (save the JPEG data as a .jpg file), keep (copy "
                     "the page as it is, except a page cut into strips without shared tables "
                     "that points to one complete JPEG stream, which is rewrapped). Only gray "
                     "and YCbCr pages in one piece are rewrapped or saved as .jpg; tiled, RGB, "
                     "CMYK and WhiteIsZero pages are always copied. Default: jpg")
        ->transform(cli::choice_of(jpeg_modes))
        ->type_name("merge|jpg|keep");
    command
        ->add_option("--pages", options->pages,
                     "Split only these pages: numbers and ranges separated by commas, such as "
                     "12-30,45,100- (100- runs to the last page). The files keep their page "
                     "numbers as names. A wrong range is refused before any page is written")
        ->type_name("RANGES");
    command->add_flag("-q,--quiet", options->quiet, "No progress bar and no completion message");
    command->callback([options, &exit_code] { exit_code = run_split(*options); });
}
