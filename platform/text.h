#pragma once
// Conversions between the core's wide strings and the byte encodings of the outside world:
// UTF-8 for file system calls, UTF-16LE code units for the INI file and the error log.
#include <string>
#include <string_view>

namespace platform {

// Invalid code points become U+FFFD; never throws.
std::string to_utf8(std::wstring_view text);
// Invalid UTF-8 bytes become U+FFFD; never throws.
std::wstring from_utf8(std::string_view bytes);

// UTF-16LE bytes, characters beyond the BMP as surrogate pairs; no byte-order mark.
std::string to_utf16le(std::wstring_view text);
// Reads UTF-16LE bytes (no byte-order mark expected); unpaired surrogates become U+FFFD,
// an odd last byte is ignored.
std::wstring from_utf16le(std::string_view bytes);

}  // namespace platform
