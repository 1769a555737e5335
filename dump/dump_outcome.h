#pragma once
// The structure text with its outcome: whether the file was TIFF at all, whether its
// directory chain ended where it should, and whether the result file was written. The
// command line and the window both write the result file through dump_to_text_file and say
// what happened with dump_outcome_message.
#include <cstdint>
#include <cstdio>
#include <string>

enum class DumpStatus {
    Complete,     // every directory of the chain written
    NotTiff,      // libtiff refuses the file; nothing written
    Damaged,      // a directory after `pages_written` cannot be read, or the chain loops back
    CannotCreate, // the result file or its folders cannot be made, or it is the TIFF itself
    WriteFailed,  // the text could not be written completely; an earlier file stays as it was
};

struct DumpOutcome
{
    DumpStatus status = DumpStatus::Complete;
    uint32_t pages_written = 0;
};

// dump_file that tells its caller what happened. Never closes `out`.
DumpOutcome dump_file_reporting(const std::wstring& path, std::FILE* out);

// Writes the text of the TIFF file at `tiff_path` to `text_path`, creating its folders. The
// text goes to a temporary file beside `text_path` and replaces it only when complete: a
// file libtiff refuses, a failed write or an interruption leave `text_path` as it was, and
// so does a `text_path` naming the TIFF itself or a folder.
DumpOutcome dump_to_text_file(const std::wstring& tiff_path, const std::wstring& text_path);

// The words both front ends show for an outcome, the completion included.
std::wstring dump_outcome_message(const DumpOutcome& outcome);
