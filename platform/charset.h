#pragma once
// Conversion of 8-bit text in a named character set, the stand-in for the ANSI code page.
#include <string>
#include <string_view>

namespace platform {

// The character set of the current locale (nl_langinfo(CODESET)); plain ASCII is widened to
// UTF-8, of which it is a subset, so that a file written by a UTF-8 editor still converts
// when the program runs without a locale.
std::string locale_charset();

// Converts `bytes` from `charset` (an iconv name such as "GBK") to UTF-16LE bytes without a
// byte-order mark. False, with `utf16le` emptied, when the charset is unknown or the bytes
// are not valid text in it.
bool convert_to_utf16le(std::string_view bytes, const char* charset, std::string& utf16le);

} // namespace platform
