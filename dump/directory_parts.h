#pragma once
// The later parts of a directory's description, used by print_directory.
#include <cstdint>
#include <cstdio>
#include <tiffio.h>

namespace dump {

// True when the compression's codec lines print the fax tags themselves.
bool is_fax_compression(uint32_t compression);

// Lines for every tag of the directory's generic tag list that the fixed lines have not
// printed already.
void print_generic_tags(TIFF* tiff, std::FILE* out);

// The lines the directory's compression codec adds, made from the codec's tags.
void print_codec_lines(TIFF* tiff, std::FILE* out);

} // namespace dump
