#pragma once
// Each subcommand registers its options and a callback that stores the process exit code:
// 0 success, 1 the work ran but some of it failed, 2 a check of the input failed.
#include <CLI/CLI.hpp>

void add_dump_command(CLI::App& app, int& exit_code);
void add_merge_command(CLI::App& app, int& exit_code);
void add_pdf_command(CLI::App& app, int& exit_code);
void add_split_command(CLI::App& app, int& exit_code);
