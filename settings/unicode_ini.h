#pragma once
// Start-up step that leaves the INI file in UTF-16LE with its byte-order mark.
#include <string>

// Creates a missing or empty file as the mark and the line "[section]"; converts a file
// without the mark from `charset` (null: the locale's) to UTF-16LE, leaving it alone when
// the text does not convert. Non-zero when the file is UTF-16LE afterwards.
int EnsureUnicodeIni(const std::wstring& ini_path, const std::wstring& section,
                     const char* charset = nullptr);
