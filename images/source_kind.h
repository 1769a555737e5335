#pragma once
// What a source file holds, told by its first bytes and never by its name.
#include <cstddef>
#include <cstdint>

enum class SourceKind { Unknown, Tiff, Jpeg, Bmp, Gif, Png };

// The kind of the data that starts with `data` (`size` bytes of it; fewer than the
// signature needs give Unknown).
SourceKind source_kind(const uint8_t* data, size_t size);
