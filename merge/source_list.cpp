/*
 * Builds the merge's source list from the folder's top level only, in two passes: a count that
 * sizes the name vector, then a collection that fills it. The names are sorted after that, and
 * merge_source_extensions supplies the extension list.
 */
#include "merge/source_list.h"

#include "merge/sort_orders.h"
#include "merge/source_search.h"

std::vector<std::wstring> list_source_files(const std::wstring& folder,
                                            const std::vector<std::wstring>& extensions,
                                            SourceSortOrder order)
{
    // For {".tif", ".png"} this gives "*.tif;*.png". With no extensions nothing is searched and
    // the list is empty.
    std::wstring pattern;
    for (const std::wstring& extension : extensions)
        pattern += (pattern.empty() ? L"*" : L";*") + extension;
    if (pattern.empty())
        return {};

    CSrchDirCount counter;
    const int count = counter.Search(folder, pattern, 0, L"");
    // Sized by the count, so files added after the count are not collected.
    std::vector<std::wstring> names(static_cast<size_t>(count));
    CSrchDirCollect collector;
    // Files that vanished between the two passes leave no empty names behind.
    names.resize(static_cast<size_t>(collector.SearchInto(folder, pattern, 0, L"", names)));
    sort_source_names(names, order);
    return names;
}

std::vector<std::wstring> merge_source_extensions(bool jpg, bool bmp, bool png, bool gif)
{
    std::vector<std::wstring> extensions{L".tif", L".tiff"};
    if (jpg)
        extensions.insert(extensions.end(), {L".jpg", L".jpeg"});
    if (bmp)
        extensions.insert(extensions.end(), {L".bmp", L".dib"});
    if (png)
        extensions.push_back(L".png");
    if (gif)
        extensions.push_back(L".gif");
    return extensions;
}
