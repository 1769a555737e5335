#pragma once
// Pages chosen by the user as text such as "12-30,45,100-": 1-based page numbers and ranges
// separated by commas, a range open at its end running to the last page.
#include <string>
#include <string_view>
#include <vector>

struct PageRanges
{
    struct Part
    {
        int first = 1;
        int last = 0;      // 0: to the last page
        std::wstring text; // as typed, without the blanks around it
    };
    // In the order typed. No parts: every page.
    std::vector<Part> parts;
    // Empty when the text was accepted; otherwise the message that names the wrong part.
    std::wstring refusal;

    bool selects_every_page() const { return parts.empty(); }
};

// Reads the text without knowing the page count: refuses an empty text or part, a part that
// is not a page number or range ("-5" included), page 0, a number beyond the int range and a
// range that runs backwards. Blanks may stand around numbers, dashes and commas; the
// full-width comma counts as a comma.
PageRanges parse_page_ranges(std::wstring_view text);

// The pages a PageRanges selects in a file of `page_count` pages.
class PageSelection
{
  public:
    // Every page of a file of `page_count` pages.
    static PageSelection every_page(int page_count);

    bool contains(int page) const;
    // How many pages are selected.
    int count() const;
    // The selected pages as disjoint ranges of 1-based pages, in ascending order.
    const std::vector<std::pair<int, int>>& ranges() const { return m_ranges; }

    // Empty when every part lies within the file; otherwise the message that names the
    // first part that reaches past the last page.
    std::wstring refusal;

  private:
    friend PageSelection select_pages(const PageRanges& ranges, int page_count);
    std::vector<std::pair<int, int>> m_ranges;
};

// The pages of `ranges` (which must have been accepted) in a file of `page_count` pages.
PageSelection select_pages(const PageRanges& ranges, int page_count);

// parse_page_ranges and select_pages in one; the refusal of either stands in `refusal`.
PageSelection select_pages(std::wstring_view text, int page_count);
