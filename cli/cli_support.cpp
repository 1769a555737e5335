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
    if (error)
        return platform::from_utf8(argument);
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return platform::from_utf8(text);
}

int check_failed(const char* message)
{
    print_error(message);
    return exit_check_failed;
}

void print_error(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace cli
