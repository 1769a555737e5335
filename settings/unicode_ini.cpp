/*
 * Makes the INI file start with the UTF-16LE byte-order mark: an absent or empty file is replaced
 * by the mark and a section header, and other unmarked text is converted from the given or locale
 * charset.
 */
#include "settings/unicode_ini.h"

#include "platform/charset.h"
#include "platform/path.h"
#include "platform/private_profile.h"
#include "platform/text.h"

namespace {

bool create_fresh(const std::wstring& ini_path, const std::wstring& section)
{
    return platform::write_profile_bytes(
        ini_path, "\xFF\xFE" + platform::to_utf16le(L"[" + section + L"]\r\n"));
}

} // namespace

int EnsureUnicodeIni(const std::wstring& ini_path, const std::wstring& section, const char* charset)
{
    if (!platform::path_exists(ini_path))
        return create_fresh(ini_path, section);
    std::string bytes;
    if (!platform::read_profile_bytes(ini_path, bytes))
        return 0;
    if (bytes.empty())
        return create_fresh(ini_path, section);
    // An existing UTF-16LE mark counts as success, and the file is not rewritten.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return 1;

    std::string_view body = bytes;
    std::string source_charset = charset != nullptr ? charset : platform::locale_charset();
    // A UTF-8 mark says what the text is, whatever the locale.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
        source_charset = "UTF-8";
    }
    std::string converted;
    if (!platform::convert_to_utf16le(body, source_charset.c_str(), converted))
        return 0;
    // The converted text replaces the whole file; when conversion fails, the early return of 0
    // leaves the original bytes untouched.
    return platform::write_profile_bytes(ini_path, "\xFF\xFE" + converted);
}
