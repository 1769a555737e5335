#pragma once
// The merge's error log: one UTF-16LE line per failed file, "path<TAB>reason<CR LF>".
#include <string>
#include <vector>

// The log beside the executable ("<name>_log.txt"), or in the state folder when that is not
// writable (PLICORA_HOME overrides); clears the count and the last path.
void error_log_init_path();
// Uses `path` as the log file instead (the command line's --log); clears the state.
void error_log_set_path(const std::wstring& path);
// The file the entries go to: the path set, or, while another run at once holds that file,
// a file of this process beside it ("<name>-PID.txt"). The run names it at its end.
std::wstring error_log_path();
// Deletes the log file and clears the count and the last path. Only a log is deleted (a
// regular file that is empty or whose every line is "path<TAB>reason" in UTF-16LE after the
// byte-order mark, with one of the log's reasons), and never one
// that another run is still writing. 0 when the path holds a file that is not a log: it
// stays as it was, and the caller refuses the run.
int error_log_reset();
// Appends "path<TAB>reason" for reason `code` (0 to 25) unless `path` is the last path this
// thread logged since the reset (the same characters; A.tif and a.tif are two files);
// entries of several threads may interleave. The path is written as platform::visible_name
// shows it. 1 when the entry was written. The file stays open and
// locked from the first entry to the next reset, so that no other run deletes or writes it.
int error_log_add(const std::wstring& path, int code);
int error_log_count();
// The reason text of `code`, or null outside 0 to 25.
const wchar_t* error_log_reason_text(int code);

struct ErrorLogEntry
{
    std::wstring path;
    std::wstring reason;
};
// The entries of a log file in their order: each line's text before its last TAB is the
// path, the rest the reason (empty for a line without a TAB); empty lines are skipped. False
// when the file cannot be read, is larger than max_error_log_bytes or is not a log (it must
// start with the UTF-16LE byte-order mark, or be empty).
inline constexpr size_t max_error_log_bytes = size_t(64) << 20;
bool error_log_read(const std::wstring& file, std::vector<ErrorLogEntry>& entries);
