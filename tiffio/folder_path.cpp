/*
 * Creates each folder on the way to a path's last component, walking its UTF-8 bytes one '/' at a
 * time and making any prefix that is missing.
 */
#include "tiffio/folder_path.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/text.h"

namespace {

enum class FolderState { Folder, NotFolder, Missing };

FolderState folder_state(const std::string& path)
{
    struct stat info
    {
    };
    // Any stat failure counts as Missing, so mkdir decides the outcome.
    if (::stat(path.c_str(), &info) != 0)
        return FolderState::Missing;
    return S_ISDIR(info.st_mode) ? FolderState::Folder : FolderState::NotFolder;
}

bool ensure_folder(const std::string& folder)
{
    switch (folder_state(folder)) {
    case FolderState::Folder:
        return true;
    case FolderState::NotFolder:
        return false;
    case FolderState::Missing:
        // A name that appears between the stat and the mkdir (EEXIST) also counts as done, without
        // checking what it is.
        return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
    }
    return false;
}

} // namespace

int create_folder_path(const std::wstring& path)
{
    const std::string bytes = platform::to_utf8(path);
    // Each '/' closes a folder name; the root and repeated separators name nothing new.
    for (size_t slash = bytes.find('/'); slash != std::string::npos;
         slash = bytes.find('/', slash + 1)) {
        // For "/a//b/c" the slashes at 0 and 3 are skipped, so only "/a" and "/a//b" are ensured.
        if (slash == 0 || bytes[slash - 1] == '/')
            continue;
        if (!ensure_folder(bytes.substr(0, slash)))
            return 0;
    }
    return 1;
}
