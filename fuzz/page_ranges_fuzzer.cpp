// Page ranges typed by the user, as arbitrary bytes: the first four give the page count, the
// rest is the text. Whatever is accepted must select sorted, disjoint pages within the file.
#include "pages/page_ranges.h"
#include "platform/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4096)
        return 0;
    int32_t page_count = 0;
    std::memcpy(&page_count, data, 4);
    const std::wstring text =
        platform::from_utf8(std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4));
    const PageSelection selection = select_pages(text, page_count);
    if (!selection.refusal.empty()) {
        if (!selection.ranges().empty())
            std::abort();
        return 0;
    }
    int previous_last = 0;
    for (const auto& [first, last] : selection.ranges()) {
        if (first < 1 || last < first || last > page_count ||
            (previous_last != 0 && first - 1 <= previous_last))
            std::abort();
        previous_last = last;
    }
    if (selection.count() < 0 || selection.count() > (page_count > 0 ? page_count : 0))
        std::abort();
    return 0;
}
