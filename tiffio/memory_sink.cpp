/*
 * Implements libtiff's client procedures over a memory_sink, so that a TIFF handle writes into a
 * byte vector instead of a file. Reads, writes and seeks share the sink's 32-bit position, and the
 * vector's size serves as the file size and the mapped length. memory_sink_of recognises such a
 * handle by its write procedure.
 */
#include "tiffio/memory_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

memory_sink* sink_of(thandle_t handle)
{
    return static_cast<memory_sink*>(handle);
}

} // namespace

tmsize_t memory_sink_read(thandle_t handle, void* buffer, tmsize_t size)
{
    memory_sink* sink = sink_of(handle);
    if (sink == nullptr || size <= 0)
        return 0;
    if (sink->discard) {
        std::memset(buffer, 0, static_cast<size_t>(size));
        return size;
    }
    if (sink->data.empty() || sink->position >= sink->data.size())
        return 0;
    // Only what the buffer holds is reported as read.
    const size_t count =
        std::min<size_t>(static_cast<size_t>(size), sink->data.size() - sink->position);
    std::memcpy(buffer, sink->data.data() + sink->position, count);
    sink->position += static_cast<uint32_t>(count);
    return static_cast<tmsize_t>(count);
}

tmsize_t memory_sink_write(thandle_t handle, void* buffer, tmsize_t size)
{
    memory_sink* sink = sink_of(handle);
    if (sink == nullptr || size < 0)
        return 0;
    if (sink->discard)
        return size;
    // The end is summed in 64 bits so position plus size cannot wrap; the 32-bit position limits
    // the buffer to 4 GiB minus one byte.
    const uint64_t end = uint64_t{sink->position} + static_cast<uint64_t>(size);
    if (end > std::numeric_limits<uint32_t>::max())
        return 0;
    if (end > sink->data.size()) {
        // A fixed buffer, a failed allocation or an end past the limit reports zero bytes written,
        // which libtiff takes as a failed write.
        if (sink->fixed)
            return 0;
        try {
            sink->data.resize(static_cast<size_t>(end));
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    // A zero-size write copies nothing, since data() may be null on an empty buffer.
    if (size > 0)
        std::memcpy(sink->data.data() + sink->position, buffer, static_cast<size_t>(size));
    sink->position = static_cast<uint32_t>(end);
    return size;
}

toff_t memory_sink_seek(thandle_t handle, toff_t offset, int whence)
{
    memory_sink* sink = sink_of(handle);
    if (sink == nullptr)
        return static_cast<toff_t>(-1);
    if (sink->discard)
        return offset;
    const toff_t size = sink->data.size();
    toff_t target = offset;
    if (whence == SEEK_CUR)
        target = sink->position + offset;
    else if (whence == SEEK_END)
        target = size - offset;
    // The position stops at the buffer's end while the returned offset may lie beyond it: size
    // 100, position 90, SEEK_CUR 30 leaves position 100 and returns 120.
    sink->position = static_cast<uint32_t>(std::min(target, size));
    return target;
}

int memory_sink_close(thandle_t)
{
    return 0;
}

toff_t memory_sink_size(thandle_t handle)
{
    memory_sink* sink = sink_of(handle);
    return sink == nullptr ? 0 : sink->data.size();
}

int memory_sink_map(thandle_t handle, void** base, toff_t* size)
{
    memory_sink* sink = sink_of(handle);
    if (sink == nullptr)
        return 0;
    *base = sink->data.empty() ? nullptr : sink->data.data();
    *size = sink->data.size();
    return 1;
}

void memory_sink_unmap(thandle_t, void*, toff_t) {}

TIFF* memory_sink_open(memory_sink* sink)
{
    return TIFFClientOpen("(FakeOutput)", "w", static_cast<thandle_t>(sink), memory_sink_read,
                          memory_sink_write, memory_sink_seek, memory_sink_close, memory_sink_size,
                          memory_sink_map, memory_sink_unmap);
}

memory_sink* memory_sink_of(TIFF* output)
{
    // Any handle opened through memory_sink_open passes this test, since they all share
    // memory_sink_write.
    if (output == nullptr || TIFFGetWriteProc(output) != memory_sink_write)
        return nullptr;
    return sink_of(TIFFClientdata(output));
}
