#include "images/image_import.h"
#include "images/whole_file.h"

#include <exception>
#include <functional>
#include <memory>

#include "images/bmp_decoder.h"
#include "images/bmp_header.h"
#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/gif_decoder.h"
#include "images/image_page_writer.h"
#include "images/jpeg_decoder.h"
#include "images/png_decoder.h"
#include "images/source_kind.h"

namespace {

// The decoder object of one buffer: frame i of a GIF, or the single image of the others.
class FrameSource
{
  public:
    FrameSource(const uint8_t* data, size_t size)
        : m_data(data), m_size(size), m_kind(source_kind(data, size))
    {
        if (m_kind == SourceKind::Gif)
            m_gif = std::make_unique<GifDecoder>(data, size);
    }

    bool decode(int index, DecodedImage& image)
    {
        switch (m_kind) {
        case SourceKind::Bmp:
            return index == 0 && decode_bmp(m_data, m_size, image);
        case SourceKind::Gif:
            return m_gif->decode_frame(index, image);
        case SourceKind::Png:
            return index == 0 && decode_png(m_data, m_size, image);
        case SourceKind::Jpeg:
            return index == 0 && decode_jpeg(m_data, m_size, image);
        default:
            return false;
        }
    }

    // False when the file ends before its last frame was complete (a GIF without trailer).
    bool ends_whole() const { return !m_gif || m_gif->has_trailer(); }

  private:
    const uint8_t* m_data;
    size_t m_size;
    SourceKind m_kind;
    std::unique_ptr<GifDecoder> m_gif;
};

} // namespace

int for_each_image_frame(const uint8_t* data, size_t size,
                         const std::function<int(DecodedImage&)>& frame)
{
    if (!data || size == 0)
        return 0;
    int delivered = 0;
    try {
        FrameSource source(data, size);
        int frame_count = 0;
        for (int i = 0;; ++i) {
            DecodedImage image;
            if (!source.decode(i, image))
                break;
            if (i == 0)
                frame_count = image.frame_count;
            const int transparent = image.transparent_index;
            if (transparent >= 0 && static_cast<size_t>(transparent) < image.palette.size())
                image.palette[transparent] = {255, 255, 255};
            if (!frame(image))
                break;
            ++delivered;
            if (i + 1 >= frame_count)
                break;
        }
        // A frame that did not become a page is damage, as is a file cut after a frame: the
        // pages before stay and the file is reported.
        if (delivered > 0 && (delivered < frame_count || !source.ends_whole()))
            decode_status_set(5);
    } catch (const std::exception&) {
        // Memory ran out inside a decoder: the frames handed over so far stay, the rest is lost.
        if (delivered > 0)
            decode_status_set(5);
    }
    return delivered;
}

int import_image_data(TIFF* output, const uint8_t* data, size_t size)
{
    if (!output || !data || size == 0)
        return 0;
    const SourceKind kind = source_kind(data, size);
    if (kind == SourceKind::Png || kind == SourceKind::Bmp) {
        // Straight into the page, row by row where the file allows.
        try {
            const int result = kind == SourceKind::Png ? write_png_page(output, data, size)
                                                       : write_bmp_page(output, data, size);
            return result && TIFFWriteDirectory(output) ? result : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }
    int result = 0;
    for_each_image_frame(data, size, [&](DecodedImage& image) {
        result = write_image_page(output, image);
        // The next frame starts a new directory.
        if (result && !TIFFWriteDirectory(output))
            result = 0;
        return result;
    });
    return result;
}

bool image_claims_allowed(const uint8_t* head, size_t head_length, uint64_t file_size)
{
    if (head == nullptr)
        return false;
    if (is_bmp(head, head_length))
        return bmp_claims_allowed(head, head_length, file_size);
    return true;
}

int import_image_file(TIFF* output, const std::wstring& path)
{
    uint8_t head[kImageHeadLength];
    uint64_t file_size = 0;
    const size_t head_length = read_file_head(path, head, sizeof head, file_size);
    if (head_length == 0 || !image_claims_allowed(head, head_length, file_size))
        return 0;
    std::vector<uint8_t> data;
    if (read_whole_file(path, data) == 0)
        return 0;
    return import_image_data(output, data.data(), data.size());
}
