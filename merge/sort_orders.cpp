/*
 * Orders source file names for a merge: each sort order maps to a three-way comparison that
 * returns -1, 0 or 1, and sort_source_names sorts with it and, for the two paired orders,
 * rearranges the sorted list into front and back pairs. The comparisons are built from a natural
 * comparison that reads digit runs as numbers, a last-number-then-text comparison, and a prefix
 * rank followed by collation. check_sort_count checks the even count the paired orders need.
 * Nothing here keeps state; collation, case folding and character classes follow the current C
 * locale.
 */
#include "merge/sort_orders.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>

namespace {

// Digit runs are only runs of ASCII '0' to '9'; other digits are compared as ordinary characters.
bool is_digit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool is_alpha(wchar_t c)
{
    // iswalpha and iswalnum answer according to the current C locale.
    return std::iswalpha(static_cast<wint_t>(c)) != 0;
}

bool is_alnum(wchar_t c)
{
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

uint32_t code(wchar_t c)
{
    return static_cast<uint32_t>(c);
}

// Only 'a' to 'z' are raised, so compare_logical ignores case for ASCII letters alone.
wchar_t upper_ascii(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

// Turns "the first value goes first" into -1, otherwise 1.
int sign(bool first)
{
    return first ? -1 : 1;
}

// Compares two digit runs by value without converting them, so that no length overflows:
// fewer significant digits first, then digit by digit, then the longer run (more leading
// zeros) first.
int compare_digit_runs(std::wstring_view a, std::wstring_view b)
{
    // Example: "007" and "7" each have one significant digit, the digits match, and "007" comes
    // first as the longer run; "10" comes after "9" by its count of significant digits. An
    // all-zero run has none.
    const size_t a_zeros = std::min(a.find_first_not_of(L'0'), a.size());
    const size_t b_zeros = std::min(b.find_first_not_of(L'0'), b.size());
    const size_t a_significant = a.size() - a_zeros;
    const size_t b_significant = b.size() - b_zeros;
    if (a_significant != b_significant)
        return sign(a_significant < b_significant);
    for (size_t k = 0; k < a_significant; ++k)
        if (a[a_zeros + k] != b[b_zeros + k])
            return sign(a[a_zeros + k] < b[b_zeros + k]);
    if (a.size() != b.size())
        return sign(a.size() > b.size());
    return 0;
}

// Compares two digit runs by their value alone: runs that differ only in leading zeros are
// the same number.
int compare_digit_values(std::wstring_view a, std::wstring_view b)
{
    // An all-zero run strips to empty, like the empty run of a name with no digits, so both are
    // the number 0; "007" and "7" are equal here, unlike in compare_digit_runs.
    a.remove_prefix(std::min(a.find_first_not_of(L'0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of(L'0'), b.size()));
    // After stripping, the shorter digit string is the smaller number, and equal lengths compare
    // digit by digit.
    if (a.size() != b.size())
        return sign(a.size() < b.size());
    const int order = a.compare(b);
    return order == 0 ? 0 : sign(order < 0);
}

size_t digit_run_end(std::wstring_view s, size_t i)
{
    while (i < s.size() && is_digit(s[i]))
        ++i;
    return i;
}

// The natural comparison with `map` applied to every character first.
template <typename Map>
int natural_compare_mapped(std::wstring_view s, std::wstring_view t, Map map)
{
    // An empty name sorts before any other.
    if (s.empty() || t.empty())
        return s.empty() ? (t.empty() ? 0 : -1) : 1;
    // A name that starts with a letter or digit sorts after one that starts with anything else.
    const bool s_alnum = is_alnum(map(s[0]));
    if (s_alnum != is_alnum(map(t[0])))
        return s_alnum ? 1 : -1;
    // The positions stay equal: a digit run is passed only when both runs are the same text.
    size_t i = 0;
    while (i < s.size() && i < t.size()) {
        const wchar_t a = map(s[i]);
        const wchar_t b = map(t[i]);
        const bool a_digit = is_digit(a);
        // Where one side has a digit and the other does not, the digit side comes first.
        if (a_digit != is_digit(b))
            return sign(a_digit);
        if (a_digit) {
            const size_t s_end = digit_run_end(s, i);
            const size_t t_end = digit_run_end(t, i);
            // Runs of different value, or of equal value and different padding, decide; equal runs
            // are the same text, so s_end equals t_end and i moves past both.
            if (const int order =
                    compare_digit_runs(s.substr(i, s_end - i), t.substr(i, t_end - i)))
                return order;
            i = s_end;
            continue;
        }
        if (a != b) {
            // Differing non-digits: a letter sorts after a non-letter, and otherwise the character
            // codes after `map` decide.
            const bool a_alpha = is_alpha(a);
            if (a_alpha != is_alpha(b))
                return a_alpha ? 1 : -1;
            return sign(code(a) < code(b));
        }
        ++i;
    }
    // One name is a prefix of the other here; the one used up first comes first.
    if (s.size() == t.size())
        return 0;
    return sign(i == s.size());
}

// The next component of `path` at or after `position`, skipping separators; empty when
// none is left.
std::wstring_view next_component(std::wstring_view path, size_t& position)
{
    // Both '/' and '\' separate components and runs of them are skipped, so "a//b" and "a\b" split
    // alike.
    const auto is_separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    size_t start = position;
    while (start < path.size() && is_separator(path[start]))
        ++start;
    size_t end = start;
    while (end < path.size() && !is_separator(path[end]))
        ++end;
    position = end;
    return path.substr(start, end - start);
}

std::wstring_view trim_spaces(std::wstring_view text)
{
    // Whitespace is as iswspace sees it in the current locale.
    while (!text.empty() && std::iswspace(static_cast<wint_t>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The text before the last full stop, unless a blank follows that stop.
std::wstring_view without_extension(std::wstring_view name)
{
    // Example: "scan.tif" gives "scan", "vol. 3" stays whole because a blank follows its last
    // stop, and a name without a stop stays whole.
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos || name.find(L' ', dot + 1) != std::wstring_view::npos)
        return name;
    return name.substr(0, dot);
}

// The last maximal run of digits; empty (the number 0) when there is none.
std::wstring_view last_number(std::wstring_view text)
{
    // Trailing non-digits are skipped first: "p12a3b" gives "3", and "abc" gives the empty view.
    size_t end = text.size();
    while (end > 0 && !is_digit(text[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && is_digit(text[start - 1]))
        --start;
    return text.substr(start, end - start);
}

std::wstring folded(std::wstring_view text)
{
    // towlower is applied character by character, following the current locale.
    std::wstring result(text);
    for (wchar_t& c : result)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return result;
}

int collate(const std::wstring& a, const std::wstring& b)
{
    // wcscoll orders by the current LC_COLLATE locale; its result is narrowed to -1, 0 or 1.
    const int order = std::wcscoll(a.c_str(), b.c_str());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The last number decides before any text: "x1" comes before "a2b" because 1 is less than 2; only
// then is the lowercased text collated.
int compare_number_then_text(std::wstring_view a, std::wstring_view b)
{
    // Equal numbers, however padded, leave the order to the text.
    if (const int order = compare_digit_values(last_number(a), last_number(b)))
        return order;
    return collate(folded(a), folded(b));
}

// Ranks a name by its start: the prefixes COV, BOK, LEG, FOW, INS, ATT and BAC, matched without
// ASCII case, take ranks 0 to 3 and 6 to 8, a leading '!' takes 4 and a leading '0' takes 5; empty
// names, other names under three characters and all others take 9.
int superstar_class(const std::wstring& name)
{
    if (name.empty())
        return 9;
    if (name[0] == L'!')
        return 4;
    if (name[0] == L'0')
        return 5;
    if (name.size() < 3)
        return 9;
    static constexpr const wchar_t* prefixes[] = {L"COV", L"BOK", L"LEG", L"FOW",
                                                  L"INS", L"ATT", L"BAC"};
    static constexpr int classes[] = {0, 1, 2, 3, 6, 7, 8};
    const wchar_t first = upper_ascii(name[0]);
    for (int k = 0; k < 7; ++k)
        if (prefixes[k][0] == first && prefixes[k][1] == upper_ascii(name[1]) &&
            prefixes[k][2] == upper_ascii(name[2]))
            return classes[k];
    return 9;
}

} // namespace

int natural_compare(std::wstring_view s, std::wstring_view t)
{
    // The identity map makes this comparison case-sensitive.
    return natural_compare_mapped(s, t, [](wchar_t c) { return c; });
}

int compare_logical(const std::wstring& a, const std::wstring& b)
{
    // Walks both paths one component at a time; the first components that differ decide, compared
    // naturally without ASCII case, and a path that runs out first comes first, so "a/b" precedes
    // "a/b/c".
    size_t a_position = 0;
    size_t b_position = 0;
    for (;;) {
        const std::wstring_view a_part = next_component(a, a_position);
        const std::wstring_view b_part = next_component(b, b_position);
        if (a_part.empty() || b_part.empty())
            return a_part.empty() ? (b_part.empty() ? 0 : -1) : 1;
        if (const int order = natural_compare_mapped(a_part, b_part, upper_ascii))
            return order;
    }
}

int compare_ending_number(const std::wstring& a, const std::wstring& b)
{
    // Surrounding whitespace is ignored before anything else.
    std::wstring_view s = trim_spaces(a);
    std::wstring_view t = trim_spaces(b);
    // Folder components first, in case the names hold any.
    for (;;) {
        // Only '\' splits components here; matching leading components are compared by number then
        // text, and when only one name still has a component left, the name without one comes
        // first.
        const size_t s_separator = s.find(L'\\');
        const size_t t_separator = t.find(L'\\');
        if (s_separator == std::wstring_view::npos || t_separator == std::wstring_view::npos) {
            if (s_separator != t_separator)
                return sign(s_separator == std::wstring_view::npos);
            break;
        }
        if (const int order =
                compare_number_then_text(s.substr(0, s_separator), t.substr(0, t_separator)))
            return order;
        s.remove_prefix(s_separator + 1);
        t.remove_prefix(t_separator + 1);
    }
    // The last components are compared without their extensions, so "page9.tif" comes before
    // "page10.tif".
    return compare_number_then_text(without_extension(s), without_extension(t));
}

int compare_superstar(const std::wstring& a, const std::wstring& b)
{
    // Ranks decide first; names of one rank fall back to collation of the names as they stand,
    // case included.
    const int a_class = superstar_class(a);
    const int b_class = superstar_class(b);
    if (a_class != b_class)
        return sign(a_class < b_class);
    return collate(a, b);
}

SourceComparison source_comparison(SourceSortOrder order)
{
    // Name and both paired orders share the logical comparison; None gives a null comparison,
    // which sort_source_names takes as keeping the order found.
    switch (order) {
    case SourceSortOrder::Name:
    case SourceSortOrder::Interleave:
    case SourceSortOrder::Duplex:
        return compare_logical;
    case SourceSortOrder::EndingNumber:
        return compare_ending_number;
    case SourceSortOrder::SuperStar:
        return compare_superstar;
    case SourceSortOrder::None:
        break;
    }
    return nullptr;
}

void sort_source_names(std::vector<std::wstring>& names, SourceSortOrder order)
{
    const SourceComparison compare = source_comparison(order);
    if (compare == nullptr)
        return;
    std::sort(names.begin(), names.end(), [compare](const std::wstring& a, const std::wstring& b) {
        return compare(a, b) < 0;
    });
    // Only the paired orders are rearranged after sorting.
    if (order != SourceSortOrder::Interleave && order != SourceSortOrder::Duplex)
        return;
    const size_t count = names.size();
    // The first count - count/2 names are fronts and the rest backs. With six names, Interleave
    // gives 0,3,1,4,2,5 and Duplex, taking backs from the end, gives 0,5,1,4,2,3; with five, the
    // last front has no partner: 0,3,1,4,2 or 0,4,1,3,2.
    const size_t fronts = count - count / 2;
    const size_t backs = count / 2;
    std::vector<std::wstring> paired;
    paired.reserve(count);
    for (size_t k = 0; k < fronts; ++k) {
        // Names are moved out of `names`, which is replaced whole at the end.
        paired.push_back(std::move(names[k]));
        if (k < backs)
            paired.push_back(
                std::move(names[order == SourceSortOrder::Duplex ? count - 1 - k : fronts + k]));
    }
    names = std::move(paired);
}

SortCountCheck check_sort_count(SourceSortOrder order, size_t count)
{
    SortCountCheck check;
    // Only a paired order with an odd count is refused; for any other order or count the check is
    // returned as constructed.
    if ((order == SourceSortOrder::Interleave || order == SourceSortOrder::Duplex) &&
        count % 2 != 0) {
        check.acceptable = false;
        check.refusal =
            L"双面顺序需要偶数个文件：该文件夹中有" + std::to_wstring(count) + L"个文件。";
    }
    return check;
}
