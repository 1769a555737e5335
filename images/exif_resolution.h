#pragma once
// What a JPEG stream's EXIF data (APP1 "Exif") state in their first directory: XResolution,
// YResolution and ResolutionUnit, and Orientation.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ExifResolution
{
    double x = 0; // pixels per inch
    double y = 0;
};

// Reads the payload of an APP1 segment (after its length field). True with `resolution`
// filled when the segment is EXIF data stating both resolutions in inches or centimetres.
bool read_exif_resolution(const uint8_t* payload, size_t length, ExifResolution& resolution);

// The Orientation (1 to 8) stated in the payload of an APP1 segment, or 0 when the segment
// is no EXIF data or states none that is valid.
int read_exif_orientation(const uint8_t* payload, size_t length);

// The payload of an APP1 segment holding EXIF data with Orientation alone; empty unless
// `orientation` is 1 to 8.
std::vector<uint8_t> exif_orientation_payload(int orientation);
