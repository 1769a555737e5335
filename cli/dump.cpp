/*
 * Registers the dump subcommand and runs it: parsed options go into a shared DumpOptions, and the
 * callback turns them into a DumpRequest, checks it with dump_check, then dumps either to standard
 * output or through dump_execute to a file. Refused checks and outputs that cannot be created exit
 * with 2, other failures with 1, completion with 0.
 */
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "dump/dump_request.h"
#include "dump/structure_writer.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"

namespace {

struct DumpOptions
{
    std::string input;
    std::string output;
    // Set by the option's each handler, so an explicit -o is told apart from an unset output.
    bool output_given = false;
    bool quiet = false;
};

int fail_check(const char* message)
{
    std::cerr << message << '\n';
    return 2;
}

int run_dump(const DumpOptions& options)
{
    DumpRequest request;
    request.input = platform::from_utf8(options.input);
    request.output = options.output_given ? platform::from_utf8(options.output)
                                          : dump_default_output(request.input);
    request.output_implied = !options.output_given;
    const DumpRefusal refusal = dump_check(request);
    if (refusal != DumpRefusal::None)
        return fail_check(platform::to_utf8(dump_words(request, refusal)).c_str());

    if (request.output == L"-") {
        const DumpOutcome outcome = dump_file_reporting(request.input, stdout);
        // Flushing here catches write errors still buffered in stdout, so a failed write exits
        // with 1 even when the dump completed.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            return 1;
        if (outcome.status == DumpStatus::Complete)
            return 0;
        std::cerr << platform::to_utf8(dump_words(outcome)) << '\n';
        return 1;
    }
    // The pending-file cleanup is installed only while dump_execute runs and removed whatever its
    // outcome.
    platform::install_pending_cleanup();
    const DumpOutcome outcome = dump_execute(request);
    platform::remove_pending_cleanup();
    const std::string words = platform::to_utf8(dump_words(outcome));
    switch (outcome.status) {
    case DumpStatus::Complete:
        break;
    // Failing to create the output counts as a check failure with exit 2, unlike the failures
    // below.
    case DumpStatus::CannotCreate:
        return fail_check(words.c_str());
    case DumpStatus::NotTiff:
    case DumpStatus::Damaged:
    case DumpStatus::WriteFailed:
        std::cerr << words << '\n';
        return 1;
    }
    if (!options.quiet)
        std::cerr << words << '\n';
    return 0;
}

} // namespace

void add_dump_command(CLI::App& app, int& exit_code)
{
    // Shared, because the option handler and the callback outlive this function and must see the
    // same options; exit_code is captured by reference and must outlive parsing.
    auto options = std::make_shared<DumpOptions>();
    auto* command = app.add_subcommand(
        "dump", "Write a text description of every directory of a TIFF file (tags, value "
                "names, codec details), with CR LF line ends.");
    command->add_option("INPUT", options->input, "The TIFF file to describe.");
    command
        ->add_option("-o,--output", options->output,
                     "The text file to write (its folders are created), or - for standard "
                     "output. Default: INPUT with the extension .txt.")
        ->each([options](const std::string&) { options->output_given = true; });
    command->add_flag("-q,--quiet", options->quiet, "Do not report completion.");
    command->callback([options, &exit_code] { exit_code = run_dump(*options); });
}
