#pragma once
// Client data and procedures of an in-memory TIFF output handle.
#include <cstdint>
#include <tiffio.h>
#include <vector>

struct memory_sink
{
    std::vector<uint8_t> data; // the buffer; its size is the highest offset written so far
    uint32_t position = 0;
    int fixed = 0; // non-zero: the buffer may not grow
    // Non-zero: every procedure reports all bytes done and the buffer stays as it is (reads
    // give zeros), so that libtiff's bookkeeping writes leave the data alone.
    int discard = 0;
};

tmsize_t memory_sink_read(thandle_t sink, void* buffer, tmsize_t size);
tmsize_t memory_sink_write(thandle_t sink, void* buffer, tmsize_t size);
toff_t memory_sink_seek(thandle_t sink, toff_t offset, int whence);
int memory_sink_close(thandle_t sink);
toff_t memory_sink_size(thandle_t sink);
int memory_sink_map(thandle_t sink, void** base, toff_t* size);
void memory_sink_unmap(thandle_t sink, void* base, toff_t size);

// Opens a write handle ("w") named "(FakeOutput)" on `sink`; libtiff writes its header.
TIFF* memory_sink_open(memory_sink* sink);
// The sink behind `output`, or null when `output` is not a memory sink handle.
memory_sink* memory_sink_of(TIFF* output);
