/*
 * Builds classic little-endian TIFF files from lists of tag entries and runs the structure dumper
 * on them. The entry helpers pack typed values into little-endian bytes. lay_out writes the
 * header, then each directory's sorted entries, out-of-line values and two-byte strip, and only at
 * the end patches the next-directory pointers, once every directory offset is known. build_tiff
 * and directory_offsets both run the same layout, so the offsets always match the bytes.
 * dump_bytes writes the bytes to a fresh temp file, captures dump_file's output in memory and
 * removes the file.
 */
#include "support/dump_fixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

#include "dump/structure_writer.h"
#include "platform/text.h"

namespace fixtures {

namespace {

template <typename T> void append_le(Bytes& out, T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the build machine is little-endian, as the files
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// count is the number of values, not of bytes. For example, shorts(258, {8, 8, 8}) gives count 3
// and six value bytes.
template <typename T> Entry make_entry(uint16_t tag, uint16_t type, std::initializer_list<T> values)
{
    Entry entry{tag, type, static_cast<uint32_t>(values.size()), {}};
    for (T value : values)
        append_le(entry.value, value);
    return entry;
}

void put_u16(Bytes& out, size_t at, uint16_t value)
{
    std::memcpy(out.data() + at, &value, 2);
}

void put_u32(Bytes& out, size_t at, uint32_t value)
{
    std::memcpy(out.data() + at, &value, 4);
}

const Bytes strip_data = {0x0F, 0xF0};

// Adds StripOffsets with a placeholder of 0 and StripByteCounts equal to strip_data's length of 2.
// The stable sort orders entries by tag and keeps entries of the same tag in their given order.
std::vector<Entry> sorted_with_strip(const Directory& directory)
{
    std::vector<Entry> entries = directory.entries;
    entries.push_back(longs(273, {0})); // patched once the strip's place is known
    entries.push_back(longs(279, {static_cast<uint32_t>(strip_data.size())}));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return entries;
}

// bytes is the whole file, and offsets[i] is where directory i's IFD begins.
struct Layout
{
    Bytes bytes;
    std::vector<uint32_t> offsets;
};

Layout lay_out(const std::vector<Directory>& directories)
{
    Layout layout;
    Bytes& out = layout.bytes;
    // The header gives byte order, magic 42 and the first IFD at offset 8, which is where the
    // first directory is placed.
    out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::vector<size_t> next_fields;
    for (const Directory& directory : directories) {
        const std::vector<Entry> entries = sorted_with_strip(directory);
        const size_t ifd = out.size();
        layout.offsets.push_back(static_cast<uint32_t>(ifd));
        // The IFD is reserved in full up front: a 2-byte count, 12 bytes per entry and a 4-byte
        // next pointer, all zero. Out-of-line values appended next land after it. For example, 8
        // entries at offset 8 take 102 bytes, so values start at 110.
        out.resize(ifd + 2 + 12 * entries.size() + 4, 0);
        put_u16(out, ifd, static_cast<uint16_t>(entries.size()));
        size_t strip_offset_field = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            const size_t field = ifd + 2 + 12 * i;
            put_u16(out, field, entry.tag);
            put_u16(out, field + 2, entry.type);
            put_u32(out, field + 4, entry.count);
            if (entry.tag == 273)
                strip_offset_field = field + 8;
            // Values of up to four bytes sit in the entry's own field, left-aligned, with the rest
            // left zero from the resize. Longer values are appended at an even offset, and the
            // field holds that offset.
            if (entry.value.size() <= 4) {
                std::copy(entry.value.begin(), entry.value.end(), out.begin() + field + 8);
            } else {
                if (out.size() % 2)
                    out.push_back(0);
                put_u32(out, field + 8, static_cast<uint32_t>(out.size()));
                out.insert(out.end(), entry.value.begin(), entry.value.end());
            }
        }
        next_fields.push_back(ifd + 2 + 12 * entries.size());
        // The strip offset field is always found, since sorted_with_strip adds tag 273 to every
        // directory. The strip lands after that directory's values.
        put_u32(out, strip_offset_field, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), strip_data.begin(), strip_data.end());
        if (out.size() % 2)
            out.push_back(0);
    }
    for (size_t i = 0; i < directories.size(); ++i) {
        // Pointers are patched only now, so a directory may point backwards or to itself and form
        // a loop. Any negative next means the following directory. The last directory, or an index
        // past the end, gets 0 and ends the chain. For example, with two directories and next 0 on
        // the second, directory 1 leads back to directory 0.
        const int next = directories[i].next >= 0 ? directories[i].next : int(i) + 1;
        const uint32_t target = size_t(next) < directories.size() ? layout.offsets[next] : 0;
        put_u32(out, next_fields[i], target);
    }
    return layout;
}

} // namespace

Entry shorts(uint16_t tag, std::initializer_list<uint16_t> values)
{
    return make_entry(tag, Short, values);
}

Entry sshorts(uint16_t tag, std::initializer_list<int16_t> values)
{
    return make_entry(tag, SShort, values);
}

Entry longs(uint16_t tag, std::initializer_list<uint32_t> values)
{
    return make_entry(tag, Long, values);
}

Entry rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values)
{
    // Each pair is written as numerator then denominator, and count is the number of pairs.
    Entry entry{tag, Rational, static_cast<uint32_t>(values.size()), {}};
    for (const auto& [numerator, denominator] : values) {
        append_le(entry.value, numerator);
        append_le(entry.value, denominator);
    }
    return entry;
}

Entry floats(uint16_t tag, std::initializer_list<float> values)
{
    return make_entry(tag, Float, values);
}

Entry doubles(uint16_t tag, std::initializer_list<double> values)
{
    return make_entry(tag, Double, values);
}

Entry ascii(uint16_t tag, std::string_view text)
{
    // The NUL is added and counted, so "ab" gives count 3.
    Entry entry = raw(tag, Ascii, text);
    entry.value.push_back(0);
    ++entry.count;
    return entry;
}

Entry raw(uint16_t tag, uint16_t type, std::string_view bytes)
{
    // count is the byte length whatever the type, so it equals the element count only for one-byte
    // types.
    return Entry{tag, type, static_cast<uint32_t>(bytes.size()), Bytes(bytes.begin(), bytes.end())};
}

std::vector<Entry> minimal_image()
{
    return {longs(256, {8}),  longs(257, {2}),  shorts(258, {1}),
            shorts(262, {1}), shorts(277, {1}), longs(278, {2})};
}

std::vector<Entry> with(std::initializer_list<Entry> extra)
{
    return with(minimal_image(), extra);
}

std::vector<Entry> with(std::vector<Entry> base, std::initializer_list<Entry> extra)
{
    // Each extra entry first removes every entry of the same tag, then is appended. The order does
    // not matter, because lay_out sorts by tag.
    for (const Entry& entry : extra) {
        std::erase_if(base, [&](const Entry& old) { return old.tag == entry.tag; });
        base.push_back(entry);
    }
    return base;
}

Bytes build_tiff(const std::vector<Directory>& directories)
{
    return lay_out(directories).bytes;
}

std::vector<uint32_t> directory_offsets(const std::vector<Directory>& directories)
{
    return lay_out(directories).offsets;
}

std::string temp_path(std::string_view name)
{
    // The process id and a counter shared by all threads keep names distinct across calls and
    // across test processes running at once.
    static std::atomic<int> counter{0};
    return ::testing::TempDir() + "plicora_dump_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + std::string(name);
}

std::string dump_path(const std::string& path)
{
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream makes buffer and size valid only after fclose. The text is therefore copied
    // after closing, and the buffer is freed with free. An empty string is returned if the stream
    // cannot be opened.
    std::FILE* out = ::open_memstream(&buffer, &size);
    if (out == nullptr)
        return {};
    dump_file(platform::from_utf8(path), out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::string dump_bytes(const Bytes& bytes)
{
    const std::string path = temp_path("input.tif");
    write_file(path, bytes);
    std::string text = dump_path(path);
    std::remove(path.c_str());
    return text;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Only CR LF separates lines, so a lone LF stays inside a line. A final CR LF adds no empty
    // line, and trailing text without one becomes the last line.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace fixtures
