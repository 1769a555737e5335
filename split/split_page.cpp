#include "split/split_page.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "pages/jpeg_file_writer.h"
#include "pages/jpeg_rewrap.h"
#include "pages/jpeg_stream.h"
#include "pages/page_analysis.h"
#include "pages/page_tags.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"
#include "tiffio/buffered_input.h"
#include "tiffio/buffered_output.h"
#include "tiffio/page_copier.h"
#include "tiffio/pending_output.h"

namespace {

constexpr uint16_t compression_jpeg = 7;
constexpr uint16_t compression_old_jpeg = 6;
constexpr uint16_t photometric_black_is_zero = 1;
constexpr uint16_t photometric_ycbcr = 6;

// The input as a page began: the page is kept only when no read of the input came back short
// since then (the file shrank), so what a read did not deliver is never made up.
struct PageInput
{
    TIFF* tiff;
    uint64_t read_failures_before;
    bool read_whole() const { return buffered_input_read_failures(tiff) == read_failures_before; }
};

bool has_icc(const t2p_context* context)
{
    return context->icc_length != 0 && context->icc_data != nullptr;
}

// Copies the current page raw into a file of the input's byte order. Pages too large for
// the classic format go to a BigTIFF file instead of failing half way.
int plain_copy(const PageInput& page, const std::wstring& output_path,
               const SplitFileObserver& observer)
{
    TIFF* input = page.tiff;
    std::string mode = TIFFIsBigEndian(input) ? "wb" : "wl";
    if (needs_big_tiff(page_data_bytes(input)))
        mode += '8';
    if (observer)
        observer(output_path);
    TIFF* output = open_pending_output(output_path, mode.c_str());
    if (output == nullptr)
        return 0;
    const int copied = copy_page(input, output);
    if (!copied || !page.read_whole()) {
        discard_pending_output(output);
        return 0;
    }
    // The directory is written by the close; a write that failed makes the page a failure.
    return close_pending_output(output) ? copied : 0;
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
                 const t2p_context* context, const PageInput& page,
                 const SplitFileObserver& observer)
{
    const std::wstring jpeg_path = split_jpeg_path(output_path);
    if (observer)
        observer(jpeg_path);
    // A stream without a resolution of its own takes the page's, or readers assume 72 dpi.
    if (context->resolution_unit != RESUNIT_NONE)
        add_jfif_density(stream, context->xres, context->yres,
                         context->resolution_unit == RESUNIT_CENTIMETER);
    // The page's Orientation says how it is shown; a JPEG file says it in EXIF data.
    add_exif_orientation(stream, context->orientation);
    platform::PendingFile file;
    if (!platform::create_pending_file(platform::to_utf8(jpeg_path), file))
        return 0;
    const std::wstring temporary = platform::from_utf8(file.temporary_path);
    int written = 0;
    if (!has_icc(context)) {
        written = write_bytes_to_file(temporary, stream.data(), stream.size());
    } else {
        size_t size = stream.size();
        strip_app2_segments(stream.data(), &size);
        written = write_jpeg_with_icc(temporary, stream.data(), size, context->icc_data,
                                      context->icc_length);
    }
    if (!written || !page.read_whole()) {
        platform::discard_pending_file(file);
        return 0;
    }
    return platform::commit_pending_file(file) ? written : 0;
}

// Rewraps the stream as a single-strip page; 0 when the output could not be made.
int rewrap_as_single_strip(const std::vector<uint8_t>& stream, const std::wstring& output_path,
                           const t2p_context* context, const PageInput& page,
                           const SplitFileObserver& observer)
{
    if (observer)
        observer(output_path);
    TIFF* output = open_pending_output(output_path, "w");
    if (output == nullptr)
        return 0;
    const int written =
        jpeg_to_tiff_page(output, stream.data(), stream.size(), context->xres, context->yres,
                          context->icc_data, context->icc_length, page.tiff);
    if (!written || !page.read_whole()) {
        discard_pending_output(output);
        return 0;
    }
    return close_pending_output(output) ? written : 0;
}

} // namespace

std::wstring split_jpeg_path(const std::wstring& output_path)
{
    return platform::rename_extension(output_path, L".jpg");
}

namespace {

int write_split_page(const PageInput& page, const std::wstring& output_path, int page_index,
                     t2p_context* context, int mode, const SplitFileObserver& observer)
{
    TIFF* input = page.tiff;
    if (context == nullptr || page_index < 0)
        return 0;
    context->current_page = static_cast<uint32_t>(page_index);
    t2p_read_tiff_image(context, input);
    // A page whose directory could not be read would copy whichever page the handle shows.
    if (!context->page_selected)
        return 0;

    const bool jpeg_page =
        context->compression == compression_jpeg || context->compression == compression_old_jpeg;
    const bool known_mode = mode == MergeToSingleImage || mode == SaveAsJpg || mode == KeepAsIs;
    if (!jpeg_page || !known_mode || !stream_can_represent_page(input, context))
        return plain_copy(page, output_path, observer);

    std::vector<uint8_t> stream;
    if (!get_page_jpeg_stream(input, stream, context) || stream.empty())
        return plain_copy(page, output_path, observer);

    if (mode == SaveAsJpg) {
        if (!has_icc(context) || context->photometric == photometric_ycbcr)
            return save_as_jpeg(stream, output_path, context, page, observer);
        mode = KeepAsIs;
    }
    if (mode == KeepAsIs && !keep_as_is_rebuilds(input))
        return plain_copy(page, output_path, observer);

    const int written = rewrap_as_single_strip(stream, output_path, context, page, observer);
    if (written)
        return written;
    stream.clear();
    stream.shrink_to_fit();
    // The failed attempt left nothing: its temporary is gone.
    return plain_copy(page, output_path, observer);
}

} // namespace

int split_page(TIFF* input, const std::wstring& output_path, int page_index, t2p_context* context,
               int mode, const SplitFileObserver& observer)
{
    if (input == nullptr)
        return 0;
    const PageInput page{input, buffered_input_read_failures(input)};
    return write_split_page(page, output_path, page_index, context, mode, observer);
}

std::wstring split_page_file_name(int number, int digits)
{
    wchar_t name[32];
    if (digits > 0)
        std::swprintf(name, sizeof name / sizeof name[0], L"%0*d.tif", digits, number);
    else
        std::swprintf(name, sizeof name / sizeof name[0], L"%d.tif", number);
    return name;
}

bool split_would_replace_input(const std::wstring& input_path, const std::wstring& folder,
                               int page_count, int digits, int mode)
{
    struct stat input
    {
    };
    if (::stat(platform::to_utf8(input_path).c_str(), &input) != 0)
        return false;
    const std::wstring base = platform::add_trailing_separator(folder);
    auto names_input = [&](const std::wstring& path) {
        struct stat page
        {
        };
        return ::stat(platform::to_utf8(path).c_str(), &page) == 0 && page.st_dev == input.st_dev &&
               page.st_ino == input.st_ino;
    };
    // A page file replaces the input only where an entry of the folder is the input: by its
    // name (after links are followed), or, for a file with several names, by any page name.
    if (input.st_nlink > 1) {
        for (int number = 1; number <= page_count; ++number) {
            const std::wstring path = base + split_page_file_name(number, digits);
            if (names_input(path) || (mode == SaveAsJpg && names_input(split_jpeg_path(path))))
                return true;
        }
        return false;
    }
    char* resolved = ::realpath(platform::to_utf8(input_path).c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    const std::wstring real = platform::from_utf8(resolved);
    std::free(resolved);
    const auto slash = real.rfind(L'/');
    const std::wstring name = real.substr(slash + 1);
    size_t digits_end = 0;
    while (digits_end < name.size() && name[digits_end] >= L'0' && name[digits_end] <= L'9')
        ++digits_end;
    if (digits_end == 0 || digits_end > 10)
        return false;
    const long long number = std::stoll(name.substr(0, digits_end));
    if (number < 1 || number > page_count)
        return false;
    const std::wstring page = split_page_file_name(static_cast<int>(number), digits);
    const bool named_as_page = name == page || (mode == SaveAsJpg && name == split_jpeg_path(page));
    return named_as_page && names_input(base + name);
}
