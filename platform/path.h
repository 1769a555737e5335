#pragma once
// Path-name rules on the last component of a '/'-separated path, and file-system queries.
#include <string>

namespace platform {

// Index of the extension's full stop in the last component, or path.size() when there is
// none (no full stop, or the text after the last one holds a blank).
std::wstring::size_type find_extension(const std::wstring& path);
// The path with its extension replaced by `extension` (which starts with '.'), or appended.
std::wstring rename_extension(const std::wstring& path, const std::wstring& extension);
std::wstring remove_extension(const std::wstring& path);
// The path with a trailing '/' unless it already ends with one.
std::wstring add_trailing_separator(const std::wstring& path);
// An absolute folder path this system can use: it starts with "/" and holds no NUL. Any
// name the file system holds is allowed ("?", ":", "\\", blanks, a final "." or "/").
bool is_valid_folder_path(const std::wstring& path);
// "~" and "~/..." with the home folder ($HOME, else the user's entry) in place of "~"; any
// other path as it is.
std::wstring expand_home(const std::wstring& path);

bool path_exists(const std::wstring& path);
bool is_directory(const std::wstring& path);
// Longer than the system takes in one path (PATH_MAX bytes in UTF-8, its end included):
// every call with it fails with ENAMETOOLONG, whether or not it exists.
bool path_too_long(const std::wstring& path);

// This program's own executable (/proc/self/exe), or empty when it cannot be read.
std::wstring executable_path();

} // namespace platform
