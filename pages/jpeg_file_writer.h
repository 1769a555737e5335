#pragma once
// JPEG files written from a page's JPEG stream: its ICC profile as APP2 segments, its
// resolution in a JFIF APP0 when the stream states none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes a JPEG file: `data` with `icc` inserted as APP2 segments. 1 on success, else 0.
int write_jpeg_with_icc(const std::wstring& path, const uint8_t* data, size_t size,
                        const uint8_t* icc, uint32_t icc_length);

// Gives `stream` a resolution when it states none (no JFIF unit, no EXIF resolution): the
// unit and densities of its JFIF APP0 are filled in, or a JFIF APP0 is put after SOI.
// `xres`/`yres` are pixels per inch, written per centimetre when `per_centimetre`. True when
// the stream was changed.
bool add_jfif_density(std::vector<uint8_t>& stream, float xres, float yres, bool per_centimetre);

// Gives `stream` the EXIF Orientation `orientation` (2 to 8) when it carries no EXIF data:
// a minimal APP1 segment is put after SOI and any JFIF APP0. EXIF data of the stream's own
// stay as they are. True when the stream was changed.
bool add_exif_orientation(std::vector<uint8_t>& stream, int orientation);

// Creates or truncates `path` and writes the bytes: 1 on success, 0 otherwise.
int write_bytes_to_file(const std::wstring& path, const uint8_t* data, size_t size);
