/*
 * Keeps a mutex-guarded registry pairing each open buffered TIFF output with its pending temporary
 * file. open_pending_output creates the temporary, opens the handle on its descriptor and
 * registers the pair. Finish, close and discard first remove the pair through take, so an
 * unregistered or already finished handle is refused.
 */
#include "tiffio/pending_output.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "tiffio/buffered_output.h"

namespace {

struct OpenOutput
{
    TIFF* tiff = nullptr;
    platform::PendingFile file;
};

std::mutex g_mutex;
std::vector<OpenOutput> g_open;

// Moves the registered file out and erases the entry, so each output is taken at most once.
bool take(TIFF* output, platform::PendingFile& file)
{
    std::lock_guard lock(g_mutex);
    const auto found = std::find_if(g_open.begin(), g_open.end(),
                                    [output](const OpenOutput& o) { return o.tiff == output; });
    if (found == g_open.end())
        return false;
    file = std::move(found->file);
    g_open.erase(found);
    return true;
}

} // namespace

TIFF* open_pending_output(const std::wstring& path, const char* mode)
{
    platform::PendingFile file;
    int fd = -1;
    if (path.empty() || !platform::create_pending_file(platform::to_utf8(path), file, &fd))
        return nullptr;
    TIFF* tiff = open_buffered_output_on(fd, file.temporary_path, mode);
    if (tiff == nullptr) {
        // Saved because discarding may change errno, which callers read on null.
        const int error = errno;
        platform::discard_pending_file(file);
        errno = error;
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    g_open.push_back({tiff, std::move(file)});
    return tiff;
}

bool finish_pending_output(TIFF* output, platform::PendingFile& file, int* error)
{
    if (error != nullptr)
        *error = 0;
    if (output == nullptr || !take(output, file))
        return false;
    // Short-circuit: a failed TIFFFlush skips flushing the buffer.
    const bool flushed = TIFFFlush(output) && flush_buffered_output(output);
    const int write_error = buffered_output_error(output);
    TIFFClose(output);
    if (flushed && write_error == 0)
        return true;
    // A failed flush without a recorded write error still reports EIO.
    if (error != nullptr)
        *error = write_error != 0 ? write_error : EIO;
    platform::discard_pending_file(file);
    // Reset so `file` names no removed temporary.
    file = {};
    return false;
}

bool close_pending_output(TIFF* output, int* error)
{
    platform::PendingFile file;
    if (!finish_pending_output(output, file, error))
        return false;
    if (platform::commit_pending_file(file))
        return true;
    if (error != nullptr)
        *error = errno;
    return false;
}

void discard_pending_output(TIFF* output)
{
    platform::PendingFile file;
    if (output == nullptr || !take(output, file))
        return;
    TIFFClose(output);
    platform::discard_pending_file(file);
}

int pending_output_error(TIFF* output)
{
    return buffered_output_error(output);
}
