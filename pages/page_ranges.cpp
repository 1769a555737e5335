/*
 * Turns the user's page text into parts, then into a sorted list of disjoint page ranges checked
 * against a file's page count. parse_page_ranges trims the text, splits it at commas and hands
 * each part to parse_part, which reads one number or a range with blanks allowed around the dash;
 * the first refused part ends parsing and drops every part kept so far. select_pages resolves open
 * ranges against the page count, refuses any part that reaches past it, then sorts and merges the
 * ranges, the order that contains relies on for its binary search.
 */
#include "pages/page_ranges.h"

#include <algorithm>
#include <climits>

namespace {

// Shared by parse_part and select_pages for a part that is neither a page number nor a range.
constexpr const wchar_t* not_a_page_words = L"不是页码或页码范围。";

bool is_blank(wchar_t c)
{
    // U+3000 is the full-width space, so blanks typed with an input method are trimmed too.
    return c == L' ' || c == L'\t' || c == L'\u3000';
}

bool is_comma(wchar_t c)
{
    // U+FF0C is the full-width comma.
    return c == L',' || c == L'\uFF0C';
}

bool is_digit(wchar_t c)
{
    // Only ASCII digits count, so a part written in full-width digits is refused.
    return c >= L'0' && c <= L'9';
}

std::wstring_view trim_blanks(std::wstring_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

void skip_blanks(std::wstring_view text, size_t& position)
{
    while (position < text.size() && is_blank(text[position]))
        ++position;
}

// TooLarge is kept apart from Missing so that the refusal can say the number is too large rather
// than that it is not a page.
enum class Number { Missing, Read, TooLarge };

// The digit run at `position`, read into `value` unless it exceeds the int range.
Number read_number(std::wstring_view text, size_t& position, int& value)
{
    if (position >= text.size() || !is_digit(text[position]))
        return Number::Missing;
    long long number = 0;
    // The value is clamped at INT_MAX + 1 after every digit, so a long run cannot overflow long
    // long: "99999999999" ends at 2147483648 and comes back TooLarge, with `value` left untouched.
    for (; position < text.size() && is_digit(text[position]); ++position)
        number = std::min<long long>(number * 10 + (text[position] - L'0'), INT_MAX + 1LL);
    if (number > INT_MAX)
        return Number::TooLarge;
    value = static_cast<int>(number);
    return Number::Read;
}

std::wstring invalid(std::wstring_view part, std::wstring_view reason)
{
    return L"页码范围“" + std::wstring(part) + L"”无效：" + std::wstring(reason);
}

// One part, not empty and without the blanks around it; returns the refusal, empty when
// accepted.
std::wstring parse_part(std::wstring_view text, PageRanges::Part& part)
{
    // Precondition: text is not empty, because the caller trims each part and refuses empty ones
    // first. A leading dash, as in "-5", names no start page.
    if (text.front() == L'-')
        return invalid(text, L"缺少起始页。");
    size_t position = 0;
    const Number first = read_number(text, position, part.first);
    skip_blanks(text, position);
    Number last = Number::Read;
    bool open = false;
    if (position < text.size() && text[position] == L'-') {
        ++position;
        skip_blanks(text, position);
        // A dash with nothing after it, as in "20-", makes an open range; part.last becomes 0 for
        // it below.
        open = position == text.size();
        if (!open)
            last = read_number(text, position, part.last);
    } else {
        // A single number is a range of one page: "15" gives first 15 and last 15.
        part.last = part.first;
    }
    // Trailing characters also end up here: in "5-7x" both numbers are read, but the position
    // stops before the x, short of the end.
    if (first == Number::Missing || last == Number::Missing || position != text.size())
        return invalid(text, not_a_page_words);
    // No file has that many pages.
    if (first == Number::TooLarge || last == Number::TooLarge)
        return invalid(text, L"页码太大。");
    // An open range has no last number, so only its first is tested for 0.
    if (part.first == 0 || (!open && part.last == 0))
        return invalid(text, L"页码从1开始。");
    // A closed range must not run backwards: "30 - 12" reads first 30 and last 12 and is refused.
    if (open)
        part.last = 0;
    else if (part.first > part.last)
        return invalid(text, L"起始页大于结束页。");
    return {};
}

} // namespace

PageRanges parse_page_ranges(std::wstring_view text)
{
    PageRanges ranges;
    const std::wstring_view whole = trim_blanks(text);
    // Text made only of blanks counts as empty.
    if (whole.empty()) {
        ranges.refusal = L"页码范围为空：请输入页码，例如“1-10,15,20-”。";
        return ranges;
    }
    size_t start = 0;
    // `number` counts the parts from 1 for the refusal message.
    for (size_t number = 1;; ++number) {
        size_t end = start;
        while (end < whole.size() && !is_comma(whole[end]))
            ++end;
        const std::wstring_view piece = trim_blanks(whole.substr(start, end - start));
        // This catches ",,", a leading comma and a trailing one: "1," yields "1", then start moves
        // past the comma to the end and the second part is empty.
        if (piece.empty()) {
            // Parts already accepted are dropped, so a refused PageRanges holds only the refusal.
            ranges.parts.clear();
            ranges.refusal = invalid(whole, L"第" + std::to_wstring(number) + L"部分为空。");
            return ranges;
        }
        PageRanges::Part part;
        part.text = std::wstring(piece);
        if (std::wstring refusal = parse_part(piece, part); !refusal.empty()) {
            ranges.parts.clear();
            ranges.refusal = std::move(refusal);
            return ranges;
        }
        ranges.parts.push_back(std::move(part));
        // The last part is the one with no comma after it.
        if (end == whole.size())
            return ranges;
        start = end + 1;
    }
}

PageSelection PageSelection::every_page(int page_count)
{
    PageSelection selection;
    // A count of 0 or less gives no ranges, so count() is 0 and contains() is false for every
    // page.
    if (page_count > 0)
        selection.m_ranges.emplace_back(1, page_count);
    return selection;
}

bool PageSelection::contains(int page) const
{
    // The first range that ends at or after `page`.
    const auto range = std::lower_bound(m_ranges.begin(), m_ranges.end(), page,
                                        [](const auto& r, int p) { return r.second < p; });
    return range != m_ranges.end() && range->first <= page;
}

int PageSelection::count() const
{
    int total = 0;
    // The ranges are disjoint, so no page is counted twice.
    for (const auto& [first, last] : m_ranges)
        total += last - first + 1;
    return total;
}

PageSelection select_pages(const PageRanges& ranges, int page_count)
{
    // A parse refusal is carried over unchanged, with no ranges.
    if (!ranges.refusal.empty()) {
        PageSelection refused;
        refused.refusal = ranges.refusal;
        return refused;
    }
    // No parts means every page, whatever page_count is.
    if (ranges.selects_every_page())
        return PageSelection::every_page(page_count);
    PageSelection selection;
    for (const PageRanges::Part& part : ranges.parts) {
        // Parts made by hand rather than parsed get the same checks.
        if (part.first < 1 || part.last < 0 || (part.last != 0 && part.last < part.first)) {
            selection.m_ranges.clear();
            selection.refusal = invalid(part.text, not_a_page_words);
            return selection;
        }
        // An open range ends at the last page: "100-" in a file of 250 pages becomes (100, 250).
        const int last = part.last == 0 ? page_count : part.last;
        // With page_count 0 or less, every part is refused here because its first page is at least
        // 1, and the message then says 0 pages.
        if (part.first > page_count || last > page_count) {
            selection.m_ranges.clear();
            selection.refusal = invalid(
                part.text, L"文件只有" + std::to_wstring(std::max(page_count, 0)) + L"页。");
            return selection;
        }
        selection.m_ranges.emplace_back(part.first, last);
    }
    std::sort(selection.m_ranges.begin(), selection.m_ranges.end());
    // Overlapping and touching ranges become one.
    std::vector<std::pair<int, int>> merged;
    for (const auto& range : selection.m_ranges) {
        // Sorted by first page, each range joins the last kept one when it starts no later than
        // one page past that range's end: (1,3) and (4,6) become (1,6), while (2,5) and (3,4)
        // become (2,5).
        if (!merged.empty() && range.first - 1 <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    selection.m_ranges = std::move(merged);
    return selection;
}

PageSelection select_pages(std::wstring_view text, int page_count)
{
    return select_pages(parse_page_ranges(text), page_count);
}
