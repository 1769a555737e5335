#pragma once
// Reading single values and sizes from the current directory of a TIFF file, whatever
// form libtiff gives the tag (codec tag, known tag, or unknown tag kept as a counted array).
#include <cstdint>
#include <tiffio.h>

// The tag's value, or the first element of its array; 0 when absent or empty.
uint64_t first_tag_value(TIFF* tiff, uint32_t tag);
// True when the tag is present with a non-zero count or a data pointer.
bool tag_is_present_with_data(TIFF* tiff, uint32_t tag);
// The sum of the current page's strip or tile byte counts.
uint64_t page_data_bytes(TIFF* tiff);
// True when a file holding about `bytes` of data must be written as BigTIFF: the classic
// format addresses 4 GiB, and tags and directories need room beside the data.
bool needs_big_tiff(uint64_t bytes);
