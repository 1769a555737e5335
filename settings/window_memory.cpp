/*
 * Keeps recent paths and the window's position and size in the settings INI file through the
 * platform profile calls. A recent list is read as a deduplicated vector and rewritten whole with
 * the new path first; the four window values must all be present and in bounds, or the place is
 * rejected as a whole.
 */
#include "settings/window_memory.h"

#include <algorithm>

#include "platform/private_profile.h"
#include "settings/para_block.h"

namespace {

constexpr int largest_side = 100000;

// Keys are numbered from 1: field "Input" with number 3 gives "Input_3".
std::wstring recent_key(const std::wstring& field, size_t number)
{
    return field + L"_" + std::to_wstring(number);
}

// An integer value, or none when the key is missing or holds no digits.
std::optional<int> read_int(const std::wstring& ini, const wchar_t* key)
{
    const std::wstring text = platform::get_private_profile_string(window_section, key, L"", ini);
    // Text with no digit, including the empty default of a missing key, counts as absent, because
    // parse_decimal would turn it into 0, a valid coordinate.
    if (text.find_first_of(L"0123456789") == std::wstring::npos)
        return std::nullopt;
    return parse_decimal(text);
}

} // namespace

std::vector<std::wstring> read_recent_paths(const std::wstring& ini, const std::wstring& field)
{
    std::vector<std::wstring> paths;
    for (size_t number = 1; number <= recent_path_count; ++number) {
        std::wstring path = platform::get_private_profile_string(
            recent_section, recent_key(field, number), L"", ini);
        // The first occurrence wins, so a duplicate keeps its lowest-numbered, newest slot.
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(std::move(path));
    }
    return paths;
}

bool remember_recent_path(const std::wstring& ini, const std::wstring& field,
                          const std::wstring& path)
{
    // A line break would end the INI line early.
    if (path.empty() || path.find_first_of(L"\r\n") != std::wstring::npos)
        return false;
    std::vector<std::wstring> paths = read_recent_paths(ini, field);
    // Removing the path and then inserting it at the front moves an existing entry to first place:
    // [A,B,C] remembering B gives [B,A,C].
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > recent_path_count)
        paths.resize(recent_path_count);
    bool written = true;
    // Slots past the new list's end are deleted only when they hold text, so no stale entry is
    // left behind the compacted list.
    for (size_t number = 1; number <= recent_path_count; ++number) {
        const std::wstring key = recent_key(field, number);
        if (number <= paths.size())
            written = platform::write_private_profile_string(
                          recent_section, key, std::wstring_view(paths[number - 1]), ini) &&
                      written;
        else if (!platform::get_private_profile_string(recent_section, key, L"", ini).empty())
            written =
                platform::write_private_profile_string(recent_section, key, std::nullopt, ini) &&
                written;
    }
    return written;
}

std::optional<WindowPlace> read_window_place(const std::wstring& ini)
{
    const std::optional<int> x = read_int(ini, L"X");
    const std::optional<int> y = read_int(ini, L"Y");
    const std::optional<int> width = read_int(ini, L"Width");
    const std::optional<int> height = read_int(ini, L"Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    // Width and height must lie in 1 to largest_side, and x and y within plus or minus
    // largest_side.
    if (*width <= 0 || *height <= 0 || *width > largest_side || *height > largest_side ||
        *x < -largest_side || *x > largest_side || *y < -largest_side || *y > largest_side)
        return std::nullopt;
    return WindowPlace{*x, *y, *width, *height};
}

bool write_window_place(const std::wstring& ini, const WindowPlace& place)
{
    bool written = true;
    const std::pair<const wchar_t*, int> values[] = {
        {L"X", place.x}, {L"Y", place.y}, {L"Width", place.width}, {L"Height", place.height}};
    for (const auto& [key, value] : values)
        written = platform::write_private_profile_string(
                      window_section, key, std::wstring_view(std::to_wstring(value)), ini) &&
                  written;
    return written;
}
