// What the window remembers: recent paths per field and the window's place, in the settings
// file's own sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/private_profile.h"
#include "platform/text.h"
#include "settings/window_memory.h"
#include "support/scratch_files.h"

namespace {

using Paths = std::vector<std::wstring>;

} // namespace

// Each field keeps its own list, and a path given again moves to the front instead of being added
// twice. Empty paths and paths with a line break are refused. The list stops at recent_path_count
// entries, newest first, kept in section Recent under keys such as sourcePath_1.
TEST(RecentPaths, NewestFirstOnceAndAtMostTen)
{
    fixtures::ScratchFolder folder;
    const std::wstring ini = folder.file("plicora.ini").wstring();
    EXPECT_EQ(read_recent_paths(ini, L"sourcePath"), Paths{});
    ASSERT_TRUE(remember_recent_path(ini, L"sourcePath", L"/书/a.tif"));
    ASSERT_TRUE(remember_recent_path(ini, L"sourcePath", L"/书/b?.tif"));
    ASSERT_TRUE(remember_recent_path(ini, L"outputFolder", L"/out"));
    ASSERT_TRUE(remember_recent_path(ini, L"sourcePath", L"/书/a.tif"));
    EXPECT_EQ(read_recent_paths(ini, L"sourcePath"), (Paths{L"/书/a.tif", L"/书/b?.tif"}));
    EXPECT_EQ(read_recent_paths(ini, L"outputFolder"), Paths{L"/out"});
    EXPECT_FALSE(remember_recent_path(ini, L"sourcePath", L"/two\nlines"));
    EXPECT_FALSE(remember_recent_path(ini, L"sourcePath", L""));

    Paths expected;
    for (int i = 1; i <= 12; ++i) {
        const std::wstring path = L"/scan/" + std::to_wstring(i);
        ASSERT_TRUE(remember_recent_path(ini, L"sourcePath", path));
        expected.insert(expected.begin(), path);
    }
    expected.resize(recent_path_count);
    EXPECT_EQ(read_recent_paths(ini, L"sourcePath"), expected);
    EXPECT_EQ(platform::get_private_profile_string(L"Recent", L"sourcePath_1", L"", ini),
              L"/scan/12");
}

TEST(WindowPlace, SurvivesAndRefusesNonsense)
{
    fixtures::ScratchFolder folder;
    const std::wstring ini = folder.file("plicora.ini").wstring();
    EXPECT_FALSE(read_window_place(ini).has_value());
    // A negative x is accepted, so a window may sit partly off the left edge.
    ASSERT_TRUE(write_window_place(ini, {-20, 30, 640, 480}));
    const auto place = read_window_place(ini);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->x, -20);
    EXPECT_EQ(place->y, 30);
    EXPECT_EQ(place->width, 640);
    EXPECT_EQ(place->height, 480);

    const struct
    {
        const wchar_t* key;
        const wchar_t* value;
    } spoiled[] = {
        {L"Width", L"0"}, {L"Height", L"-5"},  {L"Width", L"abc"},
        {L"X", L""},      {L"Y", L"99999999"}, {L"Height", L"2147483648"},
    };
    // Each row first writes a good place and then spoils one key. A size of zero or below, a value
    // that is not a number, an empty value, a value out of range, or one past the int range each
    // make read_window_place return no place at all.
    for (const auto& row : spoiled) {
        ASSERT_TRUE(write_window_place(ini, {10, 10, 640, 480}));
        ASSERT_TRUE(platform::write_private_profile_string(L"Window", row.key,
                                                           std::wstring_view(row.value), ini));
        EXPECT_FALSE(read_window_place(ini).has_value()) << platform::to_utf8(row.key);
    }
}
