#include "tiffio/buffered_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/text.h"

namespace {

constexpr size_t buffer_capacity = size_t{1} << 20;

// The bytes of [start, start + length) are newer in `buffer` than in the file.
struct BufferedOutput
{
    int fd = -1;
    uint64_t position = 0;
    uint64_t size = 0;      // the file's size once the buffer is written
    uint64_t disk_size = 0; // the end of what has reached the file
    uint64_t start = 0;
    size_t length = 0;
    bool failed = false;
    int error = 0; // errno of the first write that failed
    std::unique_ptr<uint8_t[]> buffer;
};

// One buffer is kept for the next handle: a split opens one output per page, and a fresh
// megabyte each time costs page faults and heap trims on every page.
std::mutex g_spare_mutex;
std::unique_ptr<uint8_t[]> g_spare;

std::unique_ptr<uint8_t[]> take_buffer()
{
    {
        std::lock_guard lock(g_spare_mutex);
        if (g_spare)
            return std::move(g_spare);
    }
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[buffer_capacity]);
}

void give_back_buffer(std::unique_ptr<uint8_t[]> buffer)
{
    std::lock_guard lock(g_spare_mutex);
    if (!g_spare)
        g_spare = std::move(buffer);
}

bool write_at(int fd, const uint8_t* data, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t put =
            ::pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0)
            errno = ENOSPC;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

void fail(BufferedOutput* out)
{
    if (!out->failed)
        out->error = errno != 0 ? errno : EIO;
    out->failed = true;
}

bool flush(BufferedOutput* out)
{
    if (out->length > 0) {
        if (write_at(out->fd, out->buffer.get(), out->length, out->start))
            out->disk_size = std::max(out->disk_size, out->start + out->length);
        else
            fail(out);
    }
    out->length = 0;
    return !out->failed;
}

bool overlaps_buffer(const BufferedOutput* out, size_t count)
{
    return out->length > 0 && out->position < out->start + out->length &&
           out->position + count > out->start;
}

tmsize_t write_proc(thandle_t handle, void* data, tmsize_t size)
{
    auto* out = static_cast<BufferedOutput*>(handle);
    if (size <= 0)
        return 0;
    if (out->failed)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto count = static_cast<size_t>(size);
    // libtiff writes a directory's values before the directory, then links it from the one
    // before: a write within the buffer's reach goes into the buffer. A gap left for a later
    // write is zero, as the hole in the file would be, and only past the file's end, where
    // nothing has been written yet.
    const uint64_t end = out->start + out->length;
    const bool reachable = out->length > 0 && out->position >= out->start &&
                           out->position - out->start + count <= buffer_capacity &&
                           (out->position <= end || end >= out->disk_size);
    if (reachable) {
        const size_t at = static_cast<size_t>(out->position - out->start);
        if (at > out->length)
            std::memset(out->buffer.get() + out->length, 0, at - out->length);
        std::memcpy(out->buffer.get() + at, bytes, count);
        out->length = std::max(out->length, at + count);
    } else if (!overlaps_buffer(out, count) && out->position + count <= out->disk_size) {
        // A change to what is in the file already, such as the link in an earlier directory.
        if (!write_at(out->fd, bytes, count, out->position)) {
            fail(out);
            return 0;
        }
    } else {
        if (!flush(out))
            return 0;
        if (count >= buffer_capacity) {
            if (!write_at(out->fd, bytes, count, out->position)) {
                fail(out);
                return 0;
            }
            out->disk_size = std::max(out->disk_size, out->position + count);
        } else {
            out->start = out->position;
            std::memcpy(out->buffer.get(), bytes, count);
            out->length = count;
        }
    }
    out->position += count;
    out->size = std::max(out->size, out->position);
    return size;
}

tmsize_t read_proc(thandle_t handle, void* data, tmsize_t size)
{
    auto* out = static_cast<BufferedOutput*>(handle);
    if (size <= 0)
        return 0;
    const auto count = static_cast<size_t>(size);
    if (out->length > 0 && out->position >= out->start &&
        out->position + count <= out->start + out->length) {
        std::memcpy(data, out->buffer.get() + (out->position - out->start), count);
        out->position += count;
        return size;
    }
    if (overlaps_buffer(out, count) && !flush(out))
        return 0;
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(data);
    while (done < static_cast<size_t>(size)) {
        const ssize_t got = ::pread(out->fd, bytes + done, static_cast<size_t>(size) - done,
                                    static_cast<off_t>(out->position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    out->position += done;
    return static_cast<tmsize_t>(done);
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    auto* out = static_cast<BufferedOutput*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = out->position;
    else if (whence == SEEK_END)
        base = out->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    out->position = base + offset;
    return out->position;
}

int close_proc(thandle_t handle)
{
    auto* out = static_cast<BufferedOutput*>(handle);
    flush(out);
    const int closed = ::close(out->fd);
    give_back_buffer(std::move(out->buffer));
    delete out;
    return closed;
}

toff_t size_proc(thandle_t handle)
{
    return static_cast<BufferedOutput*>(handle)->size;
}

int map_proc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

} // namespace

TIFF* open_buffered_output(const std::wstring& path, const char* mode)
{
    const std::string name = platform::to_utf8(path);
    if (mode == nullptr || mode[0] != 'w') {
        TIFFErrorExt(nullptr, "open_buffered_output", "\"%s\": Bad mode", mode ? mode : "");
        return nullptr;
    }
    // Non-blocking for the open only: a pipe without a reader is refused instead of waited for.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        TIFFErrorExt(nullptr, "open_buffered_output", "%s: Cannot open", name.c_str());
        return nullptr;
    }
    struct stat info = {};
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        TIFFErrorExt(nullptr, "open_buffered_output", "%s: Not a regular file", name.c_str());
        return nullptr;
    }
    return open_buffered_output_on(fd, name, mode);
}

TIFF* open_buffered_output_on(int fd, const std::string& name, const char* mode)
{
    if (mode == nullptr || mode[0] != 'w') {
        ::close(fd);
        return nullptr;
    }
    auto* out = new (std::nothrow) BufferedOutput;
    if (out != nullptr)
        out->buffer = take_buffer();
    if (out == nullptr || !out->buffer) {
        delete out;
        ::close(fd);
        return nullptr;
    }
    out->fd = fd;
    TIFF* tiff = TIFFClientOpen(name.c_str(), mode, out, read_proc, write_proc, seek_proc,
                                close_proc, size_proc, map_proc, unmap_proc);
    // libtiff does not call the close procedure for a file it refuses.
    if (tiff == nullptr)
        close_proc(out);
    return tiff;
}

bool flush_buffered_output(TIFF* output)
{
    if (output == nullptr || TIFFGetWriteProc(output) != write_proc)
        return true;
    return flush(static_cast<BufferedOutput*>(TIFFClientdata(output)));
}

int buffered_output_error(TIFF* output)
{
    if (output == nullptr || TIFFGetWriteProc(output) != write_proc)
        return 0;
    const auto* out = static_cast<const BufferedOutput*>(TIFFClientdata(output));
    return out->failed ? out->error : 0;
}
