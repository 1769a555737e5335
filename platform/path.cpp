#include "platform/path.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

bool stat_path(const std::wstring& path, struct stat& info)
{
    if (path.empty())
        return false;
    return ::stat(to_utf8(path).c_str(), &info) == 0;
}

} // namespace

std::wstring::size_type find_extension(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    const auto name_start = slash == std::wstring::npos ? 0 : slash + 1;
    const auto dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < name_start)
        return path.size();
    // A blank after the last full stop means the stop is part of the name, not an extension.
    if (path.find(L' ', dot + 1) != std::wstring::npos)
        return path.size();
    return dot;
}

std::wstring rename_extension(const std::wstring& path, const std::wstring& extension)
{
    return path.substr(0, find_extension(path)) + extension;
}

std::wstring remove_extension(const std::wstring& path)
{
    return path.substr(0, find_extension(path));
}

std::wstring add_trailing_separator(const std::wstring& path)
{
    // An empty path stays empty: a lone '/' would name the root instead.
    if (path.empty() || path.back() == L'/')
        return path;
    return path + L'/';
}

bool is_valid_folder_path(const std::wstring& path)
{
    // Every name the file system holds is usable; only a relative path or a NUL is not.
    return !path.empty() && path.front() == L'/' && path.find(L'\0') == std::wstring::npos;
}

std::wstring expand_home(const std::wstring& path)
{
    if (path.empty() || path.front() != L'~' || (path.size() > 1 && path[1] != L'/'))
        return path;
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0')
        home = variable;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir)
        home = entry->pw_dir;
    if (home.empty())
        return path;
    std::wstring expanded = from_utf8(home);
    // "~/" under a home of "/" would otherwise begin with "//".
    if (path.size() > 1 && !expanded.empty() && expanded.back() == L'/')
        expanded.pop_back();
    return expanded + path.substr(1);
}

bool path_exists(const std::wstring& path)
{
    struct stat info
    {
    };
    return stat_path(path, info);
}

bool path_too_long(const std::wstring& path)
{
    return to_utf8(path).size() >= PATH_MAX;
}

bool is_directory(const std::wstring& path)
{
    struct stat info
    {
    };
    return stat_path(path, info) && S_ISDIR(info.st_mode);
}

std::wstring executable_path()
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    return from_utf8(std::string_view(buffer.data(), static_cast<size_t>(length)));
}

} // namespace platform
