/*
 * Checks the orderings used to arrange a merge's source files. source_comparison hands out a
 * three-way comparison for each SourceSortOrder. sort_source_names sorts a name list in place, and
 * its Interleave and Duplex orders turn the name-sorted list into pairs. Single pairs are checked
 * in both directions, whole example lists against their expected order, and 2000 generated names
 * against the rules of a strict ordering. check_sort_count decides beforehand whether a file count
 * suits an order, and every test runs under the C.UTF-8 locale set by the fixture.
 */
#include "merge/sort_orders.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <vector>

namespace {

using Names = std::vector<std::wstring>;

class SortOrders : public ::testing::Test
{
  protected:
    // Each test stops at once if the C.UTF-8 locale cannot be set, so results never come from
    // whatever locale the environment has; the SuperStar cases rely on code order in that locale.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};

int sign(int value)
{
    // Reduces any comparison result to -1, 0 or 1, since only the sign of a comparison is checked:
    // 42 becomes 1 and -7 becomes -1.
    return (value > 0) - (value < 0);
}

std::string show(const std::wstring& text)
{
    // Quotes a name as UTF-8 for failure messages, so blanks and empty names stay visible.
    return "\"" + platform::to_utf8(text) + "\"";
}

TEST_F(SortOrders, PairsCompareAsExpectedBothWays)
{
    // Worked Name cases: digit runs compare by value, so page2 precedes page10. Equal values put
    // more leading zeros first, giving 007, 07, 7, then 008, where 8 outweighs the padding, and
    // 24-digit runs still compare by value. EndingNumber compares the last number before an
    // extension first, so "scan 9" precedes "copy10", and a name with no number ("abc") comes
    // first. Equal numbers fall back to the text, so p0007 precedes p7.
    const struct
    {
        SourceSortOrder order;
        const wchar_t* a;
        const wchar_t* b;
        int expected; // sign of compare(a, b)
    } cases[] = {
        {SourceSortOrder::Name, L"page2.tif", L"page10.tif", -1},
        {SourceSortOrder::Name, L"Page1.tif", L"page1.tif", 0},
        {SourceSortOrder::Name, L"a.tif", L"a.tiff", -1},
        {SourceSortOrder::Name, L"007", L"07", -1},
        {SourceSortOrder::Name, L"07", L"7", -1},
        {SourceSortOrder::Name, L"7", L"008", -1},
        {SourceSortOrder::Name, L"00", L"0", -1},
        {SourceSortOrder::Name, L"0", L"1", -1},
        {SourceSortOrder::Name, L"x99999999999999999999999", L"x100000000000000000000000", -1},
        {SourceSortOrder::Name, L"x12345678901234567890123", L"x12345678901234567890124", -1},
        {SourceSortOrder::Name, L"_a", L"1a", -1}, // a first non-alphanumeric sorts first
        {SourceSortOrder::Name, L"1a", L"a1", -1}, // digits before letters
        {SourceSortOrder::Name, L"a1", L"a_", -1}, // later on, digits before anything
        {SourceSortOrder::Name, L"a_", L"aB", -1}, // and letters after other characters
        {SourceSortOrder::Name, L"ab", L"aB", 0},
        {SourceSortOrder::Name, L"a[", L"aa", -1}, // '[' is not a letter, whatever its code
        {SourceSortOrder::Name, L"", L"a", -1},
        {SourceSortOrder::Name, L"", L"", 0},
        {SourceSortOrder::Name, L"x\\y", L"x", 1}, // more components after fewer
        {SourceSortOrder::Name, L"x\\y", L"x\\\\Y", 0},
        {SourceSortOrder::Name, L"\u00e9", L"\u00c9", 1}, // only ASCII letters are folded
        {SourceSortOrder::EndingNumber, L"scan 9.tif", L"copy10.tif", -1},
        {SourceSortOrder::EndingNumber, L"x7.tif", L"X7.tif", 0},
        {SourceSortOrder::EndingNumber, L"abc.tif", L"a1.tif", -1},
        {SourceSortOrder::EndingNumber, L"ab12cd.tif", L"z11.tif", 1},
        {SourceSortOrder::EndingNumber, L"  5.tif\t", L"5.tif", 0},
        {SourceSortOrder::EndingNumber, L"v2.0.tif", L"a1.tif", -1}, // its number is 0
        {SourceSortOrder::EndingNumber, L"p3.x y", L"p2.tif", 1},    // ".x y" is no extension
        {SourceSortOrder::EndingNumber, L"p1.tif", L"p1.tiff", 0},
        {SourceSortOrder::EndingNumber, L"p0007.tif", L"p7.tif", -1}, // same number: by text
        // The padding of equal numbers does not decide before the text does.
        {SourceSortOrder::EndingNumber, L"!00001.tif", L"000001.tif", -1},
        {SourceSortOrder::EndingNumber, L"000001.tif", L"!00001.tif", 1},
        {SourceSortOrder::EndingNumber, L"b01.tif", L"a001.tif", 1},
        {SourceSortOrder::EndingNumber, L"n99999999999999999999999.tif", L"n1.tif", 1},
        {SourceSortOrder::EndingNumber, L"a\\9.tif", L"b\\1.tif", -1},
        {SourceSortOrder::EndingNumber, L"a\\b\\1.tif", L"a\\2.tif", 1},
        {SourceSortOrder::SuperStar, L"Cov001.tif", L"bok001.tif", -1},
        {SourceSortOrder::SuperStar, L"000001.tif", L"ins001.tif", -1},
        {SourceSortOrder::SuperStar, L"a.tif", L"B.tif", 1}, // class 9, then code order in C
        {SourceSortOrder::SuperStar, L"co", L"!", 1},
    };
    for (const auto& c : cases) {
        const SourceComparison compare = source_comparison(c.order);
        // Every order listed in the cases must have a comparison; a null here would make the call
        // below crash rather than fail.
        ASSERT_NE(compare, nullptr);
        EXPECT_EQ(sign(compare(c.a, c.b)), c.expected) << show(c.a) << " " << show(c.b);
        // The reversed pair must give the opposite sign, and 0 again for equal names, which
        // catches a comparison that favours its first argument.
        EXPECT_EQ(sign(compare(c.b, c.a)), -c.expected) << show(c.b) << " " << show(c.a);
    }
    // None keeps the found order, so it has no comparison, and callers get a null function that
    // they must check.
    EXPECT_EQ(source_comparison(SourceSortOrder::None), nullptr);
}

// In the SuperStar case the prefixes rank cov, bok, leg, fow, then the numbered pages with !00001
// before 000001, then ins, att and bac, and last a name with none of these. The None case must
// leave its input as it was.
TEST_F(SortOrders, ExampleListsSortInto)
{
    const struct
    {
        SourceSortOrder order;
        Names input;
        Names expected;
    } cases[] = {
        {SourceSortOrder::SuperStar,
         {L"000002.tif", L"cov001.tif", L"!00001.tif", L"bac001.tif", L"fow001.tif", L"000001.tif",
          L"leg001.tif", L"bok001.tif", L"att001.tif", L"ins001.tif", L"zzz.tif"},
         {L"cov001.tif", L"bok001.tif", L"leg001.tif", L"fow001.tif", L"!00001.tif", L"000001.tif",
          L"000002.tif", L"ins001.tif", L"att001.tif", L"bac001.tif", L"zzz.tif"}},
        {SourceSortOrder::Name,
         {L"page10.tif", L"page2.tif", L"page1.tif", L"Page02.tif", L"cover.tif", L"_index.tif"},
         {L"_index.tif", L"cover.tif", L"page1.tif", L"Page02.tif", L"page2.tif", L"page10.tif"}},
        {SourceSortOrder::EndingNumber,
         {L"copy10.tif", L"scan 9.tif", L"abc.tif", L"a1.tif", L"b 2 of 3.tif"},
         {L"abc.tif", L"a1.tif", L"b 2 of 3.tif", L"scan 9.tif", L"copy10.tif"}},
        {SourceSortOrder::None, {L"b.tif", L"a.tif"}, {L"b.tif", L"a.tif"}},
    };
    for (const auto& c : cases) {
        // sort_source_names works in place, so a copy is sorted and the case itself stays intact.
        Names names = c.input;
        sort_source_names(names, c.order);
        // The order is printed as its integer value to tell the cases apart.
        EXPECT_EQ(names, c.expected) << static_cast<int>(c.order);
    }
}

// Names built from pieces that stress the rules: long digit runs, zeros, blanks, dots,
// separators, mixed case, letters beyond ASCII and beyond the BMP, the SuperStar prefixes.
Names generated_names(size_t count)
{
    // Pieces are joined at random, so one name can mix a 27-digit run, separators, a SuperStar
    // prefix and an extension such as ".TIFF".
    const std::vector<std::wstring> pieces = {L"a",
                                              L"A",
                                              L"b",
                                              L"Z",
                                              L"z",
                                              L"_",
                                              L"!",
                                              L".",
                                              L" ",
                                              L"\t",
                                              L"\\",
                                              L"/",
                                              L"-",
                                              L"[",
                                              L"0",
                                              L"00",
                                              L"007",
                                              L"7",
                                              L"12",
                                              L"99",
                                              L"123456789012345678901234567",
                                              L"000000000000000000000000000001",
                                              L"cov",
                                              L"BOK",
                                              L"ins",
                                              L"Att",
                                              L"bac",
                                              L"leg",
                                              L"fow",
                                              L".tif",
                                              L".TIFF",
                                              L"\u00e9",
                                              L"\u00c9",
                                              L"\u4e2d",
                                              L"\u6587",
                                              L"\U00020000",
                                              L"\u0660",
                                              L"\u00df",
                                              L"x y"};
    // A fixed seed gives the same 2000 names on every run, so any failure can be reproduced.
    std::mt19937 random(20260101);
    // A length of zero pieces is allowed, so empty names are part of the input.
    std::uniform_int_distribution<size_t> length(0, 6);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    Names names;
    // Duplicates are kept, which the test needs to check that equal names gather together.
    while (names.size() < count) {
        std::wstring name;
        for (size_t n = length(random); n > 0; --n)
            name += pieces[piece(random)];
        names.push_back(name);
    }
    return names;
}

// Sorted with the comparison, every pair must be in order both ways round, and names equal
// to each other must stand together: together this fails for any comparison that is not
// antisymmetric and transitive on these names.
TEST_F(SortOrders, EachComparisonIsAConsistentOrdering)
{
    const Names names = generated_names(2000);
    for (SourceSortOrder order :
         {SourceSortOrder::Name, SourceSortOrder::EndingNumber, SourceSortOrder::SuperStar}) {
        const SourceComparison compare = source_comparison(order);
        Names list = names;
        // stable_sort needs a strict less-than, so the three-way result is turned into "below
        // zero".
        std::stable_sort(list.begin(), list.end(),
                         [compare](auto& a, auto& b) { return compare(a, b) < 0; });
        int failures = 0;
        // At most five failures are reported per order, since one broken rule could otherwise flag
        // a large share of the roughly two million pairs.
        for (size_t i = 0; i < list.size() && failures < 5; ++i) {
            // j starts at i so that each name is also compared with itself, which must give 0.
            for (size_t j = i; j < list.size() && failures < 5; ++j) {
                const int forward = sign(compare(list[i], list[j]));
                const int backward = sign(compare(list[j], list[i]));
                // When list[i] equals a later list[j], the name just before list[j] must equal it
                // too; otherwise an unequal name sits inside a run of equal ones. Example: in x,
                // y, x2, with x equal to x2 but not to y, the pair (0, 2) gives 0 while compare(y,
                // x2) does not, so the check fails.
                const bool together = forward != 0 || j == i || compare(list[j - 1], list[j]) == 0;
                // A positive forward result means an earlier name compares above a later one after
                // sorting, so the sorted order contradicts the comparison.
                if (forward > 0 || forward != -backward || (i == j && forward != 0) || !together) {
                    ++failures;
                    ADD_FAILURE() << static_cast<int>(order) << ": " << show(list[i]) << " "
                                  << show(list[j]) << " " << forward << " " << backward;
                }
            }
        }
        // The unstable sort of the merge must be safe with it too.
        Names unstable = names;
        // Since this sort is unstable, equal names may come in any order; only each neighbouring
        // pair is checked to be non-decreasing.
        sort_source_names(unstable, order);
        for (size_t i = 1; i < unstable.size(); ++i)
            ASSERT_LE(compare(unstable[i - 1], unstable[i]), 0) << static_cast<int>(order);
    }
}

// Fronts scanned first, backs after them: the name sort puts scan10 last, then the halves
// alternate, the backs in their order or from the end.
TEST_F(SortOrders, DuplexOrdersPairTheHalves)
{
    // Sorted by name these become Scan1 to scan10; with ten files, 1 to 5 are the fronts and 6 to
    // 10 the backs.
    const Names scans = {L"scan7.tif", L"scan10.tif", L"scan2.tif", L"Scan1.tif", L"scan9.tif",
                         L"scan4.tif", L"scan3.tif",  L"scan8.tif", L"scan6.tif", L"scan5.tif"};
    const struct
    {
        SourceSortOrder order;
        Names input;
        Names expected;
    } cases[] = {
        {SourceSortOrder::Interleave,
         scans,
         {L"Scan1.tif", L"scan6.tif", L"scan2.tif", L"scan7.tif", L"scan3.tif", L"scan8.tif",
          L"scan4.tif", L"scan9.tif", L"scan5.tif", L"scan10.tif"}},
        {SourceSortOrder::Duplex,
         scans,
         {L"Scan1.tif", L"scan10.tif", L"scan2.tif", L"scan9.tif", L"scan3.tif", L"scan8.tif",
          L"scan4.tif", L"scan7.tif", L"scan5.tif", L"scan6.tif"}},
        {SourceSortOrder::Interleave, {L"b", L"a"}, {L"a", L"b"}},
        {SourceSortOrder::Duplex, {L"b", L"a"}, {L"a", L"b"}},
        {SourceSortOrder::Duplex, {}, {}},
        // An odd count, which the merge refuses, still loses and repeats no name.
        {SourceSortOrder::Interleave,
         {L"5", L"4", L"3", L"2", L"1"},
         {L"1", L"4", L"2", L"5", L"3"}},
        {SourceSortOrder::Duplex, {L"5", L"4", L"3", L"2", L"1"}, {L"1", L"5", L"2", L"4", L"3"}},
        {SourceSortOrder::Duplex, {L"1"}, {L"1"}},
    };
    // With five names the front half takes the extra one: Interleave gives 1, 4, 2, 5, 3 from
    // fronts 1 to 3 and backs 4 and 5, and Duplex reverses the backs to give 1, 5, 2, 4, 3.
    for (const auto& c : cases) {
        Names names = c.input;
        sort_source_names(names, c.order);
        // The input size is printed too, since several cases share an order.
        EXPECT_EQ(names, c.expected) << static_cast<int>(c.order) << " " << c.input.size();
    }
}

// Only Interleave and Duplex need an even count. Zero counts as even, and Name, None and SuperStar
// accept any count.
TEST_F(SortOrders, DuplexOrdersRefuseAnOddCount)
{
    const struct
    {
        SourceSortOrder order;
        size_t count;
        const wchar_t* refusal; // null: accepted
    } cases[] = {
        {SourceSortOrder::Interleave, 0, nullptr},
        {SourceSortOrder::Interleave, 4, nullptr},
        {SourceSortOrder::Duplex, 2, nullptr},
        {SourceSortOrder::Interleave, 1, L"双面顺序需要偶数个文件：该文件夹中有1个文件。"},
        {SourceSortOrder::Duplex, 7, L"双面顺序需要偶数个文件：该文件夹中有7个文件。"},
        {SourceSortOrder::Name, 7, nullptr},
        {SourceSortOrder::None, 3, nullptr},
        {SourceSortOrder::SuperStar, 1, nullptr},
    };
    for (const auto& c : cases) {
        const SortCountCheck check = check_sort_count(c.order, c.count);
        EXPECT_EQ(check.acceptable, c.refusal == nullptr)
            << static_cast<int>(c.order) << " " << c.count;
        // An accepted count comes with an empty refusal; a refused count carries a text that names
        // it, so 1 and 7 give different messages.
        EXPECT_EQ(check.refusal, c.refusal == nullptr ? L"" : c.refusal);
    }
}

} // namespace
