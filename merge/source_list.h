#pragma once
// The source files of a merge: the folder's files matching an extension list, sorted.
#include <string>
#include <vector>

// The sort orders of the merge page: 0 none, 1 by name, 2 by the last number in the name,
// 3 SuperStar page order; 4 and 5 put two scanned halves of a stack together (fronts first,
// backs after them): 4 alternately, 5 with the backs taken from the end.
enum class SourceSortOrder {
    None = 0,
    Name = 1,
    EndingNumber = 2,
    SuperStar = 3,
    Interleave = 4,
    Duplex = 5
};

// Lists the bare names of the files directly in `folder` whose extension is one of
// `extensions` (such as L".tif"), compared without case, and sorts them by `order`.
std::vector<std::wstring> list_source_files(const std::wstring& folder,
                                            const std::vector<std::wstring>& extensions,
                                            SourceSortOrder order);

// The extensions of the merge's file kinds: ".tif" and ".tiff", then ".jpg" and ".jpeg",
// ".bmp" and ".dib", ".png" and ".gif" for the kinds asked for.
std::vector<std::wstring> merge_source_extensions(bool jpg, bool bmp, bool png, bool gif);
