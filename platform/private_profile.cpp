/*
 * Reads and edits INI-style profile files. Each call loads the whole file as UTF-16 units, taken
 * from UTF-16LE with a byte-order mark, from UTF-8 with a mark, or else from the locale charset.
 * It splits the units into Line records, which hold offsets and views into them. Lookups walk
 * those lines, and edits change the units by offset. After an edit, the text is written back as
 * UTF-16LE with a mark, but only when it changed. A regular file is replaced through a temporary
 * and rename, while links and other files are written in place.
 */
#include "platform/private_profile.h"

#include "platform/charset.h"
#include "platform/file_io.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

// 16 << 20 = 16777216 bytes; reading a larger file fails.
constexpr size_t max_profile_bytes = 16u << 20;

// The file as UTF-16 code units after its byte-order mark; an odd last byte is kept apart
// so that writing gives back every byte that was not edited.
struct ProfileText
{
    std::u16string units;
    // For example, a 5-byte body gives 2 units and 1 tail byte.
    std::string odd_tail;
};

// Missing lets a write create the file; Unreadable stops both reading and writing.
enum class LoadResult { Missing, Loaded, Unreadable };

// Pairs bytes low first, so 0x41 0x00 gives the unit 0x0041.
std::u16string units_from_utf16le(std::string_view bytes, std::string& odd_tail)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    odd_tail = bytes.size() % 2 ? std::string(1, bytes.back()) : std::string();
    return units;
}

std::u16string units_from_wide(std::wstring_view text)
{
    std::string unused;
    // Converted text is whole units, so no tail can arise.
    return units_from_utf16le(to_utf16le(text), unused);
}

std::wstring wide_from_units(std::u16string_view units)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return from_utf16le(bytes);
}

// Only ENOENT counts as missing; any other stat failure leaves the file Unreadable, so a write
// will not overwrite it.
bool path_is_missing(const std::wstring& file)
{
    struct stat info = {};
    return ::stat(to_utf8(file).c_str(), &info) != 0 && errno == ENOENT;
}

LoadResult load_profile(const std::wstring& file, bool for_writing, ProfileText& text)
{
    std::string bytes;
    if (!read_profile_bytes(file, bytes))
        return path_is_missing(file) ? LoadResult::Missing : LoadResult::Unreadable;
    // A UTF-16LE mark is checked before the UTF-8 mark and the locale charset.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        text.units = units_from_utf16le(std::string_view(bytes).substr(2), text.odd_tail);
        return LoadResult::Loaded;
    }
    std::string_view body = bytes;
    std::string charset = locale_charset();
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
        // A UTF-8 mark overrides the locale charset.
        charset = "UTF-8";
    }
    std::string converted;
    if (convert_to_utf16le(body, charset.c_str(), converted)) {
        text.units = units_from_utf16le(converted, text.odd_tail);
        return LoadResult::Loaded;
    }
    // Reading may guess; rewriting text that could not be decoded would destroy it.
    if (for_writing)
        return LoadResult::Unreadable;
    // When reading, undecodable bytes fall back to being treated as UTF-8.
    text.units = units_from_wide(from_utf8(body));
    return LoadResult::Loaded;
}

bool is_blank(char16_t unit)
{
    // '\r' counts as blank, so a lone CR at a line's end is trimmed; '\n' never reaches here
    // because lines are split at it.
    return unit == u' ' || unit == u'\t' || unit == u'\r';
}

std::u16string_view trimmed(std::u16string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool same_name(std::u16string_view units, std::wstring_view name)
{
    // Names match without regard to case.
    return equal_without_case(wide_from_units(units), name);
}

enum class LineKind { Other, Section, Key };

// name and value are views into the units given to split_lines and go stale once those units
// change; start, stop and end are the offsets used for edits.
struct Line
{
    size_t start = 0; // first unit
    size_t stop = 0;  // end of the content: before the CR LF or LF
    size_t end = 0;   // after the line break
    LineKind kind = LineKind::Other;
    std::u16string_view name;  // section or key name
    std::u16string_view value; // key value, blanks trimmed
};

// For example, "a=1\r\nb" gives lines {0,3,5} and {5,6,6}: the last line has no break, so it ends
// at units.size().
std::vector<Line> split_lines(const std::u16string& units)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < units.size()) {
        Line line;
        line.start = start;
        const size_t feed = units.find(u'\n', start);
        line.end = feed == std::u16string::npos ? units.size() : feed + 1;
        line.stop = feed == std::u16string::npos ? units.size() : feed;
        if (line.stop > start && units[line.stop - 1] == u'\r')
            --line.stop;
        const std::u16string_view content =
            trimmed(std::u16string_view(units).substr(start, line.stop - start));
        if (!content.empty() && content.front() == u'[') {
            // "[ Main ]" gives the name "Main"; with no ']', the rest of the line is the name.
            const size_t close = content.find(u']');
            line.kind = LineKind::Section;
            line.name = trimmed(content.substr(
                1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
        } else if (!content.empty() && content.front() != u';') {
            const size_t equals = content.find(u'=');
            if (equals != std::u16string_view::npos && equals > 0) {
                line.kind = LineKind::Key;
                line.name = trimmed(content.substr(0, equals));
                line.value = trimmed(content.substr(equals + 1));
            }
        }
        lines.push_back(line);
        start = line.end;
    }
    return lines;
}

// Index range [first, last) of the lines of the first section named `section`, its header
// included; first == lines.size() when there is none.
std::pair<size_t, size_t> find_section(const std::vector<Line>& lines, std::wstring_view section,
                                       size_t from = 0)
{
    // Passing `from` lets a caller resume after an earlier section to find sections that repeat
    // the name.
    size_t first = from;
    while (first < lines.size() &&
           !(lines[first].kind == LineKind::Section && same_name(lines[first].name, section)))
        ++first;
    // With no match, first and last both equal lines.size().
    size_t last = first + (first < lines.size() ? 1 : 0);
    while (last < lines.size() && lines[last].kind != LineKind::Section)
        ++last;
    return {first, last};
}

size_t find_key(const std::vector<Line>& lines, std::pair<size_t, size_t> range,
                std::wstring_view key)
{
    // Starts after the header; with no section, the range is empty and lines.size() comes back.
    for (size_t i = range.first + 1; i < range.second; ++i)
        if (lines[i].kind == LineKind::Key && same_name(lines[i].name, key))
            return i;
    return lines.size();
}

std::u16string_view unquoted(std::u16string_view value)
{
    // Quotes are stripped only when both ends hold the same mark, so "a' stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool holds_line_break(std::wstring_view text)
{
    // A break would turn into a separate line when the file is read again.
    return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

bool save_profile(const std::wstring& file, const ProfileText& text)
{
    // Always writes UTF-16LE with a mark, whatever encoding the file had.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.units.size() * 2 + text.odd_tail.size());
    for (char16_t unit : text.units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    bytes += text.odd_tail;
    return write_profile_bytes(file, bytes);
}

std::u16string key_line(std::wstring_view key, std::wstring_view value)
{
    // No blanks go around '=', so a replaced line loses its original spacing and quotes.
    return units_from_wide(std::wstring(key) + L'=' + std::wstring(value));
}

} // namespace

std::wstring get_private_profile_string(std::wstring_view section, std::wstring_view key,
                                        std::wstring_view default_value, const std::wstring& file)
{
    ProfileText text;
    // Any load other than Loaded, like a missing key, gives the default; the first matching
    // section and the first matching key in it win.
    if (load_profile(file, false, text) != LoadResult::Loaded)
        return std::wstring(default_value);
    const std::vector<Line> lines = split_lines(text.units);
    const auto range = find_section(lines, section);
    const size_t found = find_key(lines, range, key);
    if (found == lines.size())
        return std::wstring(default_value);
    return wide_from_units(unquoted(lines[found].value));
}

bool write_private_profile_string(std::wstring_view section, std::optional<std::wstring_view> key,
                                  std::optional<std::wstring_view> value, const std::wstring& file)
{
    // A key holding '=' would be read back split at that '='.
    if (holds_line_break(section) ||
        (key && (holds_line_break(*key) || key->find(L'=') != std::wstring_view::npos)) ||
        (value && holds_line_break(*value)))
        return false;

    ProfileText text;
    // for_writing makes undecodable text Unreadable instead of guessing, so it is never rewritten.
    const LoadResult loaded = load_profile(file, true, text);
    if (loaded == LoadResult::Unreadable)
        return false;
    if (loaded == LoadResult::Missing) {
        // There is nothing to erase in a missing file, and it is not created.
        if (!key || !value)
            return true;
        // Gives "[S]\r\nk=v\r\n".
        text.units = units_from_wide(L"[" + std::wstring(section) + L"]\r\n") +
                     key_line(*key, *value) + u"\r\n";
        return save_profile(file, text);
    }

    // Kept so that an edit that changes nothing skips the write.
    const std::u16string before = text.units;
    const std::vector<Line> lines = split_lines(text.units);
    if (!key) {
        // Erase from the back so that earlier offsets stay valid.
        std::vector<std::pair<size_t, size_t>> sections;
        // Collects every section with this name, each search resuming where the last one ended.
        for (auto range = find_section(lines, section); range.first < lines.size();
             range = find_section(lines, section, range.second))
            sections.push_back(range);
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
            const size_t start = lines[it->first].start;
            // A section runs to the next header's start, or to the end of the text.
            const size_t end =
                it->second < lines.size() ? lines[it->second].start : text.units.size();
            text.units.erase(start, end - start);
        }
    } else {
        const auto range = find_section(lines, section);
        const size_t found = find_key(lines, range, *key);
        if (!value) {
            if (found != lines.size())
                text.units.erase(lines[found].start, lines[found].end - lines[found].start);
        } else if (found != lines.size()) {
            const Line& line = lines[found];
            // Replaces only up to stop, so the line's own break is kept.
            text.units.replace(line.start, line.stop - line.start, key_line(*key, *value));
        } else if (range.first < lines.size()) {
            // After the section's last non-blank line, so that blank lines before the next
            // section stay where they are.
            size_t last = range.second - 1;
            while (last > range.first &&
                   trimmed(std::u16string_view(text.units)
                               .substr(lines[last].start, lines[last].stop - lines[last].start))
                       .empty())
                --last;
            const Line& anchor = lines[last];
            std::u16string insert = key_line(*key, *value) + u"\r\n";
            // For example, with "[S]\r\na=1" the anchor ends at 9 with '1', so "\r\nk=v\r\n" is
            // inserted.
            if (text.units[anchor.end - 1] != u'\n')
                insert = u"\r\n" + insert;
            text.units.insert(anchor.end, insert);
        } else {
            // A new section is appended after a break, when the text lacks a final one.
            if (!text.units.empty() && text.units.back() != u'\n')
                text.units += u"\r\n";
            text.units += units_from_wide(L"[" + std::wstring(section) + L"]\r\n") +
                          key_line(*key, *value) + u"\r\n";
        }
    }
    // Erasing a key that is not there, say, leaves the text equal and writes nothing.
    return text.units == before ? true : save_profile(file, text);
}

bool read_profile_bytes(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    const int fd = ::open(to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    // Only regular files within the cap are read; the size is checked again while reading, in case
    // the file grows.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<uint64_t>(info.st_size) <= max_profile_bytes;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // EOF ends the loop with success; a read error ends it with failure.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
        ok = bytes.size() <= max_profile_bytes;
    }
    ::close(fd);
    // On failure the output is emptied, as it is on the early return.
    if (!ok)
        bytes.clear();
    return ok;
}

bool write_profile_bytes(const std::wstring& path, std::string_view bytes)
{
    const std::string native = to_utf8(path);
    struct stat info = {};
    const bool exists = ::lstat(native.c_str(), &info) == 0;
    // A link is written through, so that it keeps pointing at the same file.
    const bool replace = !exists || S_ISREG(info.st_mode);
    // For example, "/a/p.ini" under process 42 gives "/a/p.ini.tmp42".
    const std::string temporary = native + ".tmp" + std::to_string(::getpid());
    int fd = -1;
    if (replace) {
        // O_EXCL means an existing file of this name sends the write in place instead.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // The temporary takes the replaced file's permission bits.
        if (fd >= 0 && exists)
            ::fchmod(fd, info.st_mode & 07777);
    }
    const bool in_place = fd < 0;
    if (in_place)
        fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, bytes.data(), bytes.size());
    // The descriptor is always closed, and a close error counts as a write failure.
    ok = ::close(fd) == 0 && ok;
    if (in_place)
        return ok;
    if (ok)
        ok = ::rename(temporary.c_str(), native.c_str()) == 0;
    // The temporary is removed whenever the write or the rename fails.
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace platform
