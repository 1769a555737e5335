#include "platform/path.h"

#include <algorithm>
#include <climits>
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
    if (path.empty() || path.front() != L'/')
        return false;
    constexpr std::wstring_view forbidden = L"\"*:<>?\\|";
    size_t start = 1;
    while (start < path.size() || (start == path.size() && path.size() > 1)) {
        const size_t slash = std::min(path.find(L'/', start), path.size());
        const std::wstring_view component(path.data() + start, slash - start);
        if (component.empty())
            return false;
        const wchar_t first = component.front();
        const wchar_t last = component.back();
        if (first == L' ' || first == L'\t' || last == L' ' || last == L'\t' || last == L'.')
            return false;
        if (component.find_first_of(forbidden) != std::wstring_view::npos)
            return false;
        start = slash + 1;
    }
    return true;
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
