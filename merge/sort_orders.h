#pragma once
// The sort orders of a merge's source list. Each comparison returns a negative number when
// `a` sorts first, 0 when the two are equal in the order, a positive number otherwise, and
// is a consistent ordering (safe for an unstable sort). Classification and collation follow
// the C library's current locale.
#include "merge/source_list.h"

#include <string>
#include <string_view>
#include <vector>

// Digit runs by value ("page2" before "page10"; "007" before "07" before "7"), a name
// beginning with an alphanumeric character after one that does not, digits before other
// characters and letters after the rest.
int natural_compare(std::wstring_view s, std::wstring_view t);

// By name: ASCII letters upper-cased, components split at '/' and '\', each pair compared
// by natural_compare; fewer components first.
int compare_logical(const std::wstring& a, const std::wstring& b);
// By the last number in the name, extension and surrounding blanks left out; equal numbers
// by the text without case.
int compare_ending_number(const std::wstring& a, const std::wstring& b);
// By the SuperStar page class of the name's beginning ("cov", "bok", "leg", "fow", "!",
// "0", "ins", "att", "bac", the rest), then by the locale's collation.
int compare_superstar(const std::wstring& a, const std::wstring& b);

using SourceComparison = int (*)(const std::wstring&, const std::wstring&);
// The comparison of `order`, or null for SourceSortOrder::None. The two duplex orders sort
// by name before they pair the halves.
SourceComparison source_comparison(SourceSortOrder order);

// Sorts in place, unstably; None keeps the order. Interleave and Duplex sort by name, then
// take the first half (the fronts) and the second half (the backs) alternately, front first:
// Interleave takes the backs in their order (f1 b1 f2 b2 ...), Duplex from the last one
// (f1 bN f2 bN-1 ...), as a stack turned over gives them. With an odd count the first half
// is the larger one and its last name comes last; the merge refuses that count beforehand.
void sort_source_names(std::vector<std::wstring>& names, SourceSortOrder order);

// Whether a merge of `count` files can be put in `order`: the duplex orders need an even
// count. When not acceptable, `refusal` is the message the user sees.
struct SortCountCheck
{
    bool acceptable = true;
    std::wstring refusal;
};
SortCountCheck check_sort_count(SourceSortOrder order, size_t count);
