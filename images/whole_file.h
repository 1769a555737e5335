#pragma once
// Whole-file reads for the decoders, which need every byte of a source at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file into `data`. Returns its size; 0 with `data` empty when the file
// cannot be opened or read, or is empty.
size_t read_whole_file(const std::wstring& path, std::vector<uint8_t>& data);

// Enough of an image file's start for its headers to be checked before it is read whole.
inline constexpr size_t kImageHeadLength = 4096;

// Reads up to `capacity` bytes from the start of the file into `head` and its size into
// `file_size`. Returns the bytes read; 0 when the file cannot be opened or read, or is empty.
size_t read_file_head(const std::wstring& path, uint8_t* head, size_t capacity,
                      uint64_t& file_size);
