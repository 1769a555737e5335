// GIF decoder on arbitrary bytes: every announced frame (up to a cap), then one going back.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_decode_byte_limit(uint64_t{64} << 20);
    decode_status_reset();
    GifDecoder decoder(data, size);
    DecodedImage image;
    const int frames = std::min(decoder.frame_count(), 32);
    for (int i = 0; i < frames; ++i)
        if (!decoder.decode_frame(i, image))
            break;
    if (frames > 1)
        decoder.decode_frame(0, image);
    return 0;
}
