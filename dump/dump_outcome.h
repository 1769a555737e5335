#pragma once
// The structure text with its outcome: whether the file was TIFF at all, and whether its
// directory chain ended where it should.
#include <cstdint>
#include <cstdio>
#include <string>

enum class DumpStatus {
    Complete,     // every directory of the chain written
    NotTiff,      // libtiff refuses the file; nothing written
    Damaged,      // a directory after `pages_written` cannot be read, or the chain loops back
    CannotCreate, // the result file or its folders cannot be made, or it is the TIFF itself
    WriteFailed,  // the text could not be written completely
};

struct DumpOutcome
{
    DumpStatus status = DumpStatus::Complete;
    uint32_t pages_written = 0;
};

// dump_file that tells its caller what happened. Never closes `out`.
DumpOutcome dump_file_reporting(const std::wstring& path, std::FILE* out);

// Writes the text of the TIFF file at `tiff_path` to `text_path`, creating its folders. A
// file libtiff refuses leaves `text_path` untouched, and so does a `text_path` naming the
// TIFF itself.
DumpOutcome dump_to_text_file(const std::wstring& tiff_path, const std::wstring& text_path);
