// Page ranges typed by the user: what they select at the edges of a file, and the refusals
// that name the wrong part.
#include "pages/page_ranges.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Quotes the text as UTF-8 so SCOPED_TRACE and failure output can show wide text.
std::string show(const std::wstring& text)
{
    return "\"" + platform::to_utf8(text) + "\"";
}

} // namespace

TEST(PageRanges, AcceptedTextsSelectThesePages)
{
    // The selections come out sorted, with overlaps and touching ranges merged (1-3,4-5 becomes
    // 1-5) and repeats absorbed (3,3,2-4 becomes 2-4). An open end such as 40- runs to page_count
    // and may swallow 45. Tabs and U+3000 count as spaces, U+FF0C works as a comma, and leading
    // zeros are allowed.
    const struct
    {
        const wchar_t* text;
        int page_count;
        Ranges expected;
    } cases[] = {
        {L"1", 50, {{1, 1}}},
        {L"50", 50, {{50, 50}}},
        {L"50-", 50, {{50, 50}}},
        {L"1-1", 50, {{1, 1}}},
        {L"1-", 50, {{1, 50}}},
        {L"1-50", 50, {{1, 50}}},
        {L"12-30,45,100-", 120, {{12, 30}, {45, 45}, {100, 120}}},
        {L" 12 - 30 , 45 ", 50, {{12, 30}, {45, 45}}},
        {L"\t5\u3000", 50, {{5, 5}}},
        {L"45,12-30", 50, {{12, 30}, {45, 45}}},
        {L"12-30,45,40-", 50, {{12, 30}, {40, 50}}},
        {L"1-3,4-5,7", 50, {{1, 5}, {7, 7}}},
        {L"3,3,2-4", 50, {{2, 4}}},
        {L"1\uFF0C2", 50, {{1, 2}}},
        {L"007", 50, {{7, 7}}},
        {L"2147483647", INT_MAX, {{INT_MAX, INT_MAX}}},
        {L"1-,5", INT_MAX, {{1, INT_MAX}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.text));
        const PageSelection selection = select_pages(c.text, c.page_count);
        EXPECT_EQ(selection.refusal, L"");
        EXPECT_EQ(selection.ranges(), c.expected);
        // Kept as long long because the pages of wide ranges can add up past what an int holds.
        long long expected_count = 0;
        for (const auto& [first, last] : c.expected)
            expected_count += last - first + 1;
        EXPECT_EQ(selection.count(), expected_count);
        // Every page near an end of each expected range, inside and outside.
        for (const auto& [first, last] : c.expected) {
            // Built as long long so that last + 1 cannot overflow at INT_MAX. Pages outside the
            // int range are then skipped, but page 0 is still checked.
            for (const long long page : {first - 1LL, 1LL * first, 1LL * last, last + 1LL}) {
                if (page < INT_MIN || page > INT_MAX)
                    continue;
                bool inside = false;
                for (const auto& [f, l] : c.expected)
                    inside = inside || (page >= f && page <= l);
                EXPECT_EQ(selection.contains(static_cast<int>(page)), inside) << page;
            }
        }
    }
}

TEST(PageRanges, RefusalsNameTheWrongPart)
{
    // A refusal quotes the first bad part exactly as typed, inner spaces included (30 - 12).
    // 1,60,70 names only 60. Empty parts instead quote the whole text with the part's 1-based
    // number. Overflow is refused rather than wrapped, and fullwidth digits are refused.
    const struct
    {
        const wchar_t* text;
        const wchar_t* refusal;
    } cases[] = {
        {L"", L"页码范围为空：请输入页码，例如“1-10,15,20-”。"},
        {L"  ", L"页码范围为空：请输入页码，例如“1-10,15,20-”。"},
        {L"0", L"页码范围“0”无效：页码从1开始。"},
        {L"0-5", L"页码范围“0-5”无效：页码从1开始。"},
        {L"5-0", L"页码范围“5-0”无效：页码从1开始。"},
        {L"30-12", L"页码范围“30-12”无效：起始页大于结束页。"},
        {L"1-5, 30 - 12 ,7", L"页码范围“30 - 12”无效：起始页大于结束页。"},
        {L"51", L"页码范围“51”无效：文件只有50页。"},
        {L"50-51", L"页码范围“50-51”无效：文件只有50页。"},
        {L"51-", L"页码范围“51-”无效：文件只有50页。"},
        {L"1,60,70", L"页码范围“60”无效：文件只有50页。"},
        {L"1-5,,7", L"页码范围“1-5,,7”无效：第2部分为空。"},
        {L",,", L"页码范围“,,”无效：第1部分为空。"},
        {L"5,", L"页码范围“5,”无效：第2部分为空。"},
        {L"5, ,6", L"页码范围“5, ,6”无效：第2部分为空。"},
        {L"-5", L"页码范围“-5”无效：缺少起始页。"},
        {L"-", L"页码范围“-”无效：缺少起始页。"},
        {L"abc", L"页码范围“abc”无效：不是页码或页码范围。"},
        {L"1-2-3", L"页码范围“1-2-3”无效：不是页码或页码范围。"},
        {L"5 6", L"页码范围“5 6”无效：不是页码或页码范围。"},
        {L"+5", L"页码范围“+5”无效：不是页码或页码范围。"},
        {L"5-x", L"页码范围“5-x”无效：不是页码或页码范围。"},
        {L"1.5", L"页码范围“1.5”无效：不是页码或页码范围。"},
        {L"\uFF15", L"页码范围“\uFF15”无效：不是页码或页码范围。"},
        {L"2147483648", L"页码范围“2147483648”无效：页码太大。"},
        {L"1-99999999999999999999", L"页码范围“1-99999999999999999999”无效：页码太大。"},
        {L"4294967297", L"页码范围“4294967297”无效：页码太大。"}, // 1 after a 32-bit wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.text));
        const PageSelection selection = select_pages(c.text, 50);
        EXPECT_EQ(selection.refusal, c.refusal) << show(selection.refusal);
        // A refusal always leaves no ranges and a count of 0.
        EXPECT_TRUE(selection.ranges().empty());
        EXPECT_EQ(selection.count(), 0);
    }
}

TEST(PageRanges, SyntaxIsRefusedBeforeThePageCountIsKnown)
{
    // Start after end is refused by parse_page_ranges alone, with no parts kept.
    EXPECT_EQ(parse_page_ranges(L"30-12").refusal, L"页码范围“30-12”无效：起始页大于结束页。");
    EXPECT_TRUE(parse_page_ranges(L"30-12").parts.empty());
    // Past the end is known only against a file.
    const PageRanges ranges = parse_page_ranges(L"3, 100-");
    EXPECT_EQ(ranges.refusal, L"");
    EXPECT_EQ(select_pages(ranges, 99).refusal, L"页码范围“100-”无效：文件只有99页。");
    EXPECT_EQ(select_pages(ranges, 100).ranges(), (Ranges{{3, 3}, {100, 100}}));
    // Parts made by hand are checked as well.
    PageRanges by_hand;
    // A hand-made part with first after last gets the general refusal, quoting the part's own
    // text.
    by_hand.parts.push_back({5, 3, L"5-3"});
    EXPECT_EQ(select_pages(by_hand, 10).refusal, L"页码范围“5-3”无效：不是页码或页码范围。");
    by_hand.parts.front() = {0, 0, L"0-"};
    EXPECT_EQ(select_pages(by_hand, 10).count(), 0);
    // No parts: every page.
    EXPECT_EQ(select_pages(PageRanges{}, 7).ranges(), (Ranges{{1, 7}}));
    EXPECT_TRUE(select_pages(PageRanges{}, 0).ranges().empty());
}
