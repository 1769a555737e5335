#pragma once
// A TIFF output handle whose writes are gathered in a buffer: libtiff's many small writes
// and seeks per page (strips, directory entries, the link to the next directory) become a
// few large writes.
#include <string>
#include <tiffio.h>

// Creates or truncates `path` with libtiff write mode `mode` ("w", "wl", "wb", "w8", ...).
// Null on failure (reported through libtiff's error handler only).
TIFF* open_buffered_output(const std::wstring& path, const char* mode);
// The same on `fd`, a regular file open for reading and writing, which the handle then owns
// (closed on failure too). `name` is for libtiff's messages.
TIFF* open_buffered_output_on(int fd, const std::string& name, const char* mode);
// Writes out what is buffered (after TIFFFlush, before TIFFClose): true when every write of
// the handle so far reached the file. Handles not made by open_buffered_output: true.
bool flush_buffered_output(TIFF* output);
// The errno of the first write of the handle that failed (ENOSPC, EFBIG, EIO, ...), or 0
// when none failed. Handles not made by open_buffered_output: 0.
int buffered_output_error(TIFF* output);
