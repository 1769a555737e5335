// The check that a merge writes over none of the files it must keep.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <unordered_set>

#include "merge/merge_engine.h"
#include "merge/merge_request.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"

namespace {

struct Entry
{
    std::string folder;
    std::string name;
};

Entry split_path(const std::wstring& path)
{
    const std::string bytes = platform::to_utf8(path);
    const auto slash = bytes.rfind('/');
    if (slash == std::string::npos)
        return {".", bytes};
    return {slash == 0 ? "/" : bytes.substr(0, slash), bytes.substr(slash + 1)};
}

// True when both folders are one folder on disk (also through links), or, when one of them
// does not exist yet, when they are written alike.
bool same_folder(const std::string& a, const std::string& b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return a == b;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A rename replaces the directory entry itself, so two paths name one file to be kept or
// replaced when their folders are one folder and their last names are equal.
bool same_entry(const Entry& a, const Entry& b)
{
    return a.name == b.name && same_folder(a.folder, b.folder);
}

long longest_name(const std::string& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

} // namespace

std::wstring merge_check_outputs(const std::wstring& folder, const std::vector<std::wstring>& names,
                                 const std::wstring& output_path, int limit, int n,
                                 const std::wstring& log_path)
{
    return merge_words(merge_output_refusal(folder, names, output_path, limit, n, log_path));
}

MergeRefusal merge_output_refusal(const std::wstring& folder,
                                  const std::vector<std::wstring>& names,
                                  const std::wstring& output_path, int limit, int n,
                                  const std::wstring& log_path)
{
    std::vector<std::wstring> outputs{output_path};
    if (merge_outputs_numbered(names.size(), limit, n)) {
        const size_t series = (names.size() + static_cast<size_t>(n) - 1) / static_cast<size_t>(n);
        for (size_t k = 1; k <= series; ++k)
            outputs.push_back(merge_output_name(output_path, static_cast<int>(k)));
    }
    const std::string source_folder = platform::to_utf8(folder);
    std::unordered_set<std::string> source_names;
    for (const std::wstring& name : names)
        source_names.insert(platform::to_utf8(name));
    auto is_source = [&](const Entry& entry) {
        return source_names.count(entry.name) != 0 && same_folder(entry.folder, source_folder);
    };

    std::vector<Entry> output_entries;
    for (const std::wstring& output : outputs) {
        const Entry entry = split_path(output);
        if (entry.name.empty() || platform::is_directory(output) ||
            static_cast<long>(entry.name.size()) > longest_name(entry.folder))
            return MergeRefusal::OutputNotCreatable;
        if (is_source(entry))
            return MergeRefusal::OutputIsSource;
        // An existing file the user may not write is not replaced through a rename either.
        struct stat existing
        {
        };
        const std::string bytes = platform::to_utf8(output);
        if (::lstat(bytes.c_str(), &existing) == 0 && !platform::may_replace(bytes))
            return MergeRefusal::OutputProtected;
        output_entries.push_back(entry);
    }
    if (log_path.empty())
        return MergeRefusal::None;
    const Entry log = split_path(log_path);
    if (is_source(log))
        return MergeRefusal::LogCollides;
    for (const Entry& output : output_entries)
        if (same_entry(log, output))
            return MergeRefusal::LogCollides;
    return MergeRefusal::None;
}
