#include "merge/merge_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include <random>
#include <utility>

#include "merge/error_log.h"
#include "images/image_import.h"
#include "images/decode_status.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tiffio/buffered_output.h"
#include "pages/jpeg_reencode.h"
#include "pages/jpeg_stream.h"
#include "pages/page_analysis.h"
#include "pages/page_tags.h"
#include "tiffio/buffered_input.h"
#include "tiffio/page_copier.h"

namespace {

constexpr int log_create_failed = 0;
constexpr int log_read_failed = 3;
constexpr int log_add_failed = 4;
constexpr int log_unknown_kind = 5;
constexpr int log_corrupt = 7;
constexpr int log_empty = 17;
constexpr int decode_corrupt = 5;

constexpr uint16_t compression_jpeg = 7;
constexpr uint16_t compression_old_jpeg = 6;
constexpr uint16_t photometric_black_is_zero = 1;
constexpr uint16_t photometric_ycbcr = 6;

// An output under construction: the temporary file it goes to and the name it will take.
struct PendingOutput {
    TIFF* tiff = nullptr;
    std::string temporary_path;
    std::string final_path;
};

std::mutex g_pending_mutex;
std::vector<PendingOutput> g_pending;
std::atomic<MergeTemporaryObserver> g_observer{nullptr};

void notify_temporary(const char* path)
{
    if (MergeTemporaryObserver observer = g_observer.load())
        observer(path);
}

bool take_pending(TIFF* output, PendingOutput& pending)
{
    std::lock_guard lock(g_pending_mutex);
    const auto found = std::find_if(g_pending.begin(), g_pending.end(),
                                    [output](const PendingOutput& p) { return p.tiff == output; });
    if (found == g_pending.end())
        return false;
    pending = std::move(*found);
    g_pending.erase(found);
    return true;
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates an empty file of a fresh name in `folder`, so that no other file is ever truncated.
std::string create_temporary_file(const std::string& folder)
{
    static std::atomic<unsigned> sequence{0};
    std::random_device random;
    const std::string prefix = (folder == "/" ? "" : folder) + "/.plicora-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "%ld-%u-%08x.tmp", static_cast<long>(::getpid()),
                      sequence.fetch_add(1), static_cast<unsigned>(random()));
        std::string path = prefix + tail;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            notify_temporary(path.c_str());
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

// True when every strip or tile of the current page lies inside the file: a page whose data
// is cut off fails before anything of it reaches the output.
bool page_data_inside_file(TIFF* input)
{
    const TIFFSizeProc size_of = TIFFGetSizeProc(input);
    if (size_of == nullptr)
        return false;
    const uint64_t file_size = size_of(TIFFClientdata(input));
    const uint32_t count = TIFFIsTiled(input) ? TIFFNumberOfTiles(input) : TIFFNumberOfStrips(input);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t bytes = TIFFGetStrileByteCount(input, i);
        if (bytes == 0)
            continue;
        const uint64_t offset = TIFFGetStrileOffset(input, i);
        if (offset == 0 || offset > file_size || bytes > file_size - offset)
            return false;
    }
    return true;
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
    // libtiff cannot drop a directory it has begun: write it, then take it out of the chain.
    // (It cannot unlink the first one; that page stays, and the file is logged all the same.)
    const bool first_page = output_is_empty(output);
    if (TIFFWriteDirectory(output) && !first_page)
        TIFFUnlinkDirectory(output, TIFFNumberOfDirectories(output));
    return 0;
}

// A JPEG page is rebuilt from its stream only when the stream is the whole page and a JPEG
// reader shows its colours as the page does: no tiles, BlackIsZero gray or YCbCr.
bool page_is_rebuilt(TIFF* input, const t2p_context* context)
{
    if (context->compression != compression_jpeg && context->compression != compression_old_jpeg)
        return false;
    if (TIFFIsTiled(input))
        return false;
    return context->photometric == photometric_black_is_zero ||
           context->photometric == photometric_ycbcr;
}

// Adds every page of a TIFF source; the handle takes the source over.
int add_tiff_source(TIFF* output, InputSource* source, const std::wstring& path)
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
    const int last_page = std::min(page_count, UINT16_MAX + 1);
    for (int page = 0; page < last_page; ++page) {
        context->current_page = static_cast<uint16_t>(page);
        t2p_read_tiff_image(context, input);
        if (!merge_add_tiff_page(input, output, context)) {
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
// same and reported as damaged, as a damaged decoded image is.
int add_jpeg_data(TIFF* output, const std::vector<uint8_t>& data)
{
    if (data.empty() || !jpeg_file_to_tiff_page(output, data.data(), data.size()))
        return 0;
    if (!jpeg_stream_has_end(data.data(), data.size()))
        decode_status_set(decode_corrupt);
    return 1;
}

enum class SourceKind { Unknown, Tiff, Jpeg, Image };

SourceKind kind_of(const uint8_t head[4])
{
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        return SourceKind::Tiff;
    if (head[0] == 0xFF && head[1] == 0xD8)
        return SourceKind::Jpeg;
    if (head[0] == 'B' && head[1] == 'M')
        return SourceKind::Image;
    if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F')
        return SourceKind::Image;
    if (head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
        return SourceKind::Image;
    return SourceKind::Unknown;
}

// The bytes an output may grow to from these sources. PNG and GIF pages are decoded and
// written again, LZW-compressed, and may come out larger than their files.
uint64_t estimated_output_bytes(const std::wstring& folder, const std::vector<std::wstring>& names,
                                size_t first, size_t end)
{
    uint64_t total = 0;
    for (size_t i = first; i < end && i < names.size(); ++i) {
        struct stat info {};
        if (::stat(platform::to_utf8(folder + names[i]).c_str(), &info) != 0 || info.st_size <= 0)
            continue;
        std::wstring extension = names[i].substr(platform::find_extension(names[i]));
        for (auto& c : extension)
            c = static_cast<wchar_t>(std::towlower(c));
        const uint64_t weight = extension == L".png" || extension == L".gif" ? 4 : 1;
        total += static_cast<uint64_t>(info.st_size) * weight;
    }
    return total;
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

bool identify(const std::wstring& path, FileIdentity& identity)
{
    struct stat info {};
    if (::stat(platform::to_utf8(path).c_str(), &info) != 0)
        return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

}  // namespace

void set_merge_temporary_observer(MergeTemporaryObserver observer)
{
    g_observer.store(observer);
}

TIFF* open_merge_output(const std::wstring& path, bool big_tiff)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    PendingOutput pending;
    pending.final_path = platform::to_utf8(path);
    if (path.empty() || pending.final_path.back() == '/')
        return nullptr;
    pending.temporary_path = create_temporary_file(folder_of(pending.final_path));
    if (pending.temporary_path.empty())
        return nullptr;
    pending.tiff =
        open_buffered_output(platform::from_utf8(pending.temporary_path), big_tiff ? "w8" : "w");
    if (pending.tiff == nullptr) {
        ::unlink(pending.temporary_path.c_str());
        notify_temporary(nullptr);
        return nullptr;
    }
    TIFF* output = pending.tiff;
    std::lock_guard lock(g_pending_mutex);
    g_pending.push_back(std::move(pending));
    return output;
}

int close_merge_output(TIFF* output)
{
    PendingOutput pending;
    if (output == nullptr || !take_pending(output, pending))
        return 0;
    const bool flushed = TIFFFlush(output) && flush_buffered_output(output);
    TIFFClose(output);
    if (flushed && ::rename(pending.temporary_path.c_str(), pending.final_path.c_str()) == 0) {
        notify_temporary(nullptr);
        return 1;
    }
    ::unlink(pending.temporary_path.c_str());
    notify_temporary(nullptr);
    return 0;
}

void discard_merge_output(TIFF* output)
{
    PendingOutput pending;
    if (output == nullptr || !take_pending(output, pending))
        return;
    TIFFClose(output);
    ::unlink(pending.temporary_path.c_str());
    notify_temporary(nullptr);
}

int merge_add_tiff_page(TIFF* input, TIFF* output, t2p_context* context)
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
                              context->icc_data, context->icc_length, input))
            return 1;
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
    return read ? add_jpeg_data(output, data) : 0;
}

int merge_add_file(TIFF* output, const std::wstring& path)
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
    const SourceKind kind = kind_of(head);
    if (kind == SourceKind::Tiff)
        return add_tiff_source(output, source, path);
    if (kind == SourceKind::Unknown) {
        close_input_source(source);
        error_log_add(path, log_unknown_kind);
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
        return add_jpeg_data(output, data);
    return import_image_data(output, data.data(), data.size());
}

bool merge_outputs_numbered(size_t count, int limit, int n)
{
    return limit != 0 && n > 0 && count > static_cast<size_t>(n);
}

std::wstring merge_output_name(const std::wstring& output_path, int number)
{
    wchar_t tail[32];
    std::swprintf(tail, sizeof tail / sizeof tail[0], L"_%02d.tif", number);
    return platform::remove_extension(output_path) + tail;
}

std::wstring merge_first_output_name(const std::wstring& output_path, size_t count, int limit,
                                     int n)
{
    return merge_outputs_numbered(count, limit, n) ? merge_output_name(output_path, 1)
                                                   : output_path;
}

std::vector<std::wstring> merge_exclude_outputs(const std::wstring& folder,
                                                std::vector<std::wstring> names,
                                                const std::wstring& output_path, int limit,
                                                int n)
{
    // Every name the run could write: the name as entered and, with a limit, its series.
    std::vector<FileIdentity> outputs;
    FileIdentity identity{};
    if (identify(output_path, identity))
        outputs.push_back(identity);
    if (limit != 0 && n > 0) {
        const size_t series = (names.size() + static_cast<size_t>(n) - 1) / static_cast<size_t>(n);
        for (size_t k = 1; k <= series && k <= INT32_MAX; ++k)
            if (identify(merge_output_name(output_path, static_cast<int>(k)), identity))
                outputs.push_back(identity);
    }
    if (outputs.empty())
        return names;
    const std::wstring base = platform::add_trailing_separator(folder);
    std::erase_if(names, [&](const std::wstring& name) {
        FileIdentity source{};
        return identify(base + name, source) &&
               std::find(outputs.begin(), outputs.end(), source) != outputs.end();
    });
    return names;
}

int merge_run(const std::wstring& folder, std::vector<std::wstring> names,
              const std::wstring& output_path, int limit, int n, const MergeProgress& progress,
              size_t* failed_sources, const std::atomic<bool>* stop)
{
    size_t failed = 0;
    if (failed_sources != nullptr)
        *failed_sources = 0;
    const std::wstring base = platform::add_trailing_separator(folder);
    names = merge_exclude_outputs(base, std::move(names), output_path, limit, n);
    const size_t count = names.size();
    const bool numbered = merge_outputs_numbered(count, limit, n);
    const size_t group = numbered ? static_cast<size_t>(n) : std::max<size_t>(count, 1);

    int written = 1;
    int number = 1;
    std::wstring output_name = merge_first_output_name(output_path, count, limit, n);
    TIFF* output = open_merge_output(
        output_name, needs_big_tiff(estimated_output_bytes(base, names, 0, group)));
    if (output == nullptr) {
        error_log_add(output_path, log_create_failed);
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        if (stop != nullptr && stop->load()) {
            discard_merge_output(output);
            return 0;
        }
        const std::wstring source = base + names[i];
        if (progress)
            progress(source, i, count);
        decode_status_reset();
        if (!merge_add_file(output, source)) {
            error_log_add(source, log_add_failed);
            ++failed;
        } else if (decode_status_get() == decode_corrupt) {
            error_log_add(source, log_corrupt);
            ++failed;
        }
        if (failed_sources != nullptr)
            *failed_sources = failed;

        if (numbered && (i + 1) % group == 0 && i + 1 < count) {
            if (!close_merge_output(output)) {
                error_log_add(output_name, log_create_failed);
                written = 0;
            }
            output_name = merge_output_name(output_path, ++number);
            output = open_merge_output(
                output_name, needs_big_tiff(estimated_output_bytes(base, names, i + 1, i + 1 + group)));
            if (output == nullptr) {
                error_log_add(output_name, log_create_failed);
                return 0;
            }
        }
    }
    if (!close_merge_output(output)) {
        error_log_add(output_name, log_create_failed);
        written = 0;
    }
    return written;
}
