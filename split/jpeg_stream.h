#pragma once
// The complete JPEG stream of a JPEG or old-style JPEG page.
#include <cstdint>
#include <vector>
#include <tiffio.h>

struct t2p_context;

// Fills `data` with the current page's complete JPEG stream and returns non-zero, or leaves
// `data` empty and returns 0. First refreshes the context's ICC fields from the page.
// Expects t2p_read_tiff_image to have just analysed the page.
int get_page_jpeg_stream(TIFF* input, std::vector<uint8_t>& data, t2p_context* context);
