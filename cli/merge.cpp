// plicora-cli merge: the merge page's checks, source list and engine run, from a terminal.
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "merge/error_log.h"
#include "merge/merge_engine.h"
#include "merge/source_list.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"
#include "tiffio/folder_path.h"

namespace {

constexpr int min_files_per_output = 2;
constexpr int max_files_per_output = 10000;

struct MergeOptions {
    std::string folder;
    std::string output;
    bool output_given = false;
    int sort = static_cast<int>(SourceSortOrder::Name);
    bool add_jpg = false;
    bool add_bmp = false;
    bool add_png = false;
    bool add_gif = false;
    bool limit = false;
    int files_per_output = 100;
    std::string log;
    bool quiet = false;
};

// The log of the desktop program (same folder, same file) unless --log names another file.
void choose_error_log(const MergeOptions& options)
{
    if (!options.log.empty()) {
        error_log_set_path(cli::absolute_path(options.log));
        return;
    }
    error_log_init_path();
    std::wstring path = error_log_path();
    const std::wstring own_name = L"plicora-cli_log.txt";
    if (path.size() >= own_name.size() &&
        path.compare(path.size() - own_name.size(), own_name.size(), own_name) == 0) {
        path.replace(path.size() - own_name.size(), own_name.size(), L"plicora_log.txt");
        error_log_set_path(path);
    }
}

int report(const MergeOutcome& outcome, bool quiet)
{
    const std::string log = platform::to_utf8(error_log_path());
    if (!outcome.failed_output.empty()) {
        cli::print_error(messages::merge_output_failed);
        std::string line = platform::to_utf8(outcome.failed_output);
        if (outcome.output_error != 0)
            line += ": " + std::string(std::strerror(outcome.output_error));
        cli::print_error(line);
        cli::print_error("No output was replaced; earlier files are as they were. Error log: " + log);
        return cli::exit_partial_failure;
    }
    if (outcome.failed_sources == 0 && error_log_count() == 0 && outcome.outputs_written > 0) {
        if (!quiet)
            cli::print_error(messages::merge_done);
        return cli::exit_success;
    }
    cli::print_error(messages::merge_done_with_errors);
    if (outcome.outputs_written == 0)
        cli::print_error("No page could be added, so no output was written; an earlier file "
                         "of that name is as it was.");
    else if (outcome.outputs_without_pages > 0)
        cli::print_error(std::to_string(outcome.outputs_without_pages) +
                         " numbered output(s) would have held no page and were not written.");
    if (error_log_count() > 0)
        cli::print_error("Files that failed are listed in the error log: " + log);
    else if (outcome.failed_sources > 0)
        cli::print_error("Some files failed, and the error log could not be written: " + log);
    return cli::exit_partial_failure;
}

int run_merge(const MergeOptions& options)
{
    if (options.limit && (options.files_per_output < min_files_per_output ||
                          options.files_per_output > max_files_per_output))
        return cli::check_failed(messages::merge_limit_range);
    const std::wstring folder = cli::absolute_path(options.folder);
    if (folder.empty())
        return cli::check_failed(messages::merge_no_folder);
    if (!platform::path_exists(folder))
        return cli::check_failed(messages::merge_folder_gone);
    if (!platform::is_directory(folder))
        return cli::check_failed(messages::not_a_folder);
    if (options.output_given && options.output == "-")
        return cli::check_failed(messages::merge_no_standard_output);
    const std::wstring output =
        options.output_given ? cli::absolute_path(options.output) : folder + L".tif";
    if (output.empty())
        return cli::check_failed(messages::merge_no_output);

    ProgressBar progress(options.quiet);
    progress.status(messages::merge_listing);
    choose_error_log(options);

    std::vector<std::wstring> names = list_source_files(
        folder,
        merge_source_extensions(options.add_jpg, options.add_bmp, options.add_png, options.add_gif),
        static_cast<SourceSortOrder>(options.sort));
    progress.finish();
    if (names.empty())
        return cli::check_failed(messages::merge_no_sources);
    const int limit = options.limit ? 1 : 0;
    const std::wstring refusal = merge_check_outputs(folder, names, output, limit,
                                                     options.files_per_output, error_log_path());
    if (!refusal.empty())
        return cli::check_failed(platform::to_utf8(refusal).c_str());
    const std::wstring first_output =
        merge_first_output_name(output, names.size(), limit, options.files_per_output);
    if (!create_folder_path(first_output))
        return cli::check_failed(messages::merge_cannot_create);
    if (!error_log_reset())
        return cli::check_failed(messages::merge_log_not_a_log);

    platform::install_pending_cleanup();
    MergeOutcome outcome;
    merge_run(folder, std::move(names), output, limit, options.files_per_output,
              [&progress](const std::wstring& source, size_t position, size_t count) {
                  progress.update(position, count, source);
              },
              &outcome);
    platform::remove_pending_cleanup();
    progress.finish();
    if (outcome.refused)
        return cli::check_failed(messages::merge_cannot_create);
    return report(outcome, options.quiet);
}

}  // namespace

void add_merge_command(CLI::App& app, int& exit_code)
{
    auto options = std::make_shared<MergeOptions>();
    auto* command = app.add_subcommand(
        "merge",
        "Merge the TIFF files of a folder (and, on request, its JPEG, BMP, PNG and GIF files) "
        "into one multi-page TIFF file, or into a numbered series of files. Pages are copied "
        "without re-compression. Exit code 0 on success, 1 when some files failed (they are "
        "listed in the error log), 2 when a check of the input failed.");
    command->add_option("FOLDER", options->folder,
                        "Folder whose files are merged (its subfolders are not searched)")
        ->required();
    command
        ->add_option("-o,--output", options->output,
                     "Output TIFF file (default: FOLDER followed by .tif). An existing file is "
                     "replaced once the merge has written its successor")
        ->each([options](const std::string&) { options->output_given = true; });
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
                     "SuperStar book scans). Default: name")
        ->transform(cli::choice_of(sort_orders))
        ->type_name("none|name|number|superstar");
    command->add_flag("--jpg", options->add_jpg, "Also merge .jpg and .jpeg files");
    command->add_flag("--bmp", options->add_bmp, "Also merge .bmp and .dib files");
    command->add_flag("--png", options->add_png, "Also merge .png files");
    command->add_flag("--gif", options->add_gif, "Also merge .gif files (every frame)");
    command
        ->add_option("--per-file", options->files_per_output,
                     "Start a new output after every N source files (2 to 10000); the outputs "
                     "are then named OUTPUT_01.tif, OUTPUT_02.tif, ... when there are more than "
                     "N files")
        ->type_name("N")
        ->each([options](const std::string&) { options->limit = true; });
    command->add_option("--log", options->log,
                        "Error log file (default: the desktop program's plicora_log.txt); it "
                        "is emptied at the start of every merge. It may not be a source or the "
                        "output, and a file there that is not a log is never replaced");
    command->add_flag("-q,--quiet", options->quiet,
                      "No progress bar and no completion message");
    command->callback([options, &exit_code] {
        try {
            exit_code = run_merge(*options);
        } catch (const std::bad_alloc&) {
            exit_code = cli::check_failed(messages::out_of_memory);
        }
    });
}
