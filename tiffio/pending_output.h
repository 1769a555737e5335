#pragma once
// TIFF outputs that take their name only when complete: written through a buffered handle
// to a pending temporary file beside the name (platform/pending_files.h).
#include <string>
#include <tiffio.h>

#include "platform/pending_files.h"

// Opens a buffered output (libtiff write `mode`) on a new temporary beside `path`. Null on
// failure, errno set.
TIFF* open_pending_output(const std::wstring& path, const char* mode);
// Writes out and closes the output. True when every write reached the file: `file` then
// names its temporary, still pending, for commit_pending_file(s). False otherwise: the
// temporary is removed and `error` (when given) receives the errno of the failed write.
bool finish_pending_output(TIFF* output, platform::PendingFile& file, int* error = nullptr);
// finish_pending_output, then the rename over the name given to open_pending_output.
bool close_pending_output(TIFF* output, int* error = nullptr);
// Closes the output and removes its temporary; a file of that name stays as it was.
void discard_pending_output(TIFF* output);
// The errno of the first failed write of an open output, 0 when none failed.
int pending_output_error(TIFF* output);
