#pragma once
// The resolution stated in a JPEG stream's EXIF data (APP1 "Exif"): XResolution,
// YResolution and ResolutionUnit of its first directory.
#include <cstddef>
#include <cstdint>

struct ExifResolution {
    double x = 0;  // pixels per inch
    double y = 0;
};

// Reads the payload of an APP1 segment (after its length field). True with `resolution`
// filled when the segment is EXIF data stating both resolutions in inches or centimetres.
bool read_exif_resolution(const uint8_t* payload, size_t length, ExifResolution& resolution);
