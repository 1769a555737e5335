#pragma once
// The private-profile (INI) file: sections of "key=value" lines in UTF-16LE with a
// byte-order mark. Section and key names are compared without case; the first section of a
// name and the first key of a name in it count. Lines starting with ';' are comments.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of `key` in `section` without surrounding blanks and quotes, or `default_value`
// when the file, the section or the key is missing. A file without a byte-order mark is read
// in the locale's character set, one with the UTF-8 mark as UTF-8.
std::wstring get_private_profile_string(std::wstring_view section, std::wstring_view key,
                                        std::wstring_view default_value, const std::wstring& file);

// Writes "key=value" into `section`: replaces the key's line in place, or appends the line
// to the end of the section, appending the section when it is missing. A null `value`
// deletes the key's line, a null `key` deletes every section of that name. Every other line
// keeps its bytes. A missing file is created as UTF-16LE with its mark; a file in another
// encoding is rewritten as UTF-16LE. False when the file cannot be read or written or a name
// or value holds a line break.
bool write_private_profile_string(std::wstring_view section, std::optional<std::wstring_view> key,
                                  std::optional<std::wstring_view> value, const std::wstring& file);

// Reads a whole file of at most 16 MiB. False when it is missing, larger or unreadable.
bool read_profile_bytes(const std::wstring& path, std::string& bytes);
// Replaces a file's contents through a temporary file renamed over it, so that a failed
// write leaves the old contents; writes in place where that is not possible.
bool write_profile_bytes(const std::wstring& path, std::string_view bytes);

} // namespace platform
