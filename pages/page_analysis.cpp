#include "pages/page_analysis.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "platform/text.h"
#include "tiffio/buffered_input.h"

namespace {

const char* const module_name = "Vellumo";

void report(bool warning, const char* format, va_list arguments)
{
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

}  // namespace

void t2p_error(t2p_context* context, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(false, format, arguments);
    va_end(arguments);
    if (context != nullptr)
        context->error = 1;
}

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
std::atomic<t2p_analysis_observer> g_analysis_observer{nullptr};
}  // namespace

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
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (page_count != nullptr)
        *page_count = 0;
    if (context != nullptr)
        *context = nullptr;
    t2p_context* created = t2p_init();
    if (created == nullptr) {
        close_input_source(source);
        t2p_error_unflagged("Can't allocate %u bytes of memory for t2p_init",
                            static_cast<unsigned>(sizeof(t2p_context)));
        return nullptr;
    }
    created->file_name = platform::to_utf8(path);
    // Not mapped (a mapped input counts in full against the process memory once read), and
    // buffered, so that directories cost no system call per field.
    TIFF* input = source != nullptr ? open_input_source_tiff(source, "rm")
                                    : open_buffered_input(path, "rm");
    if (input != nullptr)
        t2p_read_tiff_init(created, input);
    if (input == nullptr || created->error) {
        t2p_close_input(input, created);
        return nullptr;
    }
    if (t2p_analysis_observer observer = g_analysis_observer.load())
        observer(created->file_name.c_str());
    if (page_count != nullptr)
        *page_count = created->page_count;
    if (context != nullptr)
        *context = created;
    else
        delete created;
    return input;
}

void t2p_close_input(TIFF* input, t2p_context* context)
{
    if (input != nullptr)
        TIFFClose(input);
    delete context;
}

namespace {

// Whether the current directory is a page, and the sort key PageNumber gives it (0: none).
bool directory_is_page(TIFF* input, uint32_t& key)
{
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
    tiles = t2p_tiles{};
    if (!TIFFIsTiled(input))
        return;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    TIFFGetField(input, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &samples);
    tiles.tile_count = TIFFNumberOfTiles(input);
    if (planar == PLANARCONFIG_SEPARATE && samples != 0)
        tiles.tile_count /= samples;
    TIFFGetField(input, TIFFTAG_TILEWIDTH, &tiles.tile_width);
    TIFFGetField(input, TIFFTAG_TILELENGTH, &tiles.tile_length);
}

}  // namespace

namespace {

// Selects a page's directory by its offset, in constant time whatever the page's position;
// the directory already read (a one-page file's) is not read again.
int select_page_directory(TIFF* input, const t2p_page& page)
{
    if (page.offset == 0)
        return TIFFSetDirectory(input, page.directory);
    if (TIFFCurrentDirOffset(input) == page.offset)
        return 1;
    return TIFFSetSubDirectory(input, page.offset);
}

}  // namespace

void t2p_read_tiff_init(t2p_context* context, TIFF* input)
{
    // Page indices are 16-bit; directories past that are not pages of this program.
    const uint32_t directories = std::min<uint32_t>(TIFFNumberOfDirectories(input), 0xFFFF);
    context->tiff_pages.clear();
    context->tiff_tiles.clear();
    context->page_count = 0;
    try {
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
        const int selected = directory > 0              ? TIFFReadDirectory(input)
                             : TIFFCurrentDirectory(input) == 0 ? 1
                                                                : TIFFSetDirectory(input, 0);
        if (!selected) {
            t2p_error_unflagged("Can't set directory %u of input file %s", directory, name_of(context));
            context->chain_broken = 1;
            context->tiff_tiles = std::move(layouts);
            context->page_count = static_cast<uint16_t>(context->tiff_pages.size());
            return;
        }
        uint32_t key = 0;
        if (!directory_is_page(input, key))
            continue;
        t2p_page page;
        page.directory = static_cast<uint16_t>(directory);
        page.sort_key = key != 0 ? key : static_cast<uint32_t>(context->tiff_pages.size());
        page.tile_count = TIFFIsTiled(input) ? TIFFNumberOfTiles(input) : 0;
        page.offset = TIFFCurrentDirOffset(input);
        context->tiff_pages.push_back(page);
        layouts.emplace_back();
        read_tile_layout(input, layouts.back());
    }
    // libtiff counts directories up to the first one it cannot read (or one seen before):
    // a next directory still named after the last one counted is a break, not the end.
    if (directories > 0 && directories < 0xFFFF && !TIFFLastDirectory(input)) {
        t2p_error_unflagged("Directory %u of input file %s cannot be read", directories,
                            name_of(context));
        context->chain_broken = 1;
    }
    context->page_count = static_cast<uint16_t>(context->tiff_pages.size());
    // Pages and their layouts sorted together.
    std::vector<size_t> order(context->tiff_pages.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::vector<t2p_page>& pages = context->tiff_pages;
    std::stable_sort(order.begin(), order.end(), [&pages](size_t a, size_t b) {
        return pages[a].sort_key != pages[b].sort_key ? pages[a].sort_key < pages[b].sort_key
                                                      : pages[a].directory < pages[b].directory;
    });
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

// Photometric step of the classification; false after an error.
bool classify_photometric(t2p_context* context, TIFF* input)
{
    const char* name = name_of(context);
    uint16_t photometric = 0;
    if (!TIFFGetField(input, TIFFTAG_PHOTOMETRIC, &photometric)) {
        if (context->bits_per_sample != 1 || context->samples_per_pixel != 1) {
            t2p_error(context, "No support for %s with no photometric interpretation tag", name);
            return false;
        }
        photometric = context->photometric;
    }
    context->photometric = photometric;
    uint16_t indexed = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        context->color_space = context->bits_per_sample == 1 ? T2P_CS_BILEVEL : T2P_CS_GRAY;
        if (photometric == PHOTOMETRIC_MINISWHITE)
            context->invert ^= 1;
        return true;
    case PHOTOMETRIC_RGB:
        context->color_space = T2P_CS_RGB;
        if (context->samples_per_pixel == 3)
            return true;
        if (TIFFGetField(input, TIFFTAG_INDEXED, &indexed) && indexed == 1)
            break;  // palette, below
        if (context->samples_per_pixel == 4) {
            uint16_t extra_count = 0;
            uint16_t* extra = nullptr;
            if (TIFFGetField(input, TIFFTAG_EXTRASAMPLES, &extra_count, &extra)) {
                if (extra_count == 1)
                    context->sample_handling |= T2P_SAMPLE_RGBAA_TO_RGB;
                else if (extra_count == 2)
                    context->sample_handling |= T2P_SAMPLE_RGBA_TO_RGB;
                else
                    t2p_warning("RGB image %s has 4 samples per pixel, assuming RGBA", name);
                return true;
            }
            context->color_space = T2P_CS_CMYK;
            context->invert ^= 1;
            t2p_warning("RGB image %s has 4 samples per pixel, assuming inverse CMYK", name);
            return true;
        }
        t2p_error(context, "No support for RGB image %s with %u samples per pixel", name,
                  context->samples_per_pixel);
        return false;
    case PHOTOMETRIC_PALETTE:
        break;
    case PHOTOMETRIC_SEPARATED: {
        if (TIFFGetField(input, TIFFTAG_INDEXED, &indexed) && indexed == 1) {
            if (context->samples_per_pixel != 1) {
                t2p_error(context, "No support for palettized CMYK image %s with not one sample per pixel", name);
                return false;
            }
            context->color_space = T2P_CS_CMYK | T2P_CS_PALETTE;
            uint16_t* r = nullptr;
            uint16_t* g = nullptr;
            uint16_t* b = nullptr;
            uint16_t* a = nullptr;
            if (!TIFFGetField(input, TIFFTAG_COLORMAP, &r, &g, &b, &a)) {
                t2p_error(context, "Palettized image %s has no color map", name);
                return false;
            }
            const size_t entries = size_t{1} << context->bits_per_sample;
            context->palette.assign(entries * 4, 0);
            for (size_t i = 0; i < entries; ++i) {
                context->palette[i * 4] = static_cast<uint8_t>(r[i] >> 8);
                context->palette[i * 4 + 1] = static_cast<uint8_t>(g[i] >> 8);
                context->palette[i * 4 + 2] = static_cast<uint8_t>(b[i] >> 8);
                context->palette[i * 4 + 3] = a != nullptr ? static_cast<uint8_t>(a[i] >> 8) : 0;
            }
            return true;
        }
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
    case PHOTOMETRIC_YCBCR:
        if (context->samples_per_pixel == 1) {
            context->color_space = T2P_CS_GRAY;
            context->photometric = PHOTOMETRIC_MINISBLACK;
            return true;
        }
        context->color_space = T2P_CS_RGB;
        if (context->default_compression != T2P_COMPRESS_JPEG)
            context->sample_handling |= T2P_SAMPLE_YCBCR_TO_RGB;
        return true;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: {
        context->color_space = T2P_CS_LAB;
        static const int ranges[3][4] = {{-127, 127, -127, 127}, {0, 255, 0, 255}, {-85, 85, -75, 124}};
        const int which = photometric == PHOTOMETRIC_CIELAB ? 0 : photometric == PHOTOMETRIC_ICCLAB ? 1 : 2;
        std::copy(ranges[which], ranges[which] + 4, context->lab_range);
        if (photometric != PHOTOMETRIC_ICCLAB)
            context->sample_handling |= T2P_SAMPLE_SIGNED_TO_UNSIGNED;
        return true;
    }
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        t2p_error(context, "No support for %s with photometric interpretation LogL/LogLuv", name);
        return false;
    default:
        t2p_error(context, "No support for %s with photometric interpretation %u", name, photometric);
        return false;
    }

    // An RGB page marked Indexed, or a palette page.
    if (context->samples_per_pixel != 1) {
        t2p_error(context, "No support for palettized image %s with not one sample per pixel", name);
        return false;
    }
    context->color_space = T2P_CS_RGB | T2P_CS_PALETTE;
    uint16_t* r = nullptr;
    uint16_t* g = nullptr;
    uint16_t* b = nullptr;
    if (!TIFFGetField(input, TIFFTAG_COLORMAP, &r, &g, &b)) {
        t2p_error(context, "Palettized image %s has no color map", name);
        return false;
    }
    const size_t entries = size_t{1} << context->bits_per_sample;
    try {
        context->palette.assign(entries * 3, 0);
    } catch (const std::bad_alloc&) {
        t2p_error(context, "Can't allocate %u bytes of memory for t2p_read_tiff_image, %s",
                  static_cast<unsigned>(entries * 3), name);
        return false;
    }
    for (size_t i = 0; i < entries; ++i) {
        context->palette[i * 3] = static_cast<uint8_t>(r[i] >> 8);
        context->palette[i * 3 + 1] = static_cast<uint8_t>(g[i] >> 8);
        context->palette[i * 3 + 2] = static_cast<uint8_t>(b[i] >> 8);
    }
    return true;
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
    if (context->resolution_unit == RESUNIT_CENTIMETER ||
        (context->resolution_unit != RESUNIT_INCH && context->centimetre)) {
        xres *= 2.54f;
        yres *= 2.54f;
    }
    // Also catches NaN.
    if (!(xres >= 20) || !(yres >= 20)) {
        xres = 0;
        yres = 0;
    }
    context->xres = xres;
    context->yres = yres;
}

void read_colorimetry(t2p_context* context, TIFF* input)
{
    uint16_t* curves[3] = {nullptr, nullptr, nullptr};
    context->transfer_function_count = 0;
    if (TIFFGetField(input, TIFFTAG_TRANSFERFUNCTION, &curves[0], &curves[1], &curves[2])) {
        // libtiff hands out the first curve three times when the tag holds one.
        context->transfer_function_count = curves[1] == nullptr || curves[1] == curves[0] ? 1 : 3;
    }
    float* white = nullptr;
    if (TIFFGetField(input, TIFFTAG_WHITEPOINT, &white) && white != nullptr) {
        context->white_point[0] = white[0];
        context->white_point[1] = white[1];
        if (context->color_space & T2P_CS_GRAY)
            context->color_space |= T2P_CS_CALGRAY;
        if (context->color_space & T2P_CS_RGB)
            context->color_space |= T2P_CS_CALRGB;
    } else if (context->color_space & T2P_CS_LAB) {
        context->white_point[0] = 0.3457f;
        context->white_point[1] = 0.3585f;
    }
    float* primaries = nullptr;
    if (TIFFGetField(input, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) && primaries != nullptr) {
        std::copy(primaries, primaries + 6, context->primaries);
        if (context->color_space & T2P_CS_RGB)
            context->color_space |= T2P_CS_CALRGB;
    }
}

}  // namespace

void t2p_read_tiff_image(t2p_context* context, TIFF* input)
{
    context->pass_through = T2P_TRANSCODE_ENCODE;
    // A page refused before its Compression tag is read must not keep the previous page's.
    context->compression = 0;
    context->sample_handling = 0;
    context->invert = context->invert_configured;
    context->color_space = 0;
    context->palette.clear();
    context->data_offset = 0;
    context->ojpeg_interchange_length = 0;
    context->data_size = 0;
    context->icc_length = 0;
    context->icc_data = nullptr;
    context->page_selected = 0;
    const char* name = name_of(context);
    if (context->current_page >= context->tiff_pages.size() ||
        !select_page_directory(input, context->tiff_pages[context->current_page])) {
        t2p_error(context, "Can't set directory %u of input file %s", context->current_page, name);
        return;
    }
    context->page_selected = 1;
    t2p_tiles& tiles = context->tiff_tiles[context->current_page];

    TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &context->width);
    if (context->width == 0) {
        t2p_error(context, "No support for %s with zero width", name);
        return;
    }
    TIFFGetField(input, TIFFTAG_IMAGELENGTH, &context->length);
    if (context->length == 0) {
        t2p_error(context, "No support for %s with zero length", name);
        return;
    }
    if (!TIFFGetField(input, TIFFTAG_COMPRESSION, &context->compression)) {
        t2p_error(context, "No support for %s with no compression tag", name);
        return;
    }
    if (!TIFFIsCODECConfigured(context->compression)) {
        t2p_error(context, "No support for %s with compression type %u:  not configured", name,
                  context->compression);
        return;
    }

    TIFFGetFieldDefaulted(input, TIFFTAG_BITSPERSAMPLE, &context->bits_per_sample);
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
        t2p_error(context, "No support for %s with %u bits per sample", name, context->bits_per_sample);
        return;
    }

    TIFFGetFieldDefaulted(input, TIFFTAG_SAMPLESPERPIXEL, &context->samples_per_pixel);
    if (context->samples_per_pixel > 4) {
        t2p_error(context, "No support for %s with %u samples per pixel", name, context->samples_per_pixel);
        return;
    }
    if (context->samples_per_pixel == 0) {
        t2p_warning("Image %s has 0 samples per pixel, assuming 1", name);
        context->samples_per_pixel = 1;
    }

    uint16_t sample_format = 0;
    if (TIFFGetField(input, TIFFTAG_SAMPLEFORMAT, &sample_format) && sample_format != 0 &&
        sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID) {
        t2p_error(context, "No support for %s with sample format %u", name, sample_format);
        return;
    }

    TIFFGetFieldDefaulted(input, TIFFTAG_FILLORDER, &context->fill_order);

    if (!classify_photometric(context, input))
        return;

    context->planar_config = PLANARCONFIG_CONTIG;
    if (TIFFGetField(input, TIFFTAG_PLANARCONFIG, &context->planar_config)) {
        switch (context->planar_config) {
        case 0:
            t2p_warning("Image %s has planar configuration 0, assuming 1", name);
            context->planar_config = PLANARCONFIG_CONTIG;
            break;
        case PLANARCONFIG_CONTIG:
            break;
        case PLANARCONFIG_SEPARATE:
            context->sample_handling |= T2P_SAMPLE_PLANAR_SEPARATE_TO_CONTIG;
            if (context->bits_per_sample != 8) {
                t2p_error(context, "No support for %s with separated planar configuration and %u bits per sample",
                          name, context->bits_per_sample);
                return;
            }
            break;
        default:
            t2p_error(context, "No support for %s with planar configuration %u", name, context->planar_config);
            return;
        }
    }

    TIFFGetFieldDefaulted(input, TIFFTAG_ORIENTATION, &context->orientation);
    if (context->orientation > 8) {
        t2p_warning("Image %s has orientation %u, assuming 0", name, context->orientation);
        context->orientation = 0;
    }

    read_resolution(context, input);

    // Only the tile layout of the page geometry is used by any output.
    if (tiles.tile_count != 0 && tiles.tile_width != 0 && tiles.tile_length != 0) {
        tiles.tiles_across = static_cast<uint32_t>((uint64_t{context->width} + tiles.tile_width - 1) / tiles.tile_width);
        tiles.tiles_down = static_cast<uint32_t>((uint64_t{context->length} + tiles.tile_length - 1) / tiles.tile_length);
        tiles.edge_tile_width = context->width % tiles.tile_width;
        tiles.edge_tile_length = context->length % tiles.tile_length;
    }

    context->ojpeg_header.clear();
    if (!context->no_pass_through) {
        const uint16_t compression = context->compression;
        if ((compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) &&
            (tiles.tile_count != 0 || TIFFNumberOfStrips(input) == 1)) {
            context->pass_through = T2P_TRANSCODE_RAW;
            context->pass_through_class = T2P_COMPRESS_ZIP;
        } else if (compression == COMPRESSION_OJPEG) {
            context->pass_through = T2P_TRANSCODE_RAW;
            context->pass_through_class = T2P_COMPRESS_JPEG;
            t2p_process_ojpeg_tables(context, input);
        } else if (compression == COMPRESSION_JPEG) {
            context->pass_through = T2P_TRANSCODE_RAW;
            context->pass_through_class = T2P_COMPRESS_JPEG;
        }
    }
    if (context->pass_through != T2P_TRANSCODE_RAW)
        context->pass_through_class = context->default_compression;

    if (context->default_compression == T2P_COMPRESS_JPEG && (context->color_space & T2P_CS_PALETTE)) {
        context->sample_handling |= T2P_SAMPLE_REALIZE_PALETTE;
        context->color_space &= ~T2P_CS_PALETTE;
    }

    if (context->planar_config == PLANARCONFIG_SEPARATE) {
        if (context->compression == COMPRESSION_JPEG) {
            t2p_error(context, "No support for %s with JPEG compression and separated planar configuration", name);
            return;
        }
        if (context->compression == COMPRESSION_OJPEG) {
            t2p_error(context, "No support for %s with OJPEG compression and separated planar configuration", name);
            return;
        }
    }

    if (context->sample_handling & T2P_SAMPLE_REALIZE_PALETTE) {
        const bool cmyk = context->color_space & T2P_CS_CMYK;
        context->samples_per_pixel = cmyk ? 4 : 3;
        context->photometric = cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB;
    }

    read_colorimetry(context, input);

    uint32_t icc_length = 0;
    void* icc_data = nullptr;
    if (TIFFGetField(input, TIFFTAG_ICCPROFILE, &icc_length, &icc_data) && icc_data != nullptr) {
        context->icc_length = icc_length;
        context->icc_data = static_cast<const uint8_t*>(icc_data);
    }

    if (context->bits_per_sample == 1 && context->samples_per_pixel == 1 &&
        !(context->color_space & T2P_CS_PALETTE))
        context->pass_through_class = T2P_COMPRESS_G4;
}
