/*
 * Tells a source's kind from its leading bytes, testing TIFF, JPEG, BMP, GIF and PNG in that order
 * and returning the first match; null data gives Unknown without reading.
 */
#include "images/source_kind.h"

#include "images/bmp_header.h"
#include "images/gif_header.h"

SourceKind source_kind(const uint8_t* data, size_t size)
{
    if (data == nullptr)
        return SourceKind::Unknown;
    // Either TIFF byte-order mark, "II" for little-endian or "MM" for big-endian, marks the file
    // as TIFF.
    if (size >= 2 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return SourceKind::Tiff;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return SourceKind::Jpeg;
    if (is_bmp(data, size))
        return SourceKind::Bmp;
    if (is_gif(data, size))
        return SourceKind::Gif;
    // The PNG signature's first byte is not checked.
    if (size >= 4 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return SourceKind::Png;
    return SourceKind::Unknown;
}
