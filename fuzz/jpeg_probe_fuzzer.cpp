// Probing hostile JPEG streams: header, ICC segments, density, a start of decompression.
#include <cstddef>
#include <cstdint>

#include "pages/jpeg_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    JpegStreamInfo info;
    info.xres = 72;
    info.yres = 72;
    probe_jpeg_stream(data, size, info);
    return 0;
}
