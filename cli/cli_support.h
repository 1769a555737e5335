#pragma once
// Small pieces shared by the subcommands: paths from the command line, messages, exit codes.
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

inline constexpr int exit_success = 0;
inline constexpr int exit_partial_failure = 1;
inline constexpr int exit_check_failed = 2;

// The argument as a wide path; a relative path is taken from the current folder. An empty
// argument stays empty (the checks report it).
std::wstring absolute_path(const std::string& argument);
// Prints a message of the window on standard error and returns exit_check_failed.
int check_failed(const char* message);
// An option's value that must be one of `choices` (without case), turned into its number.
// A refused value is answered with the list of names.
CLI::Validator choice_of(std::vector<std::pair<std::string, int>> choices);
// Prints one line on standard error.
void print_error(const std::string& text);

} // namespace cli
