#include "cli/commands.h"

void add_split_command(CLI::App& app, int& exit_code)
{
    auto* command = app.add_subcommand("split", "(not yet available)");
    command->callback([&exit_code] { exit_code = 2; });
}
