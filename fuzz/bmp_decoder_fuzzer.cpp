// BMP decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "images/bmp_decoder.h"
#include "images/decode_status.h"
#include "images/decoded_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A smaller decode cap keeps each run fast; the checks are the same.
    set_decode_byte_limit(uint64_t{64} << 20);
    decode_status_reset();
    DecodedImage image;
    if (decode_bmp(data, size, image)) {
        volatile uint8_t sink = image.pixels.empty() ? 0 : image.pixels.back();
        (void)sink;
    }
    return 0;
}
