#pragma once
// Opening a TIFF file by wide-character path.
#include <string>
#include <tiffio.h>

// Opens `path` with a libtiff mode string ("r", "rc", "r+", "w", "wb", "wl", "w8", "a", ...).
// The first letter decides how the file is opened (read-only existing file; create or open;
// create and truncate); every letter goes on to libtiff. Returns null on failure, reported
// through libtiff's error handler only, and never leaves a descriptor open.
TIFF* TIFFOpenW(const std::wstring& path, const char* mode);

// True when every strip or tile of the current page lies inside the file: a page whose data
// is cut off fails before anything of it reaches an output.
bool page_data_inside_file(TIFF* input);
