// plicora-cli: the command-line front end over the core's engines.
#include <clocale>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "platform/version.h"

namespace {

// get_subcommand throws OptionNotFound for a name that is not registered, and that becomes false
// here.
bool is_command(const CLI::App& app, const char* name)
{
    try {
        return app.get_subcommand(name) != nullptr;
    } catch (const CLI::OptionNotFound&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    CLI::App app{"Plicora: merge a folder of images into one multi-page TIFF, split a TIFF into "
                 "one file per page, or describe a TIFF file's structure."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("plicora-cli ") + platform::program_version(),
                         "Print the version and exit");
    // Set by the callback of whichever command runs; main returns it after a successful parse.
    int exit_code = 0;
    add_dump_command(app, exit_code);
    add_merge_command(app, exit_code);
    add_pdf_command(app, exit_code);
    add_split_command(app, exit_code);
    // CLI11 would call a misspelt command a missing one.
    if (argc > 1 && argv[1][0] != '-' && !is_command(app, argv[1])) {
        // Reached only for a first argument without a leading '-', so --help and --version still
        // go on to the parser.
        std::fprintf(stderr,
                     "Unknown command: %s. The commands are dump, merge, pdf and split "
                     "(plicora-cli --help).\n",
                     argv[1]);
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, version or error text and returns its code; any nonzero code
        // becomes 2.
        const int parse_code = app.exit(error);
        return parse_code == 0 ? 0 : 2;
    }
    return exit_code;
}
