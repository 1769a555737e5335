#include "tiffio/buffered_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/text.h"

constexpr size_t window_capacity = size_t{64} << 10;

struct InputSource
{
    int fd = -1;
    uint64_t size = 0; // as fstat gave it at open: nothing past it is ever read
    uint64_t position = 0;
    uint64_t window_start = 0;
    size_t window_length = 0;
    uint64_t read_failures = 0;
    std::unique_ptr<uint8_t[]> window;
    std::string name; // for libtiff's messages

    ~InputSource()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// Reads up to `length` bytes at `offset`, retrying short and interrupted reads.
size_t read_at(int fd, uint8_t* buffer, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Reads exactly `length` bytes the file held at open; a short read is counted and the bytes
// it did not deliver are reported missing, never left to stale buffer contents.
size_t read_counted(InputSource* file, uint8_t* buffer, size_t length, uint64_t offset)
{
    const size_t got = read_at(file->fd, buffer, length, offset);
    if (got != length)
        ++file->read_failures;
    return got;
}

// Fills the window from `offset` with what the file still holds there (at most what it held
// at open); the caller counts a failure when its own bytes are not among them.
void fill_window(InputSource* file, uint64_t offset)
{
    const size_t wanted = static_cast<size_t>(
        std::min<uint64_t>(window_capacity, file->size > offset ? file->size - offset : 0));
    file->window_start = offset;
    file->window_length = read_at(file->fd, file->window.get(), wanted, offset);
}

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<InputSource*>(handle);
    if (size <= 0 || file->position >= file->size)
        return 0;
    const size_t wanted = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(size), file->size - file->position));
    auto* target = static_cast<uint8_t*>(buffer);
    const bool inside_window = file->position >= file->window_start &&
                               file->position - file->window_start + wanted <= file->window_length;
    if (!inside_window) {
        // Large reads (strips) go straight into the caller's buffer.
        if (wanted >= window_capacity / 2) {
            const size_t got = read_counted(file, target, wanted, file->position);
            file->position += got;
            return static_cast<tmsize_t>(got);
        }
        fill_window(file, file->position);
    }
    const size_t offset = static_cast<size_t>(file->position - file->window_start);
    const size_t available = file->window_length > offset ? file->window_length - offset : 0;
    const size_t copied = std::min(wanted, available);
    if (copied != wanted)
        ++file->read_failures;
    std::memcpy(target, file->window.get() + offset, copied);
    file->position += copied;
    return static_cast<tmsize_t>(copied);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<InputSource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // libtiff passes offsets as unsigned; a relative move backwards wraps around.
    file->position = base + offset;
    return file->position;
}

int close_proc(thandle_t handle)
{
    delete static_cast<InputSource*>(handle);
    return 0;
}

toff_t size_proc(thandle_t handle)
{
    return static_cast<InputSource*>(handle)->size;
}

int map_proc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

void set_status(InputSourceStatus* status, InputSourceStatus value)
{
    if (status != nullptr)
        *status = value;
}

} // namespace

InputSource* open_input_source(const std::wstring& path, InputSourceStatus* status)
{
    set_status(status, InputSourceStatus::CannotOpen);
    // Without O_NONBLOCK opening a pipe would wait for a writer; a regular file ignores it.
    const int fd =
        ::open(platform::to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all.
        if (errno == ENXIO)
            set_status(status, InputSourceStatus::NotRegular);
        return nullptr;
    }
    std::unique_ptr<InputSource> file(new (std::nothrow) InputSource);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->name = platform::to_utf8(path);
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return nullptr;
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        set_status(status, InputSourceStatus::NotRegular);
        return nullptr;
    }
    file->window.reset(new (std::nothrow) uint8_t[window_capacity]);
    if (!file->window)
        return nullptr;
    file->size = static_cast<uint64_t>(info.st_size);
    fill_window(file.get(), 0);
    if (file->window_length != std::min<uint64_t>(window_capacity, file->size)) {
        set_status(status, InputSourceStatus::ReadFailed);
        return nullptr;
    }
    set_status(status, InputSourceStatus::Opened);
    return file.release();
}

void close_input_source(InputSource* source)
{
    delete source;
}

const uint8_t* input_source_head(const InputSource* source, size_t* length)
{
    if (length != nullptr)
        *length = source != nullptr && source->window_start == 0 ? source->window_length : 0;
    return source != nullptr ? source->window.get() : nullptr;
}

uint64_t input_source_size(const InputSource* source)
{
    return source != nullptr ? source->size : 0;
}

bool read_input_source(InputSource* source, std::vector<uint8_t>& data)
{
    data.clear();
    if (source == nullptr || source->size > SIZE_MAX / 2)
        return false;
    try {
        data.resize(static_cast<size_t>(source->size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    if (source->window_start == 0) {
        done = std::min(source->window_length, data.size());
        if (done != 0)
            std::memcpy(data.data(), source->window.get(), done);
    }
    if (read_counted(source, data.data() + done, data.size() - done, done) != data.size() - done) {
        // The file shrank or the read failed: nothing half-read is handed out.
        data.clear();
        data.shrink_to_fit();
        return false;
    }
    return true;
}

TIFF* open_input_source_tiff(InputSource* source, const char* mode)
{
    if (source == nullptr)
        return nullptr;
    if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) {
        TIFFErrorExt(nullptr, "open_buffered_input", "\"%s\": Bad mode", mode ? mode : "");
        close_input_source(source);
        return nullptr;
    }
    TIFF* tiff = TIFFClientOpen(source->name.c_str(), mode, source, read_proc, write_proc,
                                seek_proc, close_proc, size_proc, map_proc, unmap_proc);
    // libtiff does not call the close procedure for a file it refuses.
    if (tiff == nullptr)
        close_input_source(source);
    return tiff;
}

TIFF* open_buffered_input(const std::wstring& path, const char* mode)
{
    const std::string name = platform::to_utf8(path);
    if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) {
        TIFFErrorExt(nullptr, "open_buffered_input", "\"%s\": Bad mode", mode ? mode : "");
        return nullptr;
    }
    InputSourceStatus status = InputSourceStatus::CannotOpen;
    InputSource* source = open_input_source(path, &status);
    if (source == nullptr) {
        TIFFErrorExt(nullptr, "open_buffered_input", "%s: %s", name.c_str(),
                     status == InputSourceStatus::NotRegular ? "Not a regular file"
                                                             : "Cannot open");
        return nullptr;
    }
    return open_input_source_tiff(source, mode);
}

uint64_t buffered_input_read_failures(TIFF* input)
{
    if (input == nullptr || TIFFGetReadProc(input) != read_proc)
        return 0;
    return static_cast<InputSource*>(TIFFClientdata(input))->read_failures;
}
