#pragma once
// The merge's error log: one UTF-16LE line per failed file, "path<TAB>reason<CR LF>".
#include <string>

// The log beside the executable ("<name>_log.txt"), or in the state folder when that is not
// writable (PLICORA_HOME overrides); clears the count and the last path.
void error_log_init_path();
// Uses `path` as the log file instead (the command line's --log); clears the state.
void error_log_set_path(const std::wstring& path);
// The file the entries go to: the path set, or, while another run at once holds that file,
// a file of this process beside it ("<name>-PID.txt"). The run names it at its end.
std::wstring error_log_path();
// Deletes the log file and clears the count and the last path. Only a log is deleted (a
// regular file that is empty or starts with the UTF-16LE byte-order mark), and never one
// that another run is still writing. 0 when the path holds a file that is not a log: it
// stays as it was, and the caller refuses the run.
int error_log_reset();
// Appends "path<TAB>reason" for reason `code` (0 to 25) unless `path` is the last path this
// thread logged since the reset (compared without case); entries of several threads may
// interleave. 1 when the entry was written. The file stays open and
// locked from the first entry to the next reset, so that no other run deletes or writes it.
int error_log_add(const std::wstring& path, int code);
int error_log_count();
// The reason text of `code`, or null outside 0 to 25.
const wchar_t* error_log_reason_text(int code);
