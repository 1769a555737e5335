/*
 * Writes a whole buffer to a descriptor, looping over partial writes.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

bool write_all(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace platform
