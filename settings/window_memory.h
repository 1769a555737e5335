#pragma once
// What the window remembers between runs, in the settings file beside the options: the last
// paths of each field (section "Recent", keys "<field>_1" to "<field>_10", newest first) and
// the window's place (section "Window": X, Y, Width, Height).
#include <optional>
#include <string>
#include <vector>

inline constexpr const wchar_t* recent_section = L"Recent";
inline constexpr const wchar_t* window_section = L"Window";
inline constexpr size_t recent_path_count = 10;

// The paths remembered for `field` (a name of letters and digits), newest first; gaps and
// empty values are skipped, and at most recent_path_count are read.
std::vector<std::wstring> read_recent_paths(const std::wstring& ini, const std::wstring& field);
// Puts `path` first in the list of `field`, once (an earlier entry of the same text goes),
// keeping the newest recent_path_count. An empty path changes nothing. False when the file
// cannot be written.
bool remember_recent_path(const std::wstring& ini, const std::wstring& field,
                          const std::wstring& path);

struct WindowPlace
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The place written last; none when a value is missing or the size is not positive or
// beyond 100000 pixels.
std::optional<WindowPlace> read_window_place(const std::wstring& ini);
bool write_window_place(const std::wstring& ini, const WindowPlace& place);
