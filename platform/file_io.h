#pragma once
// Whole writes to a file descriptor.
#include <cstddef>

namespace platform {

// Writes all `size` bytes, retrying short writes and interruptions; false on any failure.
bool write_all(int fd, const void* data, size_t size);

} // namespace platform
