#pragma once
// The structure text of a TIFF file: one block per directory, tags in a fixed order with
// fixed labels, value names, escaped text and the compression codec's own lines. Output is
// 8-bit text with CR LF line ends, written to any stdio stream (a file, stdout, a memory
// stream).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <tiffio.h>

// What one dump_file call keeps between directories.
struct DumpState
{
    std::FILE* out = nullptr;
    uint32_t directory_count = 0; // counted once when the file is opened
    uint32_t position = 0;        // 1-based position of the directory being written
};

// What dump_file did; the front ends turn it into their message and exit code.
enum class DumpResult {
    Complete,    // every directory of the chain was written
    NotTiff,     // libtiff could not read the file as TIFF (or it is no regular file):
                 // nothing was written
    ChainBroken, // a next directory is named but cannot be read, or the chain loops back:
                 // the directories before it were written
};

// Describes every directory of the TIFF file at `path`. Switches libtiff's error and
// warning handlers off for good. Never closes `out`. With `directories_written`, tells how
// many directories went out (those before a break, for ChainBroken).
DumpResult dump_file(const std::wstring& path, std::FILE* out,
                     uint32_t* directories_written = nullptr);

// The page header ("Page N ", for files of several directories) and the directory itself.
void dump_directory(TIFF* tiff, const DumpState& state);

// The description of the current directory of `tiff`.
void print_directory(TIFF* tiff, std::FILE* out);

// Whether `head`, the first bytes of a file, starts as a structure text of dump_file does:
// "TIFF Directory at offset 0x…" or "Page N TIFF Directory at offset 0x…", then CR LF.
bool starts_as_structure_text(std::string_view head);
