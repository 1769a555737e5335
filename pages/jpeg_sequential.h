#pragma once
// Progressive (or arithmetic-coded) JPEG streams rewritten as baseline sequential ones from
// the same DCT coefficients: no pixel is decoded, nothing is lost.
#include <cstddef>
#include <cstdint>
#include <vector>

// True when `data` is a stream whose frame is progressive or arithmetic-coded, which TIFF
// readers need not accept.
bool jpeg_needs_sequential(const uint8_t* data, size_t size);

// The same picture as a sequential Huffman-coded stream, with every APPn and COM segment
// of the source kept. False (and `out` empty) when the stream cannot be read or written.
bool rewrite_jpeg_sequential(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
