#include "merge/merge_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <memory>
#include <utility>

#include "images/decode_status.h"
#include "images/gif_decoder.h"
#include "images/image_import.h"
#include "images/image_page_writer.h"
#include "images/jpeg_stream_check.h"
#include "images/source_kind.h"
#include "merge/error_log.h"
#include "merge/output_series.h"
#include "merge/pdf_merge_output.h"
#include "merge/size_estimate.h"
#include "pages/jpeg_rewrap.h"
#include "pages/jpeg_stream.h"
#include "pages/page_analysis.h"
#include "pages/page_tags.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tiffio/buffered_input.h"
#include "tiffio/buffered_output.h"
#include "tiffio/page_copier.h"
#include "tiffio/pending_output.h"
#include "tiffio/tiff_open.h"

namespace {

constexpr int log_create_failed = 0;
constexpr int log_read_failed = 3;
constexpr int log_add_failed = 4;
constexpr int log_unknown_kind = 5;
constexpr int log_corrupt = 7;
constexpr int log_empty = 17;
constexpr int decode_corrupt = 5;
// More numbered outputs than any series of sources gives.
constexpr int merge_max_parts = 1000000;

constexpr uint16_t compression_jpeg = 7;
constexpr uint16_t compression_old_jpeg = 6;
constexpr uint16_t photometric_black_is_zero = 1;
constexpr uint16_t photometric_ycbcr = 6;

// The pages of the source in hand that the user chose (ascending 1-based ranges); null:
// every page. Per thread, as books are merged side by side.
thread_local const std::vector<std::pair<int, int>>* t_chosen_pages = nullptr;

const std::vector<std::pair<int, int>>* chosen_pages_of(const MergeChosenPages* chosen,
                                                        size_t source)
{
    if (chosen == nullptr || source >= chosen->size() || (*chosen)[source].empty())
        return nullptr;
    return &(*chosen)[source];
}

bool page_chosen(int number)
{
    if (t_chosen_pages == nullptr)
        return true;
    for (const auto& [first, last] : *t_chosen_pages)
        if (number >= first && number <= last)
            return true;
    return false;
}

// The chosen frames of a GIF file, each as a page. 0 when a chosen frame could not be added.
int add_chosen_frames(TIFF* output, const std::vector<uint8_t>& data)
{
    const int last = t_chosen_pages->back().second;
    int number = 0;
    int result = 1;
    for_each_image_frame(data.data(), data.size(), [&](DecodedImage& image) {
        ++number;
        if (page_chosen(number) &&
            (!write_image_page(output, image) || !TIFFWriteDirectory(output))) {
            result = 0;
            return 0;
        }
        // Every frame is decoded all the same: stopping early reads as a damaged file.
        return 1;
    });
    return result && number >= last ? 1 : 0;
}

// True when the output's header points to no directory yet.
bool output_is_empty(TIFF* output)
{
    uint8_t header[16] = {};
    const size_t needed = TIFFIsBigTIFF(output) ? 16 : 8;
    const thandle_t handle = TIFFClientdata(output);
    const TIFFSeekProc seek = TIFFGetSeekProc(output);
    const toff_t position = seek(handle, 0, SEEK_CUR);
    seek(handle, 0, SEEK_SET);
    const tmsize_t got = TIFFGetReadProc(output)(handle, header, static_cast<tmsize_t>(needed));
    seek(handle, position, SEEK_SET);
    if (got != static_cast<tmsize_t>(needed))
        return false;
    const size_t first = TIFFIsBigTIFF(output) ? 8 : 4;
    for (size_t i = first; i < needed; ++i)
        if (header[i] != 0)
            return false;
    return true;
}

int copy_and_write_page(TIFF* input, TIFF* output)
{
    if (!page_data_inside_file(input))
        return 0;
    // A read that came back short (the file shrank) fails the page like a refused copy.
    const uint64_t read_failures = buffered_input_read_failures(input);
    if (copy_page(input, output) && buffered_input_read_failures(input) == read_failures)
        return TIFFWriteDirectory(output);
    // libtiff cannot drop a directory it has begun: write it, then take it out of the chain
    // (the first one too: a half page heading the output makes it unreadable elsewhere).
    if (TIFFWriteDirectory(output))
        TIFFUnlinkDirectory(output, TIFFNumberOfDirectories(output));
    return 0;
}

// A JPEG page is rebuilt from its stream only when the stream is the whole page and a JPEG
// reader shows its colours as the page does: no tiles, BlackIsZero gray or YCbCr, and no
// vertical chroma subsampling across several strips (that would change the decoded pixels).
bool page_is_rebuilt(TIFF* input, const t2p_context* context)
{
    if (context->compression != compression_jpeg && context->compression != compression_old_jpeg)
        return false;
    if (TIFFIsTiled(input))
        return false;
    if (context->photometric == photometric_black_is_zero)
        return true;
    if (context->photometric != photometric_ycbcr)
        return false;
    // Strips that are streams of their own upsample their chroma inside each strip; as one
    // stream the rows at the former seams would read chroma across them and change.
    uint16_t horizontal = 1;
    uint16_t vertical = 1;
    if (context->compression == compression_jpeg && TIFFNumberOfStrips(input) > 1 &&
        TIFFGetFieldDefaulted(input, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical) &&
        vertical > 1)
        return false;
    return true;
}

// Adds every page of a TIFF source; the handle takes the source over.
int add_tiff_source(TIFF* output, InputSource* source, const std::wstring& path, bool verify_jpeg)
{
    int page_count = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_source(source, path, &page_count, &context);
    if (input == nullptr) {
        error_log_add(path, log_read_failed);
        return 0;
    }
    if (page_count <= 0) {
        error_log_add(path, context->chain_broken ? log_corrupt : log_empty);
        t2p_close_input(input, context);
        return 0;
    }
    int added = 1;
    for (int page = 0; page < page_count; ++page) {
        if (!page_chosen(page + 1))
            continue;
        context->current_page = static_cast<uint32_t>(page);
        t2p_read_tiff_image(context, input);
        if (!merge_add_tiff_page(input, output, context, verify_jpeg)) {
            // A read that came back short (the file shrank) is a read failure, not the page's.
            if (buffered_input_read_failures(input) != 0)
                error_log_add(path, log_read_failed);
            added = 0;
            break;
        }
    }
    // The pages before a break in the directory chain are in; the file is logged as damaged.
    if (added && context->chain_broken)
        decode_status_set(decode_corrupt);
    t2p_close_input(input, context);
    return added;
}

// Adds a JPEG file's data as one page; a stream without its end marker is added all the
// same and reported as damaged, as a damaged decoded image is. With `verify_jpeg` its
// entropy-coded data are decoded too, so that damage inside the scan is reported as well.
int add_jpeg_data(TIFF* output, const std::vector<uint8_t>& data, bool verify_jpeg)
{
    if (data.empty() || !jpeg_file_to_tiff_page(output, data.data(), data.size()))
        return 0;
    if (!jpeg_stream_has_end(data.data(), data.size()) ||
        (verify_jpeg && !jpeg_entropy_intact(data.data(), data.size())))
        decode_status_set(decode_corrupt);
    return 1;
}

// The bytes an output may grow to from these sources, each told from what it holds; the
// estimates are kept for the run's later checks.
uint64_t estimated_output_bytes(const std::wstring& folder, const std::vector<std::wstring>& names,
                                size_t first, size_t end, std::vector<uint64_t>& estimates)
{
    estimates.resize(names.size(), 0);
    uint64_t total = 0;
    for (size_t i = first; i < end && i < names.size(); ++i) {
        estimates[i] = estimated_source_bytes(folder + names[i]);
        total = estimates[i] > UINT64_MAX - total ? UINT64_MAX : total + estimates[i];
    }
    return total;
}

} // namespace

TIFF* open_merge_output(const std::wstring& path, bool big_tiff)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return open_pending_output(path, big_tiff ? "w8" : "w");
}

int close_merge_output(TIFF* output)
{
    return close_pending_output(output) ? 1 : 0;
}

void discard_merge_output(TIFF* output)
{
    discard_pending_output(output);
}

int merge_add_tiff_page(TIFF* input, TIFF* output, t2p_context* context, bool verify_jpeg)
{
    // A page whose directory could not be read would copy whichever page the handle shows.
    if (input == nullptr || output == nullptr || context == nullptr || !context->page_selected)
        return 0;
    // A read that comes back short fails the page: what it did not deliver is never made up.
    const uint64_t read_failures = buffered_input_read_failures(input);
    if (page_is_rebuilt(input, context)) {
        std::vector<uint8_t> stream;
        // A rewrapped page keeps the page's own ICC profile when its stream brings none.
        if (get_page_jpeg_stream(input, stream, context) && !stream.empty() &&
            buffered_input_read_failures(input) == read_failures &&
            jpeg_to_tiff_page(output, stream.data(), stream.size(), context->xres, context->yres,
                              context->icc_data, context->icc_length, input)) {
            // The stream is at hand: checking it costs no further read.
            if (verify_jpeg && !jpeg_entropy_intact(stream.data(), stream.size()))
                decode_status_set(decode_corrupt);
            return 1;
        }
        if (buffered_input_read_failures(input) != read_failures)
            return 0;
    }
    return copy_and_write_page(input, output);
}

int merge_add_jpeg_file(TIFF* output, const std::wstring& path)
{
    std::vector<uint8_t> data;
    InputSource* source = open_input_source(path);
    const bool read = source != nullptr && read_input_source(source, data);
    close_input_source(source);
    return read ? add_jpeg_data(output, data, false) : 0;
}

int merge_add_file(TIFF* output, const std::wstring& path, bool verify_jpeg)
{
    // One descriptor for everything: the kind check, the first bytes and the reading.
    InputSourceStatus status = InputSourceStatus::CannotOpen;
    InputSource* source = open_input_source(path, &status);
    if (source == nullptr) {
        if (status == InputSourceStatus::NotRegular)
            error_log_add(path, log_unknown_kind);
        else if (status == InputSourceStatus::ReadFailed)
            error_log_add(path, log_read_failed);
        return 0;
    }
    size_t head_length = 0;
    const uint8_t* head = input_source_head(source, &head_length);
    if (head_length < 4) {
        close_input_source(source);
        return 0;
    }
    const SourceKind kind = source_kind(head, head_length);
    if (kind == SourceKind::Tiff)
        return add_tiff_source(output, source, path, verify_jpeg);
    if (kind == SourceKind::Unknown) {
        close_input_source(source);
        error_log_add(path, log_unknown_kind);
        return 0;
    }
    // An image whose header claims more than its file can hold is refused before it is read.
    if (kind != SourceKind::Jpeg &&
        !image_claims_allowed(head, head_length, input_source_size(source))) {
        close_input_source(source);
        return 0;
    }
    std::vector<uint8_t> data;
    const bool read = read_input_source(source, data);
    close_input_source(source);
    if (!read) {
        error_log_add(path, log_read_failed);
        return 0;
    }
    if (kind == SourceKind::Jpeg)
        return add_jpeg_data(output, data, verify_jpeg);
    if (kind == SourceKind::Gif && t_chosen_pages != nullptr)
        return add_chosen_frames(output, data);
    return import_image_data(output, data.data(), data.size());
}

bool merge_page_chosen(int number)
{
    return page_chosen(number);
}

int merge_source_page_count(const std::wstring& path)
{
    InputSource* source = open_input_source(path);
    if (source == nullptr)
        return 0;
    size_t head_length = 0;
    const uint8_t* head = input_source_head(source, &head_length);
    const SourceKind kind = head_length < 4 ? SourceKind::Unknown : source_kind(head, head_length);
    if (kind == SourceKind::Tiff) {
        int page_count = 0;
        t2p_context* context = nullptr;
        TIFF* input = t2p_open_source(source, path, &page_count, &context);
        if (input == nullptr)
            return 0;
        t2p_close_input(input, context);
        return std::max(page_count, 0);
    }
    int pages = kind == SourceKind::Unknown ? 0 : 1;
    if (kind == SourceKind::Gif) {
        std::vector<uint8_t> data;
        pages = image_claims_allowed(head, head_length, input_source_size(source)) &&
                        read_input_source(source, data)
                    ? GifDecoder(data.data(), data.size()).frame_count()
                    : 0;
    }
    close_input_source(source);
    return pages;
}

bool merge_outputs_numbered(size_t count, int limit, int n)
{
    return limit != 0 && n > 0 && count > static_cast<size_t>(n);
}

bool merge_output_is_pdf(const std::wstring& output_path)
{
    const std::wstring::size_type dot = platform::find_extension(output_path);
    return dot < output_path.size() &&
           platform::equal_without_case(std::wstring_view(output_path).substr(dot), L".pdf");
}

std::wstring merge_output_name(const std::wstring& output_path, int number)
{
    wchar_t tail[32];
    std::swprintf(tail, sizeof tail / sizeof tail[0], L"_%02d", number);
    // A PDF series keeps the extension as the user wrote it.
    const std::wstring extension = merge_output_is_pdf(output_path)
                                       ? output_path.substr(platform::find_extension(output_path))
                                       : std::wstring(L".tif");
    return platform::remove_extension(output_path) + tail + extension;
}

std::wstring merge_first_output_name(const std::wstring& output_path, size_t count, int limit,
                                     int n)
{
    return merge_outputs_numbered(count, limit, n) ? merge_output_name(output_path, 1)
                                                   : output_path;
}

namespace {

// A TIFF output of a merge: pages go to a temporary that takes the output's name when the
// series is committed.
class TiffMergeOutput final : public MergeOutput
{
  public:
    TiffMergeOutput(TIFF* tiff, std::wstring path, bool big_tiff, bool verify_jpeg)
        : m_tiff(tiff), m_path(std::move(path)), m_big_tiff(big_tiff), m_verify_jpeg(verify_jpeg)
    {
    }
    ~TiffMergeOutput() override { discard(); }
    TiffMergeOutput(const TiffMergeOutput&) = delete;
    TiffMergeOutput& operator=(const TiffMergeOutput&) = delete;

    int add_file(const std::wstring& path) override
    {
        if (m_tiff == nullptr)
            return 0;
        const int added = merge_add_file(m_tiff, path, m_verify_jpeg);
        // A first page that failed was taken out of the chain again, but libtiff would link
        // the next page behind it: the output starts again as a new temporary.
        if (!added && output_is_empty(m_tiff) && pending_output_error(m_tiff) == 0 &&
            TIFFGetSizeProc(m_tiff)(TIFFClientdata(m_tiff)) > header_size())
            start_again();
        return added;
    }
    int write_error() const override
    {
        return m_tiff != nullptr ? pending_output_error(m_tiff) : m_open_error;
    }
    bool holds_no_page() const override { return m_tiff == nullptr || output_is_empty(m_tiff); }
    int finish(platform::PendingFile& file) override
    {
        int error = 0;
        const bool finished = finish_pending_output(m_tiff, file, &error);
        m_tiff = nullptr;
        if (!finished)
            return error != 0 ? error : EIO;
        return 0;
    }
    void discard() override
    {
        if (m_tiff != nullptr)
            discard_pending_output(m_tiff);
        m_tiff = nullptr;
    }
    bool outgrows(uint64_t more_bytes) const override
    {
        if (m_tiff == nullptr || TIFFIsBigTIFF(m_tiff))
            return false;
        const uint64_t size = TIFFGetSizeProc(m_tiff)(TIFFClientdata(m_tiff));
        return output_needs_big_tiff(more_bytes > UINT64_MAX - size ? UINT64_MAX
                                                                    : size + more_bytes);
    }

  private:
    uint64_t header_size() const { return TIFFIsBigTIFF(m_tiff) ? 16 : 8; }
    void start_again()
    {
        discard_pending_output(m_tiff);
        m_tiff = open_merge_output(m_path, m_big_tiff);
        if (m_tiff == nullptr)
            m_open_error = errno != 0 ? errno : EIO;
    }

    TIFF* m_tiff;
    std::wstring m_path;
    bool m_big_tiff;
    bool m_verify_jpeg;
    int m_open_error = 0;
};

std::unique_ptr<MergeOutput> open_tiff_merge_output(const std::wstring& path,
                                                    uint64_t estimated_bytes, bool verify_jpeg)
{
    const bool big_tiff = output_needs_big_tiff(estimated_bytes);
    TIFF* tiff = open_merge_output(path, big_tiff);
    if (tiff == nullptr)
        return nullptr;
    return std::make_unique<TiffMergeOutput>(tiff, path, big_tiff, verify_jpeg);
}

// Ends a run whose output could not be written: every temporary of the run goes, the
// output is logged, the sources are not blamed.
int output_failed(MergeOutcome& outcome, const std::wstring& name, int error,
                  MergeOutputSeries& series)
{
    series.discard_all();
    outcome.outputs_without_pages = series.without_pages();
    outcome.failed_output = name;
    outcome.output_error = error;
    error_log_add(name, log_create_failed);
    return 0;
}

// The numbered files from `first` on that follow one another without a gap.
std::vector<std::wstring> older_parts_beside(const std::wstring& output_path, int first)
{
    std::vector<std::wstring> parts;
    for (int number = first; number < first + merge_max_parts; ++number) {
        std::wstring name = merge_output_name(output_path, number);
        struct stat info
        {
        };
        if (::lstat(platform::to_utf8(name).c_str(), &info) != 0)
            break;
        parts.push_back(std::move(name));
    }
    return parts;
}

} // namespace

int merge_run(const std::wstring& folder, std::vector<std::wstring> names,
              const std::wstring& output_path, int limit, int n, const MergeProgress& progress,
              MergeOutcome* result, const std::atomic<bool>* stop, bool verify_jpeg,
              const MergeChosenPages* chosen_pages)
{
    MergeOutcome local;
    MergeOutcome& outcome = result != nullptr ? *result : local;
    outcome = {};
    const std::wstring base = platform::add_trailing_separator(folder);
    // The front ends check this first; a run must never replace one of its own sources.
    if (!merge_check_outputs(folder, names, output_path, limit, n).empty()) {
        outcome.refused = true;
        return 0;
    }
    const size_t count = names.size();
    const bool numbered = merge_outputs_numbered(count, limit, n);
    const size_t group = numbered ? static_cast<size_t>(n) : std::max<size_t>(count, 1);

    // Numbered outputs replace the earlier series together at the end, or not at all.
    // The output's kind comes from its name; a PDF book takes JPEG streams as they are.
    MergeOutputSeries series(
        merge_output_is_pdf(output_path)
            ? MergeOutputOpener(open_pdf_merge_output)
            : MergeOutputOpener([verify_jpeg](const std::wstring& path, uint64_t estimated_bytes) {
                  return open_tiff_merge_output(path, estimated_bytes, verify_jpeg);
              }));
    int number = 1;
    std::wstring output_name = merge_first_output_name(output_path, count, limit, n);
    std::vector<uint64_t> estimates;
    if (!series.open_next(output_name, estimated_output_bytes(base, names, 0, group, estimates)))
        return output_failed(outcome, output_path, errno, series);
    // The sources whose pages are in the open output: a classic file that would pass what it
    // can address starts again from them as BigTIFF. Their failures are logged already.
    std::vector<size_t> in_output;
    const auto restart_as_big_tiff = [&]() -> int {
        if (!series.open_next(output_name, UINT64_MAX))
            return errno != 0 ? errno : EIO;
        std::vector<size_t> kept;
        for (const size_t j : in_output) {
            t_chosen_pages = chosen_pages_of(chosen_pages, j);
            const int added = series.current().add_file(base + names[j]);
            t_chosen_pages = nullptr;
            if (const int error = series.current().write_error())
                return error;
            if (added) {
                kept.push_back(j);
            } else {
                error_log_add(base + names[j], log_add_failed);
                ++outcome.failed_sources;
            }
        }
        in_output = std::move(kept);
        return 0;
    };

    for (size_t i = 0; i < count; ++i) {
        if (stop != nullptr && stop->load()) {
            series.discard_all();
            outcome.outputs_without_pages = series.without_pages();
            outcome.stopped = true;
            return 0;
        }
        const std::wstring source = base + names[i];
        if (progress)
            progress(source, i, count);
        if (!in_output.empty() && series.current().outgrows(estimates[i])) {
            if (const int error = restart_as_big_tiff())
                return output_failed(outcome, output_name, error, series);
        }
        decode_status_reset();
        t_chosen_pages = chosen_pages_of(chosen_pages, i);
        int added = series.current().add_file(source);
        t_chosen_pages = nullptr;
        if (const int error = series.current().write_error())
            return output_failed(outcome, output_name, error, series);
        // A page refused at the classic format's limit is the output's fault, not the source's.
        if (series.current().outgrows(added ? 0 : estimates[i])) {
            if (const int error = restart_as_big_tiff())
                return output_failed(outcome, output_name, error, series);
            decode_status_reset();
            added = series.current().add_file(source);
            if (const int error = series.current().write_error())
                return output_failed(outcome, output_name, error, series);
        }
        if (added)
            in_output.push_back(i);
        if (!added) {
            error_log_add(source, log_add_failed);
            ++outcome.failed_sources;
        } else if (decode_status_get() == decode_corrupt) {
            error_log_add(source, log_corrupt);
            ++outcome.failed_sources;
        }

        if (numbered && (i + 1) % group == 0 && i + 1 < count) {
            if (const int error = series.finish_current())
                return output_failed(outcome, output_name, error, series);
            output_name = merge_output_name(output_path, ++number);
            in_output.clear();
            if (!series.open_next(output_name, estimated_output_bytes(base, names, i + 1,
                                                                      i + 1 + group, estimates)))
                return output_failed(outcome, output_name, errno, series);
        }
    }
    if (const int error = series.finish_current())
        return output_failed(outcome, output_name, error, series);
    outcome.outputs_without_pages = series.without_pages();
    if (!series.commit())
        return output_failed(outcome, output_name, errno, series);
    outcome.outputs_written = series.committed_count();
    outcome.older_parts = older_parts_beside(output_path, numbered ? number + 1 : 1);
    return 1;
}
