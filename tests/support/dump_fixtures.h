#pragma once
// Small classic little-endian TIFF files built byte by byte (any tag, any order of
// directories, loops, truncation), and helpers to run the structure text writer on them.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_files.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

enum TagType : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    SShort = 8,
    Undefined = 7,
    Float = 11,
    Double = 12,
};

struct Entry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes value; // little-endian, count elements of the type
};

Entry shorts(uint16_t tag, std::initializer_list<uint16_t> values);
Entry sshorts(uint16_t tag, std::initializer_list<int16_t> values);
Entry longs(uint16_t tag, std::initializer_list<uint32_t> values);
Entry rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values);
Entry floats(uint16_t tag, std::initializer_list<float> values);
Entry doubles(uint16_t tag, std::initializer_list<double> values);
// The text and its terminating NUL (`text` may hold NULs of its own).
Entry ascii(uint16_t tag, std::string_view text);
Entry raw(uint16_t tag, uint16_t type, std::string_view bytes);

struct Directory
{
    std::vector<Entry> entries;
    // Index of the directory the next-directory pointer leads to; -1 for the following one
    // (or the end of the chain).
    int next = -1;
};

// An 8 x 2 bilevel image in one uncompressed strip, without Compression and
// PlanarConfiguration tags. Its StripOffsets and StripByteCounts are added by build_tiff.
std::vector<Entry> minimal_image();
// minimal_image() with `extra` entries added, replacing entries of the same tag.
std::vector<Entry> with(std::initializer_list<Entry> extra);
std::vector<Entry> with(std::vector<Entry> base, std::initializer_list<Entry> extra);

// The file: header, then per directory its IFD, its out-of-line values and its strip; the
// first directory sits at offset 8. Entries are written in tag order.
Bytes build_tiff(const std::vector<Directory>& directories);
// Offsets of the directories in a file made by build_tiff.
std::vector<uint32_t> directory_offsets(const std::vector<Directory>& directories);

// A fresh path under the test temporary folder, unique per process and call.
std::string temp_path(std::string_view name);

// dump_file on the path, its output captured in memory.
std::string dump_path(const std::string& path);
std::string dump_bytes(const Bytes& bytes);
std::vector<std::string> split_lines(const std::string& text); // by CR LF

} // namespace fixtures
