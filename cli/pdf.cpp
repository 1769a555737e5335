// plicora-cli pdf: every page of a TIFF file into one PDF, image data kept as they are.
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "pages/page_analysis.h"
#include "pdf/pdf_book.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"

namespace {

// An empty output means the PDF is named after INPUT.
struct PdfOptions
{
    std::string input;
    std::string output;
    bool quiet = false;
};

// Joins 1-based page numbers with commas: {3, 7} gives "3, 7", and an empty list gives an empty
// string.
std::string page_list(const std::vector<int>& pages)
{
    std::string text;
    for (const int page : pages)
        text += (text.empty() ? "" : ", ") + std::to_string(page);
    return text;
}

int run_pdf(const PdfOptions& options)
{
    const std::wstring input = cli::absolute_path(options.input);
    // Only an existing path that is not a folder passes; an empty result from absolute_path fails
    // too.
    if (input.empty() || !platform::path_exists(input) || platform::is_directory(input))
        return cli::check_failed("The input TIFF file does not exist.");
    const std::wstring output = options.output.empty() ? platform::remove_extension(input) + L".pdf"
                                                       : cli::absolute_path(options.output);
    if (output.empty() || platform::is_directory(output))
        return cli::check_failed("The output must name a file, not a folder.");
    if (output == input)
        return cli::check_failed("The PDF would replace the input file; choose another name.");

    ProgressBar progress(options.quiet);
    int page_count = 0;
    t2p_context* context = nullptr;
    // Fills page_count and context, and from here on every exit hands tiff and context back to
    // t2p_close_input.
    TIFF* tiff = t2p_open_input(input, &page_count, &context);
    if (tiff == nullptr) {
        progress.finish();
        cli::print_error("The input could not be opened as a TIFF file.");
        return cli::exit_partial_failure;
    }
    if (page_count <= 0) {
        t2p_close_input(tiff, context);
        progress.finish();
        cli::print_error("The input holds no page.");
        return cli::exit_partial_failure;
    }
    // Pending cleanup is installed before the PDF is opened and removed on each later exit, before
    // any message is printed.
    platform::install_pending_cleanup();
    PdfBook book;
    if (!book.open(output)) {
        t2p_close_input(tiff, context);
        platform::remove_pending_cleanup();
        progress.finish();
        cli::print_error("The PDF file could not be created: " + platform::to_utf8(output));
        return cli::exit_partial_failure;
    }
    // The outline entry gets the text after the last '/', or the whole path when it has none.
    const size_t slash = input.find_last_of(L'/');
    book.begin_source(slash == std::wstring::npos ? input : input.substr(slash + 1));
    std::vector<int> failed_pages;
    // Pages beyond UINT16_MAX are not visited, as current_page is 16 bits wide.
    for (int page = 0; page < page_count && page <= UINT16_MAX; ++page) {
        progress.update(static_cast<size_t>(page), static_cast<size_t>(page_count), input);
        context->current_page = static_cast<uint16_t>(page);
        t2p_read_tiff_image(context, tiff);
        // A page the book rejects is recorded 1-based and the loop goes on; a write error ends the
        // loop.
        if (!book.add_tiff_page(tiff, context))
            failed_pages.push_back(page + 1);
        if (book.write_error() != 0)
            break;
    }
    // Read before the context goes to t2p_close_input.
    const bool chain_broken = context->chain_broken != 0;
    t2p_close_input(tiff, context);
    const int write_error = book.write_error();
    // finish is called only when no write error was recorded.
    const bool written = write_error == 0 && book.finish();
    platform::remove_pending_cleanup();
    progress.finish();
    if (!written) {
        // When every page failed, that is the reason given; otherwise the write or finish failed.
        // With 3 pages, failures {1, 2, 3} give the first text.
        cli::print_error(failed_pages.size() == static_cast<size_t>(page_count)
                             ? "No page could be converted; no PDF was written."
                             : "The PDF file could not be written: " + platform::to_utf8(output));
        return cli::exit_partial_failure;
    }
    if (chain_broken)
        cli::print_error("The file is damaged: pages after page " + std::to_string(page_count) +
                         " could not be read.");
    if (!failed_pages.empty())
        cli::print_error("Pages not converted: " + page_list(failed_pages));
    // A written PDF still exits 1 when a page failed or the chain broke.
    if (chain_broken || !failed_pages.empty())
        return cli::exit_partial_failure;
    // Quiet drops only the success line; the warnings above are always printed.
    if (!options.quiet)
        cli::print_error("Written: " + platform::to_utf8(output));
    return cli::exit_success;
}

} // namespace

void add_pdf_command(CLI::App& app, int& exit_code)
{
    auto options = std::make_shared<PdfOptions>();
    auto* command = app.add_subcommand(
        "pdf",
        "Write every page of a TIFF file into one PDF file. Image data are kept as they are "
        "where PDF reads them (CCITT G4, JPEG, LZW, Deflate, PackBits, uncompressed), and are "
        "otherwise decoded and compressed again without loss. Exit code 0 on success, 1 when "
        "the input could not be read or some pages could not be converted (they are named), 2 "
        "when a check of the input failed.");
    command->add_option("INPUT", options->input, "The TIFF file to convert")->required();
    command->add_option("-o,--output", options->output,
                        "The PDF file (default: INPUT with the extension .pdf). A file of the "
                        "same name is replaced only once the new one is complete");
    command->add_flag("-q,--quiet", options->quiet, "No progress bar and no completion message");
    command->callback([options, &exit_code] { exit_code = run_pdf(*options); });
}
