#pragma once
// Conversions between the core's wide strings and the byte encodings of the outside world:
// UTF-8 for file system calls, UTF-16LE code units for the INI file and the error log.
#include <string>
#include <string_view>

namespace platform {

// Bytes that are not valid UTF-8 (file names in a legacy charset) survive a round trip:
// from_utf8 keeps each such byte as a lone surrogate U+DC80..U+DCFF and to_utf8 turns it
// back into the byte. Other invalid code points become U+FFFD. Never throws.
std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view bytes);

// UTF-16LE bytes, characters beyond the BMP as surrogate pairs; no byte-order mark.
std::string to_utf16le(std::wstring_view text);
// Reads UTF-16LE bytes (no byte-order mark expected); unpaired surrogates become U+FFFD,
// an odd last byte is ignored.
std::wstring from_utf16le(std::string_view bytes);

// Equal when compared character by character without case (towlower), as file names and
// INI names are compared.
bool equal_without_case(std::wstring_view a, std::wstring_view b);

// A file name as a log line, a progress line or a terminal may show it: one line that names
// the file unambiguously. A backslash becomes \\, a tab \t, a newline \n, a carriage
// return \r, any other control character \xHH (C1 controls and the line and paragraph
// separators \uHHHH), and each byte from_utf8 kept because it was not valid UTF-8 \xHH of
// that byte. Every other character stays as it is.
std::wstring visible_name(std::wstring_view name);

} // namespace platform
