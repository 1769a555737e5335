/*
 * Reads files through POSIX descriptors, the path converted to UTF-8, either whole into a vector
 * or only the first bytes into a caller's buffer; FileDescriptor closes the descriptor on every
 * return.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "images/whole_file.h"
#include "platform/text.h"

namespace {

struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

size_t read_whole_file(const std::wstring& path, std::vector<uint8_t>& data)
{
    data.clear();
    FileDescriptor file;
    // O_CLOEXEC keeps the descriptor out of child processes.
    file.fd = ::open(platform::to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return 0;
    struct stat info
    {
    };
    // Only non-empty regular files are read; a directory or pipe gives 0.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return 0;
    const auto length = static_cast<uint64_t>(info.st_size);
    // Lengths above half the address range are refused before any memory is asked for; a failed
    // allocation also gives 0.
    if (length > SIZE_MAX / 2)
        return 0;
    try {
        data.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(file.fd, data.data() + done, data.size() - done);
        // A read cut short by a signal is simply retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The file shrank or the read failed: nothing half-read is handed out.
            data.clear();
            data.shrink_to_fit();
            return 0;
        }
        done += static_cast<size_t>(got);
    }
    return data.size();
}

size_t read_file_head(const std::wstring& path, uint8_t* head, size_t capacity, uint64_t& file_size)
{
    file_size = 0;
    FileDescriptor file;
    file.fd = ::open(platform::to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return 0;
    struct stat info
    {
    };
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return 0;
    // The size comes from fstat, before any byte is read.
    file_size = static_cast<uint64_t>(info.st_size);
    size_t done = 0;
    // End of file stops the loop early, so a file shorter than `capacity` returns fewer bytes.
    while (done < capacity) {
        const ssize_t got = ::read(file.fd, head + done, capacity - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}
