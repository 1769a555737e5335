#pragma once
// JPEG streams rewrapped, not re-encoded, as single-strip TIFF pages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tiffio.h>
#include <vector>

// Appends one page whose single strip is `data` unchanged (CMYK streams are decoded and
// written through the image import instead; a progressive stream is first rewritten as a
// sequential one from the same coefficients) and writes its directory. `xres`/`yres` are
// pixels per inch, 0 when the caller has none. When the stream carries no ICC profile and
// `fallback_icc` is given (the source page's own profile), the page gets that profile.
// `source_page`, the TIFF page the stream came from, gives the new page its text tags,
// Orientation, XMP, IPTC and Photoshop blobs and its EXIF and GPS directories (reading those
// selects the source page again: pointers into its directory go stale). Non-zero on success; 0,
// with nothing written, for a sampling a TIFF page cannot state.
int jpeg_to_tiff_page(TIFF* output, const uint8_t* data, size_t size, float xres, float yres,
                      const uint8_t* fallback_icc = nullptr, uint32_t fallback_icc_length = 0,
                      TIFF* source_page = nullptr);

// The same for a whole JPEG file, whose resolution comes from the stream itself; a stream
// that a TIFF JPEG page cannot hold (CMYK, a sampling TIFF cannot state) is decoded into a
// lossless page instead.
int jpeg_file_to_tiff_page(TIFF* output, const uint8_t* data, size_t size);

// Removes every APP2 segment before the scan header in place and lowers `size`.
// 1 when the scan header was reached, else 0.
int strip_app2_segments(uint8_t* data, size_t* size);
