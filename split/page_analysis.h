#pragma once
// Analysis of an input TIFF file: its page list in page order and the classification of the
// current page.
#include <cstdint>
#include <string>
#include <tiffio.h>

struct t2p_context {
    // Set by the caller: index into the sorted page list of the page to analyse.
    uint16_t current_page = 0;
    // Filled by t2p_read_tiff_image for the current page.
    uint16_t compression = 0;
    uint16_t photometric = 0;
    float xres = 0; // pixels per inch; 0 when absent or either value is below 20
    float yres = 0;
    // ICC profile (tag 34675) of the current page; the bytes belong to libtiff's directory.
    uint32_t icc_length = 0;
    const uint8_t* icc_data = nullptr;
    // The rest of the analysis state follows (page list, tile list, OJPEG header, ...).
};

// Opens `path` read-only ("r") and builds its page list. Returns the handle, with
// `page_count` and `context` set, or null with `page_count` 0 and `context` null.
TIFF* t2p_open_input(const std::wstring& path, int* page_count, t2p_context** context);
// Closes `input` when not null and frees `context` with everything it owns.
void t2p_close_input(TIFF* input, t2p_context* context);
// Selects the directory of page `context->current_page` and classifies it.
void t2p_read_tiff_image(t2p_context* context, TIFF* input);
