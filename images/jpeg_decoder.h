#pragma once
// JPEG images through libjpeg: gray to 8-bit gray, colour and CMYK to 24-bit colour.
#include <cstddef>
#include <cstdint>

#include "images/decoded_image.h"

// Decodes `data` into `image`. A warning about corrupt data sets decode status 2; a fatal
// error sets 5 and, once the rows have started, keeps the image decoded so far (rows not
// reached stay white). A stream of more than kMaxJpegScans scans sets 5 and is not
// decoded. False when no image resulted.
bool decode_jpeg(const uint8_t* data, size_t size, DecodedImage& image);
