#pragma once
// Whole-file reads for the decoders, which need every byte of a source at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file into `data`. Returns its size; 0 with `data` empty when the file
// cannot be opened or read, or is empty.
size_t read_whole_file(const std::wstring& path, std::vector<uint8_t>& data);
