/*
 * Turns command-line text into what the subcommands take: absolute wide paths, option values
 * checked against named choices, and error lines paired with the check-failure exit code.
 */
#include "cli/cli_support.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/text.h"

namespace cli {

std::wstring absolute_path(const std::string& argument)
{
    if (argument.empty())
        return {};
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(argument, error);
    // If the path cannot be made absolute, the argument is used as it was given.
    if (error)
        return platform::from_utf8(argument);
    std::string text = path.lexically_normal().string();
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return platform::from_utf8(text);
}

int check_failed(const char* message)
{
    print_error(message);
    return exit_check_failed;
}

CLI::Validator choice_of(std::vector<std::pair<std::string, int>> choices)
{
    std::string names;
    for (const auto& choice : choices)
        names += (names.empty() ? "" : ", ") + choice.first;
    return CLI::Validator(
        [choices, names](std::string& value) -> std::string {
            // The given value is lowered before comparing, so a choice name matches only if it is
            // written in lower case.
            const std::string given = CLI::detail::to_lower(value);
            for (const auto& [name, number] : choices) {
                if (name == given) {
                    // The value is replaced by the number's text, which the option then stores.
                    value = std::to_string(number);
                    return {};
                }
            }
            return "'" + value + "' is not one of: " + names;
        },
        "", "");
}

void print_error(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace cli
