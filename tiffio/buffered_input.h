#pragma once
// A read-only TIFF handle whose small reads (directories, tags, short strips) are served from
// a window of the file, so that walking pages costs few system calls and no file is mapped.
#include <string>
#include <tiffio.h>

// Opens the regular file at `path` for reading with libtiff mode `mode` (starting with 'r').
// Null on failure (reported through libtiff's error handler only); pipes, devices and
// folders are refused.
TIFF* open_buffered_input(const std::wstring& path, const char* mode = "rm");
