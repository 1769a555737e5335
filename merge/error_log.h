#pragma once
// The merge's error log: one UTF-16LE line per failed file, "path<TAB>reason<CR LF>".
#include <string>

// The log beside the executable ("<name>_log.txt"), or in the state folder when that is not
// writable (PLICORA_HOME overrides); clears the count and the last path.
void error_log_init_path();
// Uses `path` as the log file instead (the command line's --log); clears the state.
void error_log_set_path(const std::wstring& path);
std::wstring error_log_path();
// Deletes the log file and clears the count and the last path.
void error_log_reset();
// Appends "path<TAB>reason" for reason `code` (0 to 25) unless `path` is the last path
// logged (compared without case). 1 when the entry was written.
int error_log_add(const std::wstring& path, int code);
int error_log_count();
// The reason text of `code`, or null outside 0 to 25.
const wchar_t* error_log_reason_text(int code);
