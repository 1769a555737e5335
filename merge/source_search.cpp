/*
 * Searches a folder, and its subfolders when asked, for files whose extension is in a list parsed
 * from a pattern string, and reports each match through virtual hooks. Init resets the state and
 * parses the pattern. SearchDir then walks the tree, calling OnFile for matches and OnEnterDir and
 * OnLeaveDir around each subfolder. CSrchDirCount counts the matches, and CSrchDirCollect stores
 * bare names into a caller's vector; a caller therefore counts first to size that vector.
 */
#include "merge/source_search.h"

#include "platform/path.h"
#include "platform/text.h"

// Gives the same string that list_source_files builds from merge_source_extensions with the same
// flags.
std::wstring merge_source_pattern(bool jpg, bool bmp, bool png, bool gif)
{
    std::wstring pattern = L"*.tif;*.tiff";
    if (jpg)
        pattern += L";*.jpg;*.jpeg";
    if (bmp)
        pattern += L";*.bmp;*.dib";
    if (png)
        pattern += L";*.png";
    if (gif)
        pattern += L";*.gif";
    return pattern;
}

void CSrchDir::Init(const std::wstring& pattern, int user_value, int recurse,
                    const std::wstring& excluded_folder)
{
    m_user_value = user_value;
    m_recurse = recurse;
    m_excluded_folder = platform::add_trailing_separator(excluded_folder);
    m_stop = 0;
    m_extensions.clear();
    size_t start = 0;
    // The last token runs to the end of the string, because end is npos and substr clamps the
    // count. The next search then starts at npos and ends the loop.
    while ((start = pattern.find_first_not_of(L" ;*", start)) != std::wstring::npos) {
        const size_t end = pattern.find_first_of(L" ;*", start);
        m_extensions.push_back(pattern.substr(start, end - start));
        start = end;
    }
}

void CSrchDir::OnFile(const std::wstring&, const platform::DirectoryEntry&) {}
void CSrchDir::OnEnterDir(const std::wstring&, const platform::DirectoryEntry&) {}
void CSrchDir::OnLeaveDir(const std::wstring&, const platform::DirectoryEntry&) {}

bool CSrchDir::matches(const std::wstring& name) const
{
    // The extension is taken from the last dot with the dot kept, so "a.b.TIF" is checked as
    // ".TIF". A name with no dot never matches.
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    const std::wstring_view extension = std::wstring_view(name).substr(dot);
    for (const std::wstring& token : m_extensions)
        if (platform::equal_without_case(extension, token))
            return true;
    return false;
}

void CSrchDir::SearchDir(const std::wstring& folder)
{
    // Compared without case to the path with its trailing separator, in the form Init stored it.
    if (m_stop || platform::equal_without_case(folder, m_excluded_folder))
        return;
    platform::for_each_directory_entry(folder, [&](const platform::DirectoryEntry& entry) {
        if (!entry.is_directory && matches(entry.name))
            OnFile(folder + entry.name, entry);
        return !m_stop;
    });
    if (m_stop || !m_recurse)
        return;
    // A second pass over the entries enters the subfolders; "." and ".." are skipped so that the
    // walk neither revisits the folder nor climbs out of it.
    platform::for_each_directory_entry(folder, [&](const platform::DirectoryEntry& entry) {
        // A linked folder is not entered: a link back up the tree would never end.
        if (entry.is_directory && !entry.is_symlink && entry.name != L"." && entry.name != L"..") {
            const std::wstring subfolder = folder + entry.name + L'/';
            OnEnterDir(subfolder, entry);
            SearchDir(subfolder);
            OnLeaveDir(subfolder, entry);
        }
        return !m_stop;
    });
}

int CSrchDirCount::Search(const std::wstring& folder, const std::wstring& pattern, int recurse,
                          const std::wstring& excluded_folder)
{
    m_count = 0;
    Init(pattern, 0, recurse, excluded_folder);
    if (folder.empty())
        return 0;
    SearchDir(platform::add_trailing_separator(folder));
    return m_count;
}

void CSrchDirCount::OnFile(const std::wstring&, const platform::DirectoryEntry&)
{
    ++m_count;
}

int CSrchDirCollect::SearchInto(const std::wstring& folder, const std::wstring& pattern,
                                int recurse, const std::wstring& excluded_folder,
                                std::vector<std::wstring>& names)
{
    m_names = &names;
    m_next = 0;
    Init(pattern, 0, recurse, excluded_folder);
    if (!folder.empty())
        SearchDir(platform::add_trailing_separator(folder));
    // Cleared after the walk so that a later OnFile call stores nothing into the caller's vector.
    m_names = nullptr;
    return static_cast<int>(m_next);
}

void CSrchDirCollect::OnFile(const std::wstring&, const platform::DirectoryEntry& entry)
{
    // Files that appeared after the count find no slot.
    if (m_names != nullptr && m_next < m_names->size())
        (*m_names)[m_next++] = entry.name;
}
