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

namespace {

constexpr size_t window_capacity = size_t{64} << 10;

struct BufferedFile {
    int fd = -1;
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t window_start = 0;
    size_t window_length = 0;
    std::unique_ptr<uint8_t[]> window;
};

// Reads up to `length` bytes at `offset`, retrying short and interrupted reads.
size_t read_at(int fd, uint8_t* buffer, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<BufferedFile*>(handle);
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
            const size_t got = read_at(file->fd, target, wanted, file->position);
            file->position += got;
            return static_cast<tmsize_t>(got);
        }
        file->window_start = file->position;
        file->window_length = read_at(file->fd, file->window.get(), window_capacity, file->position);
    }
    const size_t offset = static_cast<size_t>(file->position - file->window_start);
    const size_t available = file->window_length > offset ? file->window_length - offset : 0;
    const size_t copied = std::min(wanted, available);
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
    auto* file = static_cast<BufferedFile*>(handle);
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
    auto* file = static_cast<BufferedFile*>(handle);
    ::close(file->fd);
    delete file;
    return 0;
}

toff_t size_proc(thandle_t handle)
{
    return static_cast<BufferedFile*>(handle)->size;
}

int map_proc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* open_buffered_input(const std::wstring& path, const char* mode)
{
    const std::string name = platform::to_utf8(path);
    if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) {
        TIFFErrorExt(nullptr, "open_buffered_input", "\"%s\": Bad mode", mode ? mode : "");
        return nullptr;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        TIFFErrorExt(nullptr, "open_buffered_input", "%s: Cannot open", name.c_str());
        return nullptr;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        TIFFErrorExt(nullptr, "open_buffered_input", "%s: Not a regular file", name.c_str());
        return nullptr;
    }
    auto* file = new (std::nothrow) BufferedFile;
    if (file != nullptr)
        file->window.reset(new (std::nothrow) uint8_t[window_capacity]);
    if (file == nullptr || !file->window) {
        delete file;
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->size = static_cast<uint64_t>(info.st_size);
    TIFF* tiff = TIFFClientOpen(name.c_str(), mode, file, read_proc, write_proc, seek_proc,
                                close_proc, size_proc, map_proc, unmap_proc);
    // libtiff does not call the close procedure for a file it refuses.
    if (tiff == nullptr)
        close_proc(file);
    return tiff;
}
