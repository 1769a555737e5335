#pragma once
// Copying one TIFF directory (tags and raw strips or tiles) without re-compression.
#include <cstdint>
#include <tiffio.h>

// Copies the current directory of `input` into the directory under construction of
// `output`, with its XMP, IPTC and Photoshop blobs and its EXIF and GPS directories. The
// caller writes the directory (TIFFWriteDirectory or TIFFClose). A page with EXIF or GPS
// data is read again from the input, so pointers into its directory taken before go stale.
// 1 on success (also for a page without image data), 0 when image data could not be copied.
int copy_page(TIFF* input, TIFF* output);

// Copies what describes the page rather than its data: the text tags (Artist,
// ImageDescription, Make, Model, Software, DateTime, HostComputer, PageName, DocumentName)
// and Orientation, for a page whose data is written anew from the same pixels.
void copy_descriptive_tags(TIFF* input, TIFF* output);

// Copies one tag when `input` has it; `count` is 1, 2, 4 or -1 (a counted array).
void copy_tag(TIFF* input, TIFF* output, uint32_t tag, int count, TIFFDataType type);
