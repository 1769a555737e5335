/*
 * Converts wide strings to and from UTF-8 and UTF-16LE bytes, compares names without case and
 * renders names as one printable line. from_utf8, to_utf8 and visible_name share one convention: a
 * byte that is not part of valid UTF-8 becomes escape_base plus that byte. to_utf8 writes that
 * byte back and visible_name shows it as \xHH. Any other surrogate, or any value past U+10FFFF,
 * becomes U+FFFD on output.
 */
#include "platform/text.h"

#include <cstdint>
#include <cwctype>

namespace platform {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_valid_code_point(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void append_utf8(std::string& out, char32_t c)
{
    if (!is_valid_code_point(c))
        c = replacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 takes this branch: 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9,
        // giving C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// File names on Linux are bytes: a byte that is not part of valid UTF-8 is kept as the lone
// surrogate U+DC80..U+DCFF, so that the name converts back to the very same bytes.
constexpr char32_t escape_base = 0xDC00;

bool is_escaped_byte(char32_t c)
{
    return c >= escape_base + 0x80 && c <= escape_base + 0xFF;
}

// Decodes one UTF-8 sequence at bytes[i], advancing i; an invalid or overlong sequence
// yields its first byte escaped and advances by that byte only.
char32_t next_utf8(std::string_view bytes, size_t& i)
{
    const size_t start = i;
    const auto lead = static_cast<uint8_t>(bytes[i++]);
    if (lead < 0x80)
        return lead;
    // Every lead byte that reaches this point is 0x80..0xFF, so the escape always falls in
    // U+DC80..U+DCFF. Stray continuation bytes and leads 0xF8..0xFF go to the final else.
    const char32_t escaped = escape_base + lead;
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return escaped;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= bytes.size() || (static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the bytes after it are decoded afresh: E2 41
            // gives U+DCE2 and then 'A'.
            i = start + 1;
            return escaped;
        }
        c = (c << 6) | (static_cast<uint8_t>(bytes[i++]) & 0x3F);
    }
    // Rejects overlong forms, encoded surrogates and values past U+10FFFF. C0 80 gives c = 0 <
    // 0x80, so it yields U+DCC0, and the 0x80 then yields U+DC80 on its own.
    if (c < minimum || !is_valid_code_point(c)) {
        i = start + 1;
        return escaped;
    }
    return c;
}

void append_utf16le_unit(std::string& out, uint16_t unit)
{
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

} // namespace

std::string to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wide : text) {
        const auto c = static_cast<char32_t>(wide);
        // This is tested before append_utf8, which would otherwise turn the surrogate into U+FFFD;
        // U+DCE9 becomes the single byte 0xE9.
        if (is_escaped_byte(c))
            out += static_cast<char>(c - escape_base);
        else
            append_utf8(out, c);
    }
    return out;
}

std::wstring from_utf8(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
        out += static_cast<wchar_t>(next_utf8(bytes, i));
    return out;
}

std::string to_utf16le(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t wide : text) {
        char32_t c = static_cast<char32_t>(wide);
        // Escaped bytes are surrogates too, so they become U+FFFD here; UTF-16LE output cannot
        // restore them.
        if (!is_valid_code_point(c))
            c = replacement;
        if (c >= 0x10000) {
            // For U+1F600, c becomes 0xF600, which splits into 0xD800 | 0x3D = 0xD83D and 0xDC00 |
            // 0x200 = 0xDE00.
            c -= 0x10000;
            append_utf16le_unit(out, static_cast<uint16_t>(0xD800 | (c >> 10)));
            append_utf16le_unit(out, static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            append_utf16le_unit(out, static_cast<uint16_t>(c));
        }
    }
    return out;
}

std::wstring from_utf16le(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unit_at = [&](size_t i) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) |
                                     (static_cast<uint8_t>(bytes[i + 1]) << 8));
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint16_t unit = unit_at(i);
        // A high surrogate pairs only when a whole second unit follows and that unit is a low
        // surrogate. Otherwise the high surrogate alone becomes U+FFFD and the next unit is read
        // on its own. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const uint16_t low = unit_at(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out += static_cast<wchar_t>((unit >= 0xD800 && unit <= 0xDFFF) ? replacement : unit);
    }
    return out;
}

bool equal_without_case(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    // towlower follows the current C locale's LC_CTYPE, so that setting decides which letters
    // beyond ASCII fold.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

std::wstring visible_name(std::wstring_view name)
{
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(name.size());
    // Writes `width` hex digits, most significant first: 0x1B with width 2 gives \x1B.
    auto append_hex = [&](const wchar_t* prefix, char32_t value, int width) {
        out += prefix;
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            out += digits[(value >> shift) & 0xF];
    };
    for (const wchar_t wide : name) {
        // The order of the tests matters. Backslash is doubled first, so every escape stays
        // distinguishable from literal text. Escaped bytes are tested before the general surrogate
        // case, which would print them as \U. Controls lie below 0x80 and escaped bytes in
        // 0x80..0xFF, so both can use \xHH without clashing: U+001B shows as \x1B and U+DCE9 as
        // \xE9.
        const auto c = static_cast<char32_t>(wide);
        if (c == L'\\')
            out += L"\\\\";
        else if (c == L'\t')
            out += L"\\t";
        else if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else if (c < 0x20 || c == 0x7F)
            append_hex(L"\\x", c, 2);
        else if (is_escaped_byte(c))
            append_hex(L"\\x", c - escape_base, 2);
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            append_hex(L"\\u", c, 4);
        else if (!is_valid_code_point(c))
            append_hex(L"\\U", c, 8);
        else
            out += wide;
    }
    return out;
}

} // namespace platform
