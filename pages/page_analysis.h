#pragma once
// Analysis of an input TIFF file: its page list in page order and the classification of the
// current page.
#include <cstdint>
#include <string>
#include <tiffio.h>
#include <vector>

// One page of the sorted page list.
struct t2p_page
{
    uint32_t directory = 0; // directory index in the file
    uint32_t sort_key = 0;
    uint64_t offset = 0; // the directory's file offset: selecting it needs no chain walk
};

// Tile layout of one page; all 0 for a strip page.
struct t2p_tiles
{
    uint32_t tile_count = 0; // per plane
    uint32_t tile_width = 0;
    uint32_t tile_length = 0;
    uint32_t tiles_across = 0;
    uint32_t tiles_down = 0;
    uint32_t edge_tile_width = 0;  // ImageWidth modulo tile width
    uint32_t edge_tile_length = 0; // ImageLength modulo tile length
};

enum t2p_color_space : uint32_t {
    T2P_CS_BILEVEL = 0x01,
    T2P_CS_GRAY = 0x02,
    T2P_CS_RGB = 0x04,
    T2P_CS_CMYK = 0x08,
    T2P_CS_LAB = 0x10,
    T2P_CS_CALGRAY = 0x20,
    T2P_CS_CALRGB = 0x40,
    T2P_CS_PALETTE = 0x1000,
};

enum t2p_sample_handling : uint32_t {
    T2P_SAMPLE_RGBA_TO_RGB = 0x02,
    T2P_SAMPLE_RGBAA_TO_RGB = 0x04,
    T2P_SAMPLE_YCBCR_TO_RGB = 0x08,
    T2P_SAMPLE_REALIZE_PALETTE = 0x20,
    T2P_SAMPLE_SIGNED_TO_UNSIGNED = 0x40,
    T2P_SAMPLE_PLANAR_SEPARATE_TO_CONTIG = 0x100,
};

enum t2p_transcode : int { T2P_TRANSCODE_RAW = 1, T2P_TRANSCODE_ENCODE = 2 };

struct t2p_context
{
    // Set by the caller: index into the sorted page list of the page to analyse.
    uint32_t current_page = 0;
    // Filled by t2p_read_tiff_image for the current page. `page_selected` is 0 when the
    // page's directory could not be read: the handle may still show another page then.
    int page_selected = 0;
    uint16_t compression = 0;
    uint16_t photometric = 0;
    float xres = 0; // pixels per inch; 0 when absent or either value is below 20
    float yres = 0;
    // ICC profile (tag 34675) of the current page; the bytes belong to libtiff's directory.
    uint32_t icc_length = 0;
    const uint8_t* icc_data = nullptr;

    // 1 once an error was met; never cleared.
    int error = 0;
    // 1 when the directory chain breaks off: a next directory is named but cannot be read.
    // The pages before the break are in the page list.
    int chain_broken = 0;
    // The input's file name for diagnostics.
    std::string file_name;

    std::vector<t2p_page> tiff_pages;  // sorted page list
    std::vector<t2p_tiles> tiff_tiles; // parallel to tiff_pages
    uint32_t page_count = 0;

    uint16_t bits_per_sample = 0;
    uint16_t samples_per_pixel = 0;
    uint16_t planar_config = 0;
    uint32_t width = 0;
    uint32_t length = 0;
    // TIFF Orientation of the current page, 1 to 8.
    uint16_t orientation = 1;
    uint16_t resolution_unit = 0;
    uint32_t color_space = 0;
    // Raw: the page's compressed data can be passed on as it is.
    int pass_through = T2P_TRANSCODE_ENCODE;
    uint32_t sample_handling = 0;

    // Old-style JPEG: the header built from the page's tags (empty when none), the
    // JPEGInterchangeFormat offset, and JPEGInterchangeFormatLength when it is shorter than
    // the strips' data.
    std::vector<uint8_t> ojpeg_header;
    uint64_t data_offset = 0;
    uint64_t ojpeg_interchange_length = 0;
    // Byte budget of the current page's assembled data.
    uint64_t data_size = 0;
};

// Allocates a zero-filled context with the defaults; null when out of memory.
t2p_context* t2p_init();

// Opens `path` read-only ("r") and builds its page list. Returns the handle, with
// `page_count` and `context` set, or null with `page_count` 0 and `context` null.
TIFF* t2p_open_input(const std::wstring& path, int* page_count, t2p_context** context);
// The same for a source already open; the handle owns `source` from then on (it is closed
// on failure).
struct InputSource;
TIFF* t2p_open_source(InputSource* source, const std::wstring& path, int* page_count,
                      t2p_context** context);
// Told a file's name (UTF-8) once its page list is built, before any page of it is read.
// Tests change the file there, as a user might while a run reads it.
using t2p_analysis_observer = void (*)(const char* file_name);
void t2p_set_analysis_observer(t2p_analysis_observer observer);
// Closes `input` when not null and frees `context` with everything it owns.
void t2p_close_input(TIFF* input, t2p_context* context);
// Builds the sorted page list and the tile layout of every page.
void t2p_read_tiff_init(t2p_context* context, TIFF* input);
// Selects the directory of page `context->current_page` and classifies it.
void t2p_read_tiff_image(t2p_context* context, TIFF* input);
// Builds the JPEG header that an old-style JPEG page's tags describe.
int t2p_process_ojpeg_tables(t2p_context* context, TIFF* input);

// Diagnostics of the analysis and extraction code, under the module name "Vellumo".
// t2p_error also sets the context's error flag; t2p_error_unflagged does not.
void t2p_error(t2p_context* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void t2p_error_unflagged(const char* format, ...) __attribute__((format(printf, 1, 2)));
void t2p_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
