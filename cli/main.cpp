// plicora-cli: the command-line front end over the core's engines.
#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    CLI::App app{"Plicora: merge, split and describe multi-page TIFF files"};
    app.require_subcommand(1);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
