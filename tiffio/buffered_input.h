#pragma once
// A read-only TIFF handle whose small reads (directories, tags, short strips) are served from
// a window of the file, so that walking pages costs few system calls and no file is mapped.
// A source is opened once: the check of its kind, the check of its first bytes and libtiff
// all use that one descriptor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tiffio.h>
#include <vector>

// A regular file opened for reading, with its size at open and its first bytes.
struct InputSource;

enum class InputSourceStatus {
    Opened,
    CannotOpen, // missing, no permission, ...
    NotRegular, // a pipe, device, socket or folder: never read, so a pipe cannot block
    ReadFailed, // the first read failed or came back short
};

// Opens `path` without waiting on it, refuses what is no regular file and reads the first
// window of the file (the whole file when it is smaller) in one call. Null on failure, with
// the reason in `status` when given.
InputSource* open_input_source(const std::wstring& path, InputSourceStatus* status = nullptr);
void close_input_source(InputSource* source);
// The bytes read at open: the first min(size, read window) bytes of the file.
const uint8_t* input_source_head(const InputSource* source, size_t* length);
uint64_t input_source_size(const InputSource* source);
// Reads the whole file into `data`; the bytes read at open are not read again. False (with
// `data` empty) when the file now holds fewer bytes than at open or a read fails.
bool read_input_source(InputSource* source, std::vector<uint8_t>& data);
// Hands the source to libtiff with mode `mode` (starting with 'r'). The handle owns the
// source from then on; on refusal the source is closed and null returned.
TIFF* open_input_source_tiff(InputSource* source, const char* mode = "rm");

// Opens the regular file at `path` for reading with libtiff mode `mode` (starting with 'r').
// Null on failure (reported through libtiff's error handler only); pipes, devices and
// folders are refused.
TIFF* open_buffered_input(const std::wstring& path, const char* mode = "rm");

// The number of reads of `input` (a handle of this file) that got fewer bytes than the file
// held when it was opened: the file shrank or the device failed. A caller compares the count
// before and after a page; data of such a read is never handed out as complete.
uint64_t buffered_input_read_failures(TIFF* input);
