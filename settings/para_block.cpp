/*
 * Holds the numeric parameters and one text value, loaded from a section of the settings file and
 * written back one key at a time. Load must run first: it sets the path and section, and before it
 * SetInt only changes memory. Numbers and text have separate locks, and code taking both takes
 * m_ints.lock before m_text.lock. The path and section are written only while both locks are held,
 * so either lock alone is enough to read them. para_block returns a function-local instance
 * created on first call.
 */
#include "settings/para_block.h"

#include "platform/app_locations.h"
#include "platform/private_profile.h"

#include <cwctype>
#include <limits>

const wchar_t* const param_keys[PARAM_COUNT] = {
    L"PARA_MERGE_SORT",    L"PARA_MERGE_LIMIT_PAGE", L"PARA_MERGE_LIMIT_PAGE_N",
    L"PARA_MERGE_ADD_JPG", L"PARA_MERGE_ADD_BMP",    L"PARA_MERGE_ADD_PNG",
    L"PARA_MERGE_ADD_GIF", L"PARA_SPLIT_DIGITS",     L"PARA_SPLIT_JPG2JPG",
    L"PARA_MERGE_VERIFY",
};

namespace {

constexpr const wchar_t* text_key = L"PARA_MAXKEINDEX_FILE";
// The buffers the values were read into: 512 characters for a number, 1024 for the text,
// each with its terminator.
constexpr size_t int_text_limit = 511;
constexpr size_t text_limit = 1023;
constexpr size_t section_limit = 64;

bool valid_index(ParamIndex index)
{
    return index >= 0 && index < PARAM_COUNT;
}

} // namespace

// Skips leading blanks, reads an optional sign and then digits, and stops at the first other
// character; with no digits the result is 0. Out-of-range values clamp: "-2147483649x" gives
// magnitude 2147483649, below the minimum, so the result is INT32_MIN.
int32_t parse_decimal(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Accumulated in 64 bits and stopped at the first value past the 32-bit range.
    int64_t magnitude = 0;
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    // Digits stop once magnitude passes 2^31, so it stays below 2^31 * 10 + 9 and 64 bits cannot
    // overflow. "99999999999" stops at 9999999999 and returns INT32_MAX.
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9' && magnitude <= limit; ++i)
        magnitude = magnitude * 10 + (text[i] - L'0');
    const int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (signed_value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(signed_value);
}

void CParaBlock::Load()
{
    Load(platform::settings_file_path());
}

void CParaBlock::Load(const std::wstring& ini_path)
{
    const std::wstring section = std::wstring(para_block_section).substr(0, section_limit);
    {
        std::lock_guard ints(m_ints.lock);
        std::lock_guard text(m_text.lock);
        m_ini_path = ini_path;
        m_ints.section = section;
        m_text.section = section;
    }
    {
        std::lock_guard ints(m_ints.lock);
        for (int index = 0; index < PARAM_COUNT; ++index) {
            const std::wstring value = platform::get_private_profile_string(
                                           m_ints.section, param_keys[index], L"", m_ini_path)
                                           .substr(0, int_text_limit);
            // An empty or missing key keeps the value already held, such as a default recorded by
            // GetInt.
            if (!value.empty())
                m_ints.values[index] = parse_decimal(value);
        }
    }
    std::lock_guard text(m_text.lock);
    m_text.value = platform::get_private_profile_string(m_text.section, text_key, L"", m_ini_path)
                       .substr(0, text_limit);
}

void CParaBlock::GetInt(int32_t& value, ParamIndex index, int32_t min, int32_t max)
{
    if (!valid_index(index))
        return;
    std::lock_guard ints(m_ints.lock);
    const int32_t stored = m_ints.values[index];
    // For a value never loaded or set, the caller's value is stored as the default, unclamped and
    // not written to the file, and the caller's value stays as it was.
    if (stored == unset) {
        m_ints.values[index] = value;
        return;
    }
    // Equal bounds mean no clamping; otherwise a stored 150 with bounds 1..100 gives 100.
    if (min == max) {
        value = stored;
        return;
    }
    value = stored < min ? min : stored;
    value = value > max ? max : value;
}

void CParaBlock::SetInt(int32_t value, ParamIndex index)
{
    if (!valid_index(index))
        return;
    std::wstring section;
    std::wstring path;
    {
        std::lock_guard ints(m_ints.lock);
        // An unchanged value skips the file write.
        if (m_ints.values[index] == value)
            return;
        m_ints.values[index] = value;
        // Section and path are copied so that the file is written after the lock is released.
        section = m_ints.section;
        path = m_ini_path;
    }
    // Before Load there is no file to write to; a failed write is not reported.
    if (!path.empty())
        platform::write_private_profile_string(section, param_keys[index], std::to_wstring(value),
                                               path);
}

void CParaBlock::ResetAll()
{
    std::lock_guard ints(m_ints.lock);
    std::lock_guard text(m_text.lock);
    // Only memory is reset; the file and the path from Load stay, so later GetInt calls record
    // their defaults again.
    for (int32_t& value : m_ints.values)
        value = unset;
    m_text.value.clear();
}

std::wstring CParaBlock::IniPath() const
{
    std::lock_guard ints(m_ints.lock);
    return m_ini_path;
}

std::wstring CParaBlock::GetText() const
{
    std::lock_guard text(m_text.lock);
    return m_text.value;
}

CParaBlock& para_block()
{
    static CParaBlock store;
    return store;
}
