/*
 * Keeps hidden pages as keys of the HidePage section through the profile reader and writer, and
 * deletes the settings file by its UTF-8 name.
 */
#include "settings/page_visibility.h"

#include <cstdio>
#include <optional>

#include "platform/private_profile.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* hidden_section = L"HidePage";

std::wstring page_key(int page_id)
{
    return L"Page_" + std::to_wstring(page_id);
}

} // namespace

bool page_hidden(const std::wstring& ini, int page_id)
{
    if (ini.empty())
        return false;
    return !platform::get_private_profile_string(hidden_section, page_key(page_id), L"", ini)
                .empty();
}

void write_hidden_pages(const std::wstring& ini, const std::vector<int>& hidden_ids)
{
    // Deleting every HidePage section first drops ids that are no longer hidden; each id then
    // appends one line.
    platform::write_private_profile_string(hidden_section, std::nullopt, std::nullopt, ini);
    for (const int id : hidden_ids)
        platform::write_private_profile_string(hidden_section, std::wstring_view(page_key(id)),
                                               std::wstring_view(L"1"), ini);
}

void remove_settings_file(const std::wstring& ini)
{
    if (!ini.empty())
        std::remove(platform::to_utf8(ini).c_str());
}
