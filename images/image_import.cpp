#include "images/image_import.h"
#include "images/whole_file.h"

#include <exception>
#include <functional>
#include <memory>

#include "images/bmp_decoder.h"
#include "images/bmp_header.h"
#include "images/decoded_image.h"
#include "images/gif_decoder.h"
#include "images/image_page_writer.h"
#include "images/jpeg_decoder.h"
#include "images/png_decoder.h"

namespace {

enum class ImageKind { Bmp, Gif, Png, Tiff, Jpeg, Unknown };

// Dispatch on the first bytes, never on a name.
ImageKind kind_of(const uint8_t* data, size_t size)
{
    if (is_bmp(data, size))
        return ImageKind::Bmp;
    if (is_gif(data, size))
        return ImageKind::Gif;
    if (size >= 4 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return ImageKind::Png;
    if (size >= 2 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return ImageKind::Tiff;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return ImageKind::Jpeg;
    return ImageKind::Unknown;
}

// The decoder object of one buffer: frame i of a GIF, or the single image of the others.
class FrameSource {
public:
    FrameSource(const uint8_t* data, size_t size)
        : m_data(data), m_size(size), m_kind(kind_of(data, size))
    {
        if (m_kind == ImageKind::Gif)
            m_gif = std::make_unique<GifDecoder>(data, size);
    }

    bool decode(int index, DecodedImage& image)
    {
        switch (m_kind) {
        case ImageKind::Bmp:
            return index == 0 && decode_bmp(m_data, m_size, image);
        case ImageKind::Gif:
            return m_gif->decode_frame(index, image);
        case ImageKind::Png:
            return index == 0 && decode_png(m_data, m_size, image);
        case ImageKind::Jpeg:
            return index == 0 && decode_jpeg(m_data, m_size, image);
        default:
            return false;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    ImageKind m_kind;
    std::unique_ptr<GifDecoder> m_gif;
};

}  // namespace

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
    } catch (const std::exception&) {
        // Memory ran out inside a decoder: the frames handed over so far stay.
    }
    return delivered;
}

int import_image_data(TIFF* output, const uint8_t* data, size_t size)
{
    if (!output || !data || size == 0)
        return 0;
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

int import_image_file(TIFF* output, const std::wstring& path)
{
    std::vector<uint8_t> data;
    if (read_whole_file(path, data) == 0)
        return 0;
    return import_image_data(output, data.data(), data.size());
}
