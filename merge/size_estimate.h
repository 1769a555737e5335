#pragma once
// How many bytes a source adds to a TIFF output, told from what the file is and holds, and
// when an output must be BigTIFF.
#include <cstdint>
#include <string>

// The bytes the pages of the source at `path` take in a TIFF output: for a TIFF file the
// strips or tiles of every page (a strip shared by several pages counts for each), for an
// image that is decoded (BMP, PNG, GIF frames, CMYK JPEG) its pixels as the header states
// them with room for LZW data that grows, for a JPEG kept as it is its file size; with room
// for each page's directory. 0 when the file cannot be opened.
uint64_t estimated_source_bytes(const std::wstring& path);

// The size from which a classic TIFF output is too large and BigTIFF is written instead
// (somewhat below 4 GiB: directories need room beside the data).
uint64_t classic_output_limit();
// Replaces that size (tests use a small one); 0 restores the format's own.
void set_classic_output_limit(uint64_t bytes);
// True when an output of about `bytes` is to be BigTIFF.
bool output_needs_big_tiff(uint64_t bytes);
