#include "merge/size_estimate.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "images/bmp_header.h"
#include "images/gif_header.h"
#include "images/source_kind.h"
#include "pages/jpeg_probe.h"
#include "pages/page_tags.h"
#include "tiffio/buffered_input.h"

namespace {

// Room for a page's directory, its tag values and its metadata blobs.
constexpr uint64_t page_overhead = 4096;
// No directory chain is walked further than this for an estimate.
constexpr int max_counted_pages = 1 << 20;

std::atomic<uint64_t> g_classic_limit{0};

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Decoded pages are written LZW-compressed, which grows data that does not compress (noise)
// by up to half: 12-bit codes for 8-bit bytes.
uint64_t decoded_page_bytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel)
{
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX)
        return 0;
    const uint64_t row = (width * bits_per_pixel + 7) / 8;
    if (row > (UINT64_MAX / 2) / height)
        return UINT64_MAX;
    const uint64_t pixels = row * height;
    return saturating_add(pixels + pixels / 2, page_overhead);
}

uint32_t big_endian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t png_bytes(const uint8_t* head, size_t length)
{
    // Signature, then the IHDR chunk: width, height, bit depth, colour type.
    if (length < 26)
        return 0;
    const uint8_t depth = head[24];
    const uint8_t colour = head[25];
    int channels = 0;
    switch (colour) {
    case 0:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 3:
        channels = 4;
        break; // a palette may come out as RGB with alpha
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return 0;
    }
    const uint64_t bits = static_cast<uint64_t>(channels) * (depth > 8 ? 16 : 8);
    return decoded_page_bytes(big_endian32(head + 16), big_endian32(head + 20), bits);
}

uint64_t bmp_bytes(const uint8_t* head, size_t length)
{
    BmpHeader header;
    if (!read_bmp_header(head, length, header))
        return 0;
    const uint64_t height =
        static_cast<uint64_t>(header.height < 0 ? -header.height : header.height);
    const uint64_t bits = header.bit_count == 1 ? 1 : header.bit_count >= 32 ? 32 : 24;
    return decoded_page_bytes(static_cast<uint64_t>(std::max<int64_t>(header.width, 0)), height,
                              bits);
}

uint64_t gif_bytes(InputSource* source, const uint8_t* head, size_t length)
{
    GifScreen screen;
    size_t position = 0;
    if (!read_gif_screen(head, length, screen, position))
        return 0;
    // Every frame becomes a page of the whole screen.
    std::vector<uint8_t> data;
    const int frames =
        read_input_source(source, data) ? count_gif_frames(data.data(), data.size()) : 1;
    const uint64_t page = decoded_page_bytes(screen.width, screen.height, 32);
    const uint64_t count = static_cast<uint64_t>(std::max(frames, 1));
    return page > UINT64_MAX / count ? UINT64_MAX : page * count;
}

uint64_t jpeg_bytes(const uint8_t* head, size_t length, uint64_t file_size)
{
    JpegStreamInfo info;
    probe_jpeg_stream(head, length, info);
    const uint64_t kept = saturating_add(file_size, page_overhead);
    // A CMYK stream is decoded into a lossless page.
    if (info.kind != JpegCmyk)
        return kept;
    return std::max(kept, decoded_page_bytes(info.width, info.height, 32));
}

uint64_t tiff_bytes(InputSource* source)
{
    // A damaged file is told about when it is merged, not while it is measured.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = open_input_source_tiff(source);
    if (tiff == nullptr)
        return 0;
    uint64_t total = 0;
    int pages = 0;
    do {
        total = saturating_add(total, saturating_add(page_data_bytes(tiff), page_overhead));
    } while (++pages < max_counted_pages && !output_needs_big_tiff(total) &&
             TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return total;
}

} // namespace

uint64_t estimated_source_bytes(const std::wstring& path)
{
    InputSource* source = open_input_source(path);
    if (source == nullptr)
        return 0;
    size_t length = 0;
    const uint8_t* head = input_source_head(source, &length);
    const uint64_t file_size = input_source_size(source);
    uint64_t bytes = 0;
    switch (source_kind(head, length)) {
    case SourceKind::Tiff:
        return tiff_bytes(source); // the handle took the source over
    case SourceKind::Jpeg:
        bytes = jpeg_bytes(head, length, file_size);
        break;
    case SourceKind::Bmp:
        bytes = bmp_bytes(head, length);
        break;
    case SourceKind::Png:
        bytes = png_bytes(head, length);
        break;
    case SourceKind::Gif:
        bytes = gif_bytes(source, head, length);
        break;
    case SourceKind::Unknown:
        break;
    }
    close_input_source(source);
    // A header that says nothing usable still leaves the file's own size.
    return std::max(bytes, file_size);
}

uint64_t classic_output_limit()
{
    const uint64_t injected = g_classic_limit.load();
    if (injected != 0)
        return injected;
    constexpr uint64_t classic_limit = uint64_t{1} << 32;
    constexpr uint64_t room_for_directories = uint64_t{256} << 20;
    return classic_limit - room_for_directories;
}

void set_classic_output_limit(uint64_t bytes)
{
    g_classic_limit.store(bytes);
}

bool output_needs_big_tiff(uint64_t bytes)
{
    return bytes > classic_output_limit();
}
