#pragma once
// The complete JPEG stream of a JPEG or old-style JPEG page.
#include <cstddef>
#include <cstdint>
#include <tiffio.h>
#include <vector>

struct t2p_context;

// Fills `data` with the current page's complete JPEG stream and returns non-zero, or leaves
// `data` empty and returns 0. First refreshes the context's ICC fields from the page.
// Expects t2p_read_tiff_image to have just analysed the page.
int get_page_jpeg_stream(TIFF* input, std::vector<uint8_t>& data, t2p_context* context);

// The steps of the assembled route; `output` is a memory sink handle (tiffio/memory_sink.h).
// Each returns the number of bytes written to `output`, 0 with the error flag set on failure.
uint64_t t2p_write_page_data(t2p_context* context, TIFF* input, TIFF* output);
// Sets the context's data size budget (and, for old-style JPEG, the data offset and the
// short interchange length); 0 with the error flag set when a required tag is missing.
int t2p_page_data_size(t2p_context* context, TIFF* input);
uint64_t t2p_readwrite_pdf_image(t2p_context* context, TIFF* input, TIFF* output);
uint64_t t2p_readwrite_pdf_image_tile(t2p_context* context, TIFF* input, TIFF* output,
                                      uint32_t tile);

// True when the JPEG stream reaches its end marker (EOI) after its scans. Marker segments are
// skipped by their lengths (an embedded thumbnail's EOI does not count) and scan data is
// scanned, not decoded: a header alone or a stream cut short gives false.
bool jpeg_stream_has_end(const uint8_t* data, size_t size);
