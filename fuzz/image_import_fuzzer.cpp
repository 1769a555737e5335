// The whole import on arbitrary bytes, written into a TIFF file held in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/image_import.h"

namespace {

// Output beyond this fails the write, which ends the import like a full disk would.
constexpr uint64_t kOutputCap = uint64_t{64} << 20;

// An in-memory file behind libtiff's client callbacks. bytes holds what was written so far, and
// position is the cursor that the read, write and seek callbacks share.
struct MemoryFile
{
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // A read at or past the end returns 0 bytes; otherwise it copies what remains, up to size.
    if (size < 0 || file->position >= file->bytes.size())
        return 0;
    const uint64_t n =
        std::min<uint64_t>(static_cast<uint64_t>(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // A write that would end past kOutputCap returns -1, which libtiff takes as a failed write.
    // Otherwise the vector grows to cover the write, and any gap left by an earlier seek is filled
    // with zeros.
    if (size < 0 || file->position + static_cast<uint64_t>(size) > kOutputCap)
        return -1;
    const uint64_t end = file->position + static_cast<uint64_t>(size);
    if (end > file->bytes.size())
        file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, buffer, static_cast<size_t>(size));
    file->position = end;
    return size;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->bytes.size();
    // SEEK_SET keeps base 0. A seek past kOutputCap fails, so no later write can start beyond the
    // cap.
    const uint64_t target = base + offset;
    if (target > kOutputCap)
        return static_cast<toff_t>(-1);
    file->position = target;
    return target;
}

int close_proc(thandle_t)
{
    return 0;
}

toff_t size_proc(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// Returning 0 refuses mapping, so libtiff reads through read_proc.
int map_proc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    set_decode_byte_limit(uint64_t{64} << 20);
    decode_status_reset();
    MemoryFile file;
    // Opens for writing with the MemoryFile as the handle. file must outlive output, and TIFFClose
    // ends output before file goes out of scope.
    TIFF* output = TIFFClientOpen("memory", "w", &file, read_proc, write_proc, seek_proc,
                                  close_proc, size_proc, map_proc, unmap_proc);
    if (!output)
        return 0;
    import_image_data(output, data, size);
    TIFFClose(output);
    return 0;
}
