#pragma once
// Checks of a JPEG stream that decode no pixel: how many scans it has, and whether its
// entropy-coded data are whole.
#include <cstddef>
#include <cstdint>

// More scans than any encoder makes for a real picture (a progressive one has about ten);
// every scan is a pass over the whole picture's coefficients, so a stream past this is
// not decoded.
inline constexpr size_t kMaxJpegScans = 300;

// Counts the scan headers (SOS) of the stream, stopping once `stop_after` is passed; a walk
// over the bytes that decodes nothing.
size_t count_jpeg_scans(const uint8_t* data, size_t size, size_t stop_after = kMaxJpegScans);

// True when every scan of the stream decodes to coefficients without a warning about
// corrupt data or a premature end. The inverse DCT never runs, but every coefficient is
// held: a picture whose coefficients pass the decode byte limit, or a stream with more
// than kMaxJpegScans scans, is not looked into and gives false.
bool jpeg_entropy_intact(const uint8_t* data, size_t size);
