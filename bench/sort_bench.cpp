// Sorts 100,000 source names by each sort order and prints the processor time each takes.
#include "merge/sort_orders.h"

#include <clocale>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// Names as scanners, cameras and book scans make them, in random order.
std::vector<std::wstring> make_names(size_t count)
{
    const std::vector<std::wstring> stems = {L"scan ", L"page", L"IMG_2026", L"cov",  L"bok",
                                             L"leg",   L"ins",  L"Page_",    L"文件", L"!"};
    // A fixed seed gives the same name list on every run, so timings can be compared between runs.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> stem(0, stems.size() - 1);
    std::uniform_int_distribution<int> number(0, 999999);
    std::uniform_int_distribution<int> width(1, 6);
    std::vector<std::wstring> names;
    names.reserve(count);
    while (names.size() < count) {
        std::wstring digits = std::to_wstring(number(random));
        // Numbers shorter than the drawn width get leading zeros (width 4 turns 7 into 0007);
        // longer ones are kept whole.
        const size_t padded = static_cast<size_t>(width(random));
        if (digits.size() < padded)
            digits.insert(0, padded - digits.size(), L'0');
        // A further draw picks the extension by its parity, mixing .tif and .TIFF.
        names.push_back(stems[stem(random)] + digits + (number(random) % 2 ? L".tif" : L".TIFF"));
    }
    return names;
}

} // namespace

int main()
{
    // C.UTF-8 is asked for so wide names such as 文件 have a locale; the line printed below shows
    // which locale is in effect.
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::vector<std::wstring> names = make_names(100000);
    const struct
    {
        const char* label;
        SourceSortOrder order;
    } orders[] = {
        {"none (copy only)", SourceSortOrder::None},
        {"name (logical)", SourceSortOrder::Name},
        {"ending number", SourceSortOrder::EndingNumber},
        {"superstar", SourceSortOrder::SuperStar},
    };
    std::printf("sorting %zu names, locale %s\n", names.size(), std::setlocale(LC_ALL, nullptr));
    // The best of three runs, in processor time, since the machine may be shared.
    for (const auto& entry : orders) {
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            // Each run sorts a fresh copy of the unsorted list, made before the clock starts, so
            // no run sorts an already sorted list.
            std::vector<std::wstring> list = names;
            const std::clock_t start = std::clock();
            sort_source_names(list, entry.order);
            const double elapsed =
                1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
            // The first run sets best; later runs can only lower it.
            best = run == 0 || elapsed < best ? elapsed : best;
        }
        // The per-name figure turns milliseconds into nanoseconds (times 1e6) and divides by the
        // name count.
        std::printf("%-18s %8.1f ms  %6.0f ns per name\n", entry.label, best,
                    best * 1e6 / static_cast<double>(names.size()));
    }
    return 0;
}
