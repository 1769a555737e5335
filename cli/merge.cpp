#include "cli/commands.h"

void add_merge_command(CLI::App& app, int& exit_code)
{
    auto* command = app.add_subcommand("merge", "(not yet available)");
    command->callback([&exit_code] { exit_code = 2; });
}
