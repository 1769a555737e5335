#pragma once
// The window's pages the user chose to hide, kept in the settings file's section "HidePage"
// as one "Page_<id>=1" line per hidden page, and the settings file's removal when every
// option goes back to its default.
#include <string>
#include <vector>

// True when the key "Page_<id>" of section "HidePage" in `ini` is present and not empty.
bool page_hidden(const std::wstring& ini, int page_id);
// Rewrites the section "HidePage" with one "Page_<id>=1" line per id of `hidden_ids`.
// Failing writes are not reported: the choice then does not hold at the next start.
void write_hidden_pages(const std::wstring& ini, const std::vector<int>& hidden_ids);
// Deletes the settings file; a failed deletion is not reported.
void remove_settings_file(const std::wstring& ini);
