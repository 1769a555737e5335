/*
 * Lists a folder's entries through opendir and readdir, turning each UTF-8 name into wide text.
 * Each entry's kind comes from d_type, and the file system is asked through lstat and stat when
 * d_type is unknown or marks a link.
 */
#include "platform/directory.h"

#include "platform/text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace platform {

namespace {

// Lets unique_ptr close the folder on every return, including when visit stops early.
struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

// Fills the kind of an entry, asking the file system when readdir does not say.
void classify(const std::string& folder, const dirent& raw, DirectoryEntry& entry)
{
    entry.is_symlink = raw.d_type == DT_LNK;
    entry.is_directory = raw.d_type == DT_DIR;
    // A known d_type other than a link is taken as it is.
    if (raw.d_type != DT_UNKNOWN && raw.d_type != DT_LNK)
        return;
    std::string full = folder;
    if (!full.empty() && full.back() != '/')
        full += '/';
    full += raw.d_name;
    struct stat info = {};
    // lstat is needed only when d_type is unknown; DT_LNK already marks a link.
    if (raw.d_type == DT_UNKNOWN && lstat(full.c_str(), &info) == 0)
        entry.is_symlink = S_ISLNK(info.st_mode);
    // stat follows links, so a link to a folder counts as a directory; a dangling link stays
    // false.
    if (stat(full.c_str(), &info) == 0)
        entry.is_directory = S_ISDIR(info.st_mode);
}

} // namespace

bool for_each_directory_entry(const std::wstring& folder,
                              const std::function<bool(const DirectoryEntry&)>& visit)
{
    const std::string native = to_utf8(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(native.c_str()));
    if (!dir)
        return false;
    // Reused for every entry; classify overwrites both flags each time.
    DirectoryEntry entry;
    while (const dirent* raw = readdir(dir.get())) {
        entry.name = from_utf8(raw->d_name);
        classify(native, *raw, entry);
        if (!visit(entry))
            break;
    }
    return true;
}

} // namespace platform
