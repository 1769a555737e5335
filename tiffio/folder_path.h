#pragma once
#include <string>

// Creates every missing folder before the last '/' of `path`; the last component (the file
// name) is never created. Returns 1 when all those folders exist afterwards (or there are
// none), 0 otherwise; folders made before a failure stay.
int create_folder_path(const std::wstring& path);
