/*
 * Opens a TIFF input and walks its directory chain once, listing the directories that count as
 * pages together with their tile layouts, and sorts them by PageNumber when those numbers are all
 * distinct. After that, one page at a time, it classifies the selected directory's size, samples
 * and colour space, and decides whether its compressed data is kept. t2p_open_source builds a
 * t2p_context and runs t2p_read_tiff_init, then returns the handle with the context or closes
 * both. t2p_read_tiff_image reads the page named by current_page into that same context, after
 * resetting the previous page's results. Messages go through libtiff's extended error and warning
 * calls, and t2p_error also sets the context's error flag.
 */
#include "pages/page_analysis.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "platform/text.h"
#include "tiffio/buffered_input.h"

namespace {

const char* const module_name = "Vellumo";

void report(bool warning, const char* format, va_list arguments)
{
    // Text longer than the buffer is cut at 1023 characters by vsnprintf.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (warning)
        TIFFWarningExt(nullptr, module_name, "%s", text);
    else
        TIFFErrorExt(nullptr, module_name, "%s", text);
}

const char* name_of(const t2p_context* context)
{
    return context->file_name.c_str();
}

} // namespace

// Reports the error and marks the context as failed; with a null context it only reports.
void t2p_error(t2p_context* context, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(false, format, arguments);
    va_end(arguments);
    if (context != nullptr)
        context->error = 1;
}

// Used where the context is not to be marked failed, such as a broken directory chain after some
// pages were already found, or before any context exists.
void t2p_error_unflagged(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(false, format, arguments);
    va_end(arguments);
}

void t2p_warning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(true, format, arguments);
    va_end(arguments);
}

t2p_context* t2p_init()
{
    // The page-size defaults of the document writer this analysis comes from are not kept:
    // no output of this program reads them.
    return new (std::nothrow) t2p_context{};
}

namespace {
// Process-wide and atomic, so one thread can set it while others open files; null means no
// notification is sent.
std::atomic<t2p_analysis_observer> g_analysis_observer{nullptr};
} // namespace

void t2p_set_analysis_observer(t2p_analysis_observer observer)
{
    g_analysis_observer.store(observer);
}

TIFF* t2p_open_input(const std::wstring& path, int* page_count, t2p_context** context)
{
    return t2p_open_source(nullptr, path, page_count, context);
}

TIFF* t2p_open_source(InputSource* source, const std::wstring& path, int* page_count,
                      t2p_context** context)
{
    // Clears libtiff's plain error and warning handlers on every open, leaving messages to the
    // extended handlers.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    // Outputs are zeroed first, so every failure path leaves a page count of 0 and a null context.
    if (page_count != nullptr)
        *page_count = 0;
    if (context != nullptr)
        *context = nullptr;
    t2p_context* created = t2p_init();
    if (created == nullptr) {
        // The source is closed before returning on this path.
        close_input_source(source);
        t2p_error_unflagged("Can't allocate %u bytes of memory for t2p_init",
                            static_cast<unsigned>(sizeof(t2p_context)));
        return nullptr;
    }
    created->file_name = platform::to_utf8(path);
    // Not mapped (a mapped input counts in full against the process memory once read), and
    // buffered, so that directories cost no system call per field.
    TIFF* input =
        source != nullptr ? open_input_source_tiff(source, "rm") : open_buffered_input(path, "rm");
    if (input != nullptr)
        t2p_read_tiff_init(created, input);
    // t2p_read_tiff_init flags the context only when an allocation fails; a broken chain is not
    // flagged, and the file still opens with the pages found.
    if (input == nullptr || created->error) {
        t2p_close_input(input, created);
        return nullptr;
    }
    // The observer hears only of files that opened, and gets their UTF-8 name.
    if (t2p_analysis_observer observer = g_analysis_observer.load())
        observer(created->file_name.c_str());
    // Clamped so that a page count above INT_MAX does not turn negative.
    if (page_count != nullptr)
        *page_count = static_cast<int>(std::min<uint32_t>(created->page_count, INT_MAX));
    // With nowhere to return the context it is freed, and only the handle is returned.
    if (context != nullptr)
        *context = created;
    else
        delete created;
    return input;
}

void t2p_close_input(TIFF* input, t2p_context* context)
{
    // Either argument may be null, and each is released on its own.
    if (input != nullptr)
        TIFFClose(input);
    delete context;
}

namespace {

// Whether the current directory is a page, and the sort key PageNumber gives it (0: none).
bool directory_is_page(TIFF* input, uint32_t& key)
{
    // The key is PageNumber's second value when that is nonzero, otherwise its first: 2 with 5
    // gives 5, and 3 with 0 gives 3. PageNumber is checked first, then SubfileType (page bit set,
    // or 0), then OSubfileType (0, 1 or 3); a directory with none of these counts as a page.
    key = 0;
    uint16_t number = 0;
    uint16_t total = 0;
    if (TIFFGetField(input, TIFFTAG_PAGENUMBER, &number, &total)) {
        key = total != 0 ? total : number;
        return true;
    }
    uint32_t subfile = 0;
    if (TIFFGetField(input, TIFFTAG_SUBFILETYPE, &subfile))
        return (subfile & FILETYPE_PAGE) != 0 || subfile == 0;
    uint16_t old_subfile = 0;
    if (TIFFGetField(input, TIFFTAG_OSUBFILETYPE, &old_subfile))
        return old_subfile == 0 || old_subfile == 1 || old_subfile == 3;
    return true;
}

void read_tile_layout(TIFF* input, t2p_tiles& tiles)
{
    // Reset first, so an untiled directory leaves every count at zero.
    tiles = t2p_tiles{};
    if (!TIFFIsTiled(input))
        return;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    TIFFGetField(input, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samples);
    tiles.tile_count = TIFFNumberOfTiles(input);
    // With separate planes TIFFNumberOfTiles counts the tiles of every plane, so dividing gives
    // the tiles of one plane: 12 tiles over 3 samples gives 4.
    if (planar == PLANARCONFIG_SEPARATE && samples != 0)
        tiles.tile_count /= samples;
    TIFFGetField(input, TIFFTAG_TILEWIDTH, &tiles.tile_width);
    TIFFGetField(input, TIFFTAG_TILELENGTH, &tiles.tile_length);
}

} // namespace

namespace {

// Sorting a copy and looking for equal neighbours finds any repeat; an empty list or a one-page
// list counts as all different.
bool sort_keys_all_different(const std::vector<t2p_page>& pages)
{
    std::vector<uint32_t> keys;
    keys.reserve(pages.size());
    for (const t2p_page& page : pages)
        keys.push_back(page.sort_key);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// Selects a page's directory by its offset, in constant time whatever the page's position;
// the directory already read (a one-page file's) is not read again.
int select_page_directory(TIFF* input, const t2p_page& page)
{
    // An offset of 0 falls back to selection by index.
    if (page.offset == 0)
        return TIFFSetDirectory(input, page.directory);
    if (TIFFCurrentDirOffset(input) == page.offset)
        return 1;
    // TIFFSetSubDirectory reads the directory at that offset directly.
    return TIFFSetSubDirectory(input, page.offset);
}

} // namespace

void t2p_read_tiff_init(t2p_context* context, TIFF* input)
{
    // Every directory of the chain; libtiff counts them in one walk.
    const uint32_t directories = TIFFNumberOfDirectories(input);
    context->tiff_pages.clear();
    context->tiff_tiles.clear();
    context->page_count = 0;
    try {
        // A failed reservation flags the context, and t2p_open_source then discards the file.
        context->tiff_pages.reserve(directories);
    } catch (const std::bad_alloc&) {
        t2p_error(context, "Can't allocate %u bytes of memory for tiff_pages array, %s",
                  static_cast<unsigned>(directories * sizeof(t2p_page)), name_of(context));
        return;
    }
    try {
        context->tiff_tiles.reserve(directories);
    } catch (const std::bad_alloc&) {
        t2p_error(context, "Can't allocate %u bytes of memory for tiff_tiles array, %s",
                  static_cast<unsigned>(directories * sizeof(t2p_tiles)), name_of(context));
        return;
    }
    // One pass along the chain; TIFFSetDirectory would walk it from the start every time.
    // A file just opened is at its first directory already. The tile layout is read while
    // each directory is current, so that no page is read a second time for it.
    std::vector<t2p_tiles> layouts;
    for (uint32_t directory = 0; directory < directories; ++directory) {
        // Directory 0 is used as it is when libtiff already stands there; each later directory
        // follows the next link through TIFFReadDirectory.
        const int selected = directory > 0                      ? TIFFReadDirectory(input)
                             : TIFFCurrentDirectory(input) == 0 ? 1
                                                                : TIFFSetDirectory(input, 0);
        // A failed read keeps the pages found so far, in chain order and unsorted, and marks the
        // chain broken without setting the error flag.
        if (!selected) {
            t2p_error_unflagged("Can't set directory %u of input file %s", directory,
                                name_of(context));
            context->chain_broken = 1;
            context->tiff_tiles = std::move(layouts);
            context->page_count = static_cast<uint32_t>(context->tiff_pages.size());
            return;
        }
        uint32_t key = 0;
        if (!directory_is_page(input, key))
            continue;
        t2p_page page;
        page.directory = directory;
        // Without PageNumber the key is the page's position among the pages so far, so the third
        // page gets 2; such a key can equal a PageNumber key, and then no sort happens.
        page.sort_key = key != 0 ? key : static_cast<uint32_t>(context->tiff_pages.size());
        page.offset = TIFFCurrentDirOffset(input);
        context->tiff_pages.push_back(page);
        // layouts stays index-aligned with tiff_pages, and the sort below relies on that.
        layouts.emplace_back();
        read_tile_layout(input, layouts.back());
    }
    // libtiff counts directories up to the first one it cannot read (or one seen before):
    // a next directory still named after the last one counted is a break, not the end.
    if (directories > 0 && !TIFFLastDirectory(input)) {
        t2p_error_unflagged("Directory %u of input file %s cannot be read", directories,
                            name_of(context));
        context->chain_broken = 1;
    }
    context->page_count = static_cast<uint32_t>(context->tiff_pages.size());
    // Numbers that repeat (scanner batches appended one after another, each counting from 1)
    // say nothing about the order: the chain's order stands.
    if (!sort_keys_all_different(context->tiff_pages)) {
        // Both vectors stay in chain order.
        context->tiff_tiles = std::move(layouts);
        return;
    }
    // Pages and their layouts sorted together.
    std::vector<size_t> order(context->tiff_pages.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::vector<t2p_page>& pages = context->tiff_pages;
    std::sort(order.begin(), order.end(),
              [&pages](size_t a, size_t b) { return pages[a].sort_key < pages[b].sort_key; });
    std::vector<t2p_page> sorted_pages;
    std::vector<t2p_tiles> sorted_layouts;
    sorted_pages.reserve(order.size());
    sorted_layouts.reserve(order.size());
    for (const size_t i : order) {
        sorted_pages.push_back(pages[i]);
        sorted_layouts.push_back(layouts[i]);
    }
    context->tiff_pages = std::move(sorted_pages);
    context->tiff_tiles = std::move(sorted_layouts);
}

namespace {

// A palette page needs its colour map; the colours themselves are not used by any output.
bool has_color_map(t2p_context* context, TIFF* input)
{
    uint16_t* r = nullptr;
    uint16_t* g = nullptr;
    uint16_t* b = nullptr;
    if (TIFFGetField(input, TIFFTAG_COLORMAP, &r, &g, &b))
        return true;
    // Flags the context, so the page is refused.
    t2p_error(context, "Palettized image %s has no color map", name_of(context));
    return false;
}

bool is_indexed(TIFF* input)
{
    uint16_t indexed = 0;
    return TIFFGetField(input, TIFFTAG_INDEXED, &indexed) && indexed == 1;
}

// A palette page, or an RGB page marked Indexed.
bool classify_palette(t2p_context* context, TIFF* input)
{
    if (context->samples_per_pixel != 1) {
        t2p_error(context, "No support for palettized image %s with not one sample per pixel",
                  name_of(context));
        return false;
    }
    // The colour space is set before the map check, so a missing map leaves it set while the error
    // flag is raised.
    context->color_space = T2P_CS_RGB | T2P_CS_PALETTE;
    return has_color_map(context, input);
}

bool classify_rgb(t2p_context* context, TIFF* input)
{
    const char* name = name_of(context);
    context->color_space = T2P_CS_RGB;
    // Three samples are plain RGB; the Indexed check comes only after this, for other sample
    // counts.
    if (context->samples_per_pixel == 3)
        return true;
    // An Indexed RGB page takes the palette path, which then requires one sample per pixel.
    if (is_indexed(input))
        return classify_palette(context, input);
    if (context->samples_per_pixel != 4) {
        t2p_error(context, "No support for RGB image %s with %u samples per pixel", name,
                  context->samples_per_pixel);
        return false;
    }
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    // Four samples with no ExtraSamples tag are taken as inverted CMYK.
    if (!TIFFGetField(input, TIFFTAG_EXTRASAMPLES, &extra_count, &extra)) {
        context->color_space = T2P_CS_CMYK;
        t2p_warning("RGB image %s has 4 samples per pixel, assuming inverse CMYK", name);
        return true;
    }
    // The number of ExtraSamples entries picks the flag: one sets RGBAA_TO_RGB and two sets
    // RGBA_TO_RGB; any other count only warns.
    if (extra_count == 1)
        context->sample_handling |= T2P_SAMPLE_RGBAA_TO_RGB;
    else if (extra_count == 2)
        context->sample_handling |= T2P_SAMPLE_RGBA_TO_RGB;
    else
        t2p_warning("RGB image %s has 4 samples per pixel, assuming RGBA", name);
    return true;
}

bool classify_separated(t2p_context* context, TIFF* input)
{
    const char* name = name_of(context);
    if (is_indexed(input)) {
        if (context->samples_per_pixel != 1) {
            t2p_error(context,
                      "No support for palettized CMYK image %s with not one sample per pixel",
                      name);
            return false;
        }
        context->color_space = T2P_CS_CMYK | T2P_CS_PALETTE;
        return has_color_map(context, input);
    }
    // An absent InkSet counts as CMYK.
    uint16_t ink_set = INKSET_CMYK;
    if (TIFFGetField(input, TIFFTAG_INKSET, &ink_set) && ink_set != INKSET_CMYK) {
        t2p_error(context, "No support for %s because its inkset is not CMYK", name);
        return false;
    }
    if (context->samples_per_pixel != 4) {
        t2p_error(context, "No support for %s because it has %u samples per pixel", name,
                  context->samples_per_pixel);
        return false;
    }
    context->color_space = T2P_CS_CMYK;
    return true;
}

// Photometric step of the classification; false after an error.
bool classify_photometric(t2p_context* context, TIFF* input)
{
    const char* name = name_of(context);
    uint16_t photometric = 0;
    // Without the tag only a 1-bit, single-sample page goes on, keeping the photometric the
    // context already holds, which reset_page_results does not clear.
    if (!TIFFGetField(input, TIFFTAG_PHOTOMETRIC, &photometric)) {
        if (context->bits_per_sample != 1 || context->samples_per_pixel != 1) {
            t2p_error(context, "No support for %s with no photometric interpretation tag", name);
            return false;
        }
        photometric = context->photometric;
    }
    context->photometric = photometric;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        // Bilevel only at 1 bit; 2, 4 or 8 bits make the page gray.
        context->color_space = context->bits_per_sample == 1 ? T2P_CS_BILEVEL : T2P_CS_GRAY;
        return true;
    case PHOTOMETRIC_RGB:
        return classify_rgb(context, input);
    case PHOTOMETRIC_PALETTE:
        return classify_palette(context, input);
    case PHOTOMETRIC_SEPARATED:
        return classify_separated(context, input);
    case PHOTOMETRIC_YCBCR:
        // A one-sample YCbCr page is treated as black-is-zero gray.
        if (context->samples_per_pixel == 1) {
            context->color_space = T2P_CS_GRAY;
            context->photometric = PHOTOMETRIC_MINISBLACK;
            return true;
        }
        context->color_space = T2P_CS_RGB;
        context->sample_handling |= T2P_SAMPLE_YCBCR_TO_RGB;
        return true;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        context->color_space = T2P_CS_LAB;
        // Only CIELab and ITULab get the signed-to-unsigned flag; ICCLab does not.
        if (photometric != PHOTOMETRIC_ICCLAB)
            context->sample_handling |= T2P_SAMPLE_SIGNED_TO_UNSIGNED;
        return true;
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        t2p_error(context, "No support for %s with photometric interpretation LogL/LogLuv", name);
        return false;
    default:
        t2p_error(context, "No support for %s with photometric interpretation %u", name,
                  photometric);
        return false;
    }
}

// Step state of a new page: nothing of the previous page's results stays.
void reset_page_results(t2p_context* context)
{
    // Encoding is the default until decide_pass_through chooses raw.
    context->pass_through = T2P_TRANSCODE_ENCODE;
    // A page refused before its Compression tag is read must not keep the previous page's.
    context->compression = 0;
    context->sample_handling = 0;
    context->color_space = 0;
    context->data_offset = 0;
    context->ojpeg_interchange_length = 0;
    context->data_size = 0;
    context->icc_length = 0;
    // icc_data is only a pointer obtained from TIFFGetField for one directory, so it is cleared
    // with each page.
    context->icc_data = nullptr;
    context->ojpeg_header.clear();
    // Set to 1 only once the directory has been selected, so a failed selection leaves it 0.
    context->page_selected = 0;
}

bool read_size_and_compression(t2p_context* context, TIFF* input)
{
    const char* name = name_of(context);
    TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &context->width);
    // Each check flags the context and stops at the first failure.
    if (context->width == 0) {
        t2p_error(context, "No support for %s with zero width", name);
        return false;
    }
    TIFFGetField(input, TIFFTAG_IMAGELENGTH, &context->length);
    if (context->length == 0) {
        t2p_error(context, "No support for %s with zero length", name);
        return false;
    }
    if (!TIFFGetField(input, TIFFTAG_COMPRESSION, &context->compression)) {
        t2p_error(context, "No support for %s with no compression tag", name);
        return false;
    }
    // A compression that this libtiff build has no codec for is refused here, before any data is
    // read.
    if (!TIFFIsCODECConfigured(context->compression)) {
        t2p_error(context, "No support for %s with compression type %u:  not configured", name,
                  context->compression);
        return false;
    }
    return true;
}

// Bits per sample, samples per pixel and sample format.
bool read_samples(t2p_context* context, TIFF* input)
{
    const char* name = name_of(context);
    // TIFFGetFieldDefaulted supplies 1 when the tag is absent.
    TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &context->bits_per_sample);
    // Only 1, 2, 4 and 8 bits pass; 12 or 16 bits, for example, are refused.
    switch (context->bits_per_sample) {
    case 0:
        t2p_warning("Image %s has 0 bits per sample, assuming 1", name);
        context->bits_per_sample = 1;
        break;
    case 1:
    case 2:
    case 4:
    case 8:
        break;
    default:
        t2p_error(context, "No support for %s with %u bits per sample", name,
                  context->bits_per_sample);
        return false;
    }

    TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &context->samples_per_pixel);
    // Checked before the zero fix-up; up to four samples pass.
    if (context->samples_per_pixel > 4) {
        t2p_error(context, "No support for %s with %u samples per pixel", name,
                  context->samples_per_pixel);
        return false;
    }
    if (context->samples_per_pixel == 0) {
        t2p_warning("Image %s has 0 samples per pixel, assuming 1", name);
        context->samples_per_pixel = 1;
    }

    uint16_t sample_format = 0;
    // A missing SampleFormat or a value of 0 passes; signed and floating-point samples are
    // refused.
    if (TIFFGetField(input, TIFFTAG_SAMPLEFORMAT, &sample_format) && sample_format != 0 &&
        sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID) {
        t2p_error(context, "No support for %s with sample format %u", name, sample_format);
        return false;
    }
    return true;
}

bool read_planar_config(t2p_context* context, TIFF* input)
{
    const char* name = name_of(context);
    context->planar_config = PLANARCONFIG_CONTIG;
    // An absent tag keeps the contiguous layout.
    if (!TIFFGetField(input, TIFFTAG_PLANARCONFIG, &context->planar_config))
        return true;
    switch (context->planar_config) {
    case 0:
        t2p_warning("Image %s has planar configuration 0, assuming 1", name);
        context->planar_config = PLANARCONFIG_CONTIG;
        return true;
    case PLANARCONFIG_CONTIG:
        return true;
    case PLANARCONFIG_SEPARATE:
        // The flag is set before the 8-bit check, so on a refused page it stays set until the next
        // reset.
        context->sample_handling |= T2P_SAMPLE_PLANAR_SEPARATE_TO_CONTIG;
        if (context->bits_per_sample != 8) {
            t2p_error(context,
                      "No support for %s with separated planar configuration and %u bits per "
                      "sample",
                      name, context->bits_per_sample);
            return false;
        }
        return true;
    default:
        t2p_error(context, "No support for %s with planar configuration %u", name,
                  context->planar_config);
        return false;
    }
}

// Kept for the outputs that state it elsewhere (a JPEG file's EXIF data); pixels are never
// turned. A value outside 1..8 reads as the default, 1.
void check_orientation(t2p_context* context, TIFF* input)
{
    uint16_t orientation = 0;
    TIFFGetFieldDefaulted(input, TIFFTAG_ORIENTATION, &orientation);
    // 9 warns and stores 1; 0 stores 1 without a warning.
    context->orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    if (orientation > 8)
        t2p_warning("Image %s has orientation %u, assuming 1", name_of(context), orientation);
}

void read_resolution(t2p_context* context, TIFF* input)
{
    float xres = 0;
    float yres = 0;
    if (!TIFFGetField(input, TIFFTAG_XRESOLUTION, &xres))
        xres = 0;
    if (!TIFFGetField(input, TIFFTAG_YRESOLUTION, &yres))
        yres = 0;
    TIFFGetFieldDefaulted(input, TIFFTAG_RESOLUTIONUNIT, &context->resolution_unit);
    // Per-centimetre values become per-inch: 118.11 per cm gives about 300.
    if (context->resolution_unit == RESUNIT_CENTIMETER) {
        xres *= 2.54f;
        yres *= 2.54f;
    }
    // Also catches NaN.
    if (!(xres >= 20) || !(yres >= 20)) {
        // Below 20 in either direction, both are dropped to 0, so 72 by 10 gives 0 by 0; with no
        // unit, or unit none, the raw numbers are compared as they are.
        xres = 0;
        yres = 0;
    }
    context->xres = xres;
    context->yres = yres;
}

// Only the tile layout of the page geometry is used by any output.
void fill_tile_geometry(const t2p_context* context, t2p_tiles& tiles)
{
    // Tile geometry stays zero for strip pages and for missing tile sizes.
    if (tiles.tile_count == 0 || tiles.tile_width == 0 || tiles.tile_length == 0)
        return;
    // Rounds up, with 64-bit sums so that the addition cannot overflow: width 1000 with 256-wide
    // tiles gives 4 across and an edge tile 232 wide; a width that divides evenly gives an edge of
    // 0.
    tiles.tiles_across =
        static_cast<uint32_t>((uint64_t{context->width} + tiles.tile_width - 1) / tiles.tile_width);
    tiles.tiles_down = static_cast<uint32_t>((uint64_t{context->length} + tiles.tile_length - 1) /
                                             tiles.tile_length);
    tiles.edge_tile_width = context->width % tiles.tile_width;
    tiles.edge_tile_length = context->length % tiles.tile_length;
}

// JPEG pages, old-style ones with the header their tags describe, and deflate pages in tiles
// or one strip keep their compressed data.
void decide_pass_through(t2p_context* context, TIFF* input, const t2p_tiles& tiles)
{
    const uint16_t compression = context->compression;
    // Deflate data is kept only when it is tiled or in a single strip; deflate pages with several
    // strips are re-encoded.
    if ((compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) &&
        (tiles.tile_count != 0 || TIFFNumberOfStrips(input) == 1)) {
        context->pass_through = T2P_TRANSCODE_RAW;
    } else if (compression == COMPRESSION_OJPEG) {
        context->pass_through = T2P_TRANSCODE_RAW;
        // t2p_process_ojpeg_tables runs only for old-style JPEG pages.
        t2p_process_ojpeg_tables(context, input);
    } else if (compression == COMPRESSION_JPEG) {
        context->pass_through = T2P_TRANSCODE_RAW;
    }
}

bool check_jpeg_planes(t2p_context* context)
{
    // Checked after decide_pass_through, so a refused JPEG page already has pass_through set to
    // raw.
    if (context->planar_config != PLANARCONFIG_SEPARATE)
        return true;
    const char* name = name_of(context);
    if (context->compression == COMPRESSION_JPEG) {
        t2p_error(context,
                  "No support for %s with JPEG compression and separated planar configuration",
                  name);
        return false;
    }
    if (context->compression == COMPRESSION_OJPEG) {
        t2p_error(context,
                  "No support for %s with OJPEG compression and separated planar configuration",
                  name);
        return false;
    }
    return true;
}

// A WhitePoint makes gray and RGB pages calibrated, PrimaryChromaticities RGB pages.
void read_calibration(t2p_context* context, TIFF* input)
{
    float* white = nullptr;
    if (TIFFGetField(input, TIFFTAG_WHITEPOINT, &white) && white != nullptr) {
        // These are bit tests, so any colour space carrying the RGB bit, palette pages included,
        // is marked calibrated RGB.
        if (context->color_space & T2P_CS_GRAY)
            context->color_space |= T2P_CS_CALGRAY;
        if (context->color_space & T2P_CS_RGB)
            context->color_space |= T2P_CS_CALRGB;
    }
    float* primaries = nullptr;
    if (TIFFGetField(input, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) && primaries != nullptr &&
        (context->color_space & T2P_CS_RGB))
        context->color_space |= T2P_CS_CALRGB;
}

void read_icc_profile(t2p_context* context, TIFF* input)
{
    uint32_t icc_length = 0;
    void* icc_data = nullptr;
    // Length and pointer are stored as libtiff returns them.
    if (TIFFGetField(input, TIFFTAG_ICCPROFILE, &icc_length, &icc_data) && icc_data != nullptr) {
        context->icc_length = icc_length;
        context->icc_data = static_cast<const uint8_t*>(icc_data);
    }
}

} // namespace

void t2p_read_tiff_image(t2p_context* context, TIFF* input)
{
    reset_page_results(context);
    // The bounds check comes first, so a current_page out of range never indexes tiff_pages.
    if (context->current_page >= context->tiff_pages.size() ||
        !select_page_directory(input, context->tiff_pages[context->current_page])) {
        t2p_error(context, "Can't set directory %u of input file %s", context->current_page,
                  name_of(context));
        return;
    }
    context->page_selected = 1;
    // tiff_tiles is index-aligned with tiff_pages, sorted together with it in t2p_read_tiff_init.
    t2p_tiles& tiles = context->tiff_tiles[context->current_page];

    // The order matters: classify_photometric reads the bits and samples that read_samples sets,
    // and read_planar_config's 8-bit check uses bits_per_sample.
    if (!read_size_and_compression(context, input) || !read_samples(context, input) ||
        !classify_photometric(context, input) || !read_planar_config(context, input))
        return;
    check_orientation(context, input);
    read_resolution(context, input);
    // fill_tile_geometry needs the width and length read above, and decide_pass_through needs the
    // tile count.
    fill_tile_geometry(context, tiles);
    decide_pass_through(context, input, tiles);
    if (!check_jpeg_planes(context))
        return;
    read_calibration(context, input);
    read_icc_profile(context, input);
}
