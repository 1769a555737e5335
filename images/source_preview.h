#pragma once
// A small picture of a source file's first page and what the file holds, for a list of the
// sources shown before a merge.
#include <cstdint>
#include <string>
#include <vector>

#include "images/source_kind.h"

// Eight-bit red, green, blue, alpha, top row first, no padding.
struct SmallRgba
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

struct SourcePreview
{
    SourceKind kind = SourceKind::Unknown;
    uint64_t size = 0;
    // TIFF directories or GIF frames; 1 for the other images; 0 when the file cannot be read.
    int pages = 0;
    // Empty when the first page cannot be decoded.
    SmallRgba picture;
};

// Reads `path`, told by its first bytes what it is, and shrinks its first page to fit a
// `max_side` square (aspect kept, never enlarged). Large pages are read in bands, so the
// memory held stays near the picture's size plus one band.
SourcePreview source_preview(const std::wstring& path, uint32_t max_side);

// Shrinks `width` x `height` to fit a `max_side` square, each side at least 1.
void fit_within(uint32_t width, uint32_t height, uint32_t max_side, uint32_t& fit_width,
                uint32_t& fit_height);
