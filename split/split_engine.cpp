#include "split/split_engine.h"

#include <cstdint>
#include <vector>

#include "platform/path.h"
#include "tiffio/buffered_output.h"
#include "pages/jpeg_reencode.h"
#include "pages/jpeg_stream.h"
#include "pages/page_analysis.h"
#include "pages/page_tags.h"
#include "tiffio/buffered_input.h"
#include "tiffio/page_copier.h"

namespace {

constexpr uint16_t compression_jpeg = 7;
constexpr uint16_t compression_old_jpeg = 6;
constexpr uint16_t photometric_black_is_zero = 1;
constexpr uint16_t photometric_ycbcr = 6;

bool has_icc(const t2p_context* context)
{
    return context->icc_length != 0 && context->icc_data != nullptr;
}

// Copies the current page raw into a file of the input's byte order. Pages too large for
// the classic format go to a BigTIFF file instead of failing half way.
int plain_copy(TIFF* input, const std::wstring& output_path)
{
    std::string mode = TIFFIsBigEndian(input) ? "wb" : "wl";
    if (needs_big_tiff(page_data_bytes(input)))
        mode += '8';
    TIFF* output = open_buffered_output(output_path, mode.c_str());
    if (output == nullptr)
        return 0;
    const int copied = copy_page(input, output);
    // The directory is written by the flush; a write that failed makes the page a failure.
    const bool flushed = TIFFFlush(output) && flush_buffered_output(output);
    TIFFClose(output);
    return copied && flushed ? copied : 0;
}

// A stream can stand for the page only when it is one complete picture whose colours a
// JPEG reader sees as the page shows them: not a tile sequence, not WhiteIsZero or RGB/CMYK
// data that the stream itself cannot label.
bool stream_can_represent_page(TIFF* input, const t2p_context* context)
{
    if (TIFFIsTiled(input))
        return false;
    return context->photometric == photometric_black_is_zero ||
           context->photometric == photometric_ycbcr;
}

// The KeepAsIs rule: only a page cut into strips without shared tables that points to a
// complete interchange stream is rebuilt; any other JPEG page stays as it is.
bool keep_as_is_rebuilds(TIFF* input)
{
    if (tag_is_present_with_data(input, TIFFTAG_JPEGTABLES))
        return false;
    uint32_t rows_per_strip = 0;
    uint32_t image_length = 0;
    TIFFGetFieldDefaulted(input, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    TIFFGetField(input, TIFFTAG_IMAGELENGTH, &image_length);
    if (TIFFNumberOfStrips(input) == 1 && image_length <= rows_per_strip)
        return false;
    const uint64_t offset = first_tag_value(input, TIFFTAG_JPEGIFOFFSET);
    const uint64_t length = first_tag_value(input, TIFFTAG_JPEGIFBYTECOUNT);
    return offset != 0 && length != 0;
}

int save_as_jpeg(std::vector<uint8_t>& stream, const std::wstring& output_path,
                 const t2p_context* context)
{
    const std::wstring jpeg_path = split_jpeg_path(output_path);
    // A stream without a resolution of its own takes the page's, or readers assume 72 dpi.
    if (context->resolution_unit != RESUNIT_NONE)
        add_jfif_density(stream, context->xres, context->yres,
                         context->resolution_unit == RESUNIT_CENTIMETER);
    if (!has_icc(context))
        return write_bytes_to_file(jpeg_path, stream.data(), stream.size());
    size_t size = stream.size();
    strip_app2_segments(stream.data(), &size);
    return write_jpeg_with_icc(jpeg_path, stream.data(), size, context->icc_data,
                               context->icc_length);
}

// Rewraps the stream as a single-strip page; 0 when the output could not be made.
int rewrap_as_single_strip(const std::vector<uint8_t>& stream, const std::wstring& output_path,
                           const t2p_context* context, TIFF* input)
{
    TIFF* output = open_buffered_output(output_path, "w");
    if (output == nullptr)
        return 0;
    const int written =
        jpeg_to_tiff_page(output, stream.data(), stream.size(), context->xres, context->yres,
                          context->icc_data, context->icc_length, input);
    const bool flushed = flush_buffered_output(output);
    TIFFClose(output);
    return written && flushed ? written : 0;
}

}  // namespace

std::wstring split_jpeg_path(const std::wstring& output_path)
{
    return platform::rename_extension(output_path, L".jpg");
}

// A read of the input that comes back short (the file shrank since it was opened) fails the
// page, whatever route it took: what the read did not deliver is never made up.
static int write_split_page(TIFF* input, const std::wstring& output_path, int page_index,
                            t2p_context* context, int mode);

int split_page(TIFF* input, const std::wstring& output_path, int page_index,
               t2p_context* context, int mode)
{
    const uint64_t read_failures = buffered_input_read_failures(input);
    const int written = write_split_page(input, output_path, page_index, context, mode);
    return buffered_input_read_failures(input) == read_failures ? written : 0;
}

static int write_split_page(TIFF* input, const std::wstring& output_path, int page_index,
                            t2p_context* context, int mode)
{
    if (input == nullptr || context == nullptr || page_index < 0 || page_index > UINT16_MAX)
        return 0;
    context->current_page = static_cast<uint16_t>(page_index);
    t2p_read_tiff_image(context, input);
    // A page whose directory could not be read would copy whichever page the handle shows.
    if (!context->page_selected)
        return 0;

    const bool jpeg_page = context->compression == compression_jpeg ||
                           context->compression == compression_old_jpeg;
    const bool known_mode = mode == MergeToSingleImage || mode == SaveAsJpg || mode == KeepAsIs;
    if (!jpeg_page || !known_mode || !stream_can_represent_page(input, context))
        return plain_copy(input, output_path);

    std::vector<uint8_t> stream;
    if (!get_page_jpeg_stream(input, stream, context) || stream.empty())
        return plain_copy(input, output_path);

    if (mode == SaveAsJpg) {
        if (!has_icc(context) || context->photometric == photometric_ycbcr)
            return save_as_jpeg(stream, output_path, context);
        mode = KeepAsIs;
    }
    if (mode == KeepAsIs && !keep_as_is_rebuilds(input))
        return plain_copy(input, output_path);

    const int written = rewrap_as_single_strip(stream, output_path, context, input);
    if (written)
        return written;
    stream.clear();
    stream.shrink_to_fit();
    // The plain copy truncates whatever the failed attempt left under this name.
    return plain_copy(input, output_path);
}
