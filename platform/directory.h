#pragma once
// Folder enumeration: every entry of one folder, in the order the file system returns them.
#include <functional>
#include <string>

namespace platform {

struct DirectoryEntry
{
    std::wstring name;         // bare name, no folder part
    bool is_directory = false; // a folder, or a link to one
    bool is_symlink = false;   // the entry itself is a symbolic link
};

// Calls `visit` for each entry of `folder`, "." and ".." included, until it returns false.
// False when the folder cannot be opened.
bool for_each_directory_entry(const std::wstring& folder,
                              const std::function<bool(const DirectoryEntry&)>& visit);

} // namespace platform
