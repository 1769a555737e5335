#include "pages/jpeg_rewrap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "images/image_import.h"
#include "images/jpeg_stream_check.h"
#include "pages/jpeg_probe.h"
#include "pages/jpeg_sequential.h"
#include "tiffio/page_copier.h"
#include "tiffio/page_metadata.h"

namespace {

constexpr float kMinimumResolution = 20.0f;

// Drops the tags set so far, so that a caller falling back to another way of writing the
// page starts from an empty directory.
void discard_directory(TIFF* output)
{
    TIFFSetField(output, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFFreeDirectory(output);
    TIFFCreateDirectory(output);
}

// Photometric interpretation for a stream kept as it is, or 0 when a TIFF page cannot
// describe it (a component count that does not match its colour space).
uint16_t photometric_for(const JpegStreamInfo& info)
{
    if (info.kind == JpegGray)
        return info.components == 1 ? PHOTOMETRIC_MINISBLACK : 0;
    if (info.components != 3)
        return 0;
    // A stream coded as RGB (Adobe transform 0) must not be read back as YCbCr.
    return info.colour_space == JCS_RGB ? PHOTOMETRIC_RGB : PHOTOMETRIC_YCBCR;
}

// The YCbCrSubsampling that describes the stream: the luma factors (1, 2 or 4 each, the
// vertical not above the horizontal) over chroma sampled 1x1. Gray and RGB pages have no
// subsampling, so every component must be 1x1. False when TIFF cannot state the sampling.
bool tiff_subsampling(const JpegStreamInfo& info, uint16_t photometric, uint16_t subsampling[2])
{
    const int components = std::min(info.components, 4);
    for (int c = 1; c < components; ++c)
        if (info.h_sampling[c] != 1 || info.v_sampling[c] != 1)
            return false;
    const int h = info.h_sampling[0];
    const int v = info.v_sampling[0];
    if (photometric != PHOTOMETRIC_YCBCR)
        return h == 1 && v == 1;
    const auto allowed = [](int f) { return f == 1 || f == 2 || f == 4; };
    if (!allowed(h) || !allowed(v) || v > h)
        return false;
    subsampling[0] = static_cast<uint16_t>(h);
    subsampling[1] = static_cast<uint16_t>(v);
    return true;
}

bool set_page_tags(TIFF* output, const JpegStreamInfo& info, uint16_t photometric,
                   const uint16_t subsampling[2], const uint8_t* icc, uint32_t icc_length,
                   bool stream_has_icc)
{
    bool ok = TIFFSetField(output, TIFFTAG_IMAGEWIDTH, info.width) &&
              TIFFSetField(output, TIFFTAG_IMAGELENGTH, info.height) &&
              TIFFSetField(output, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(output, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(output, TIFFTAG_ROWSPERSTRIP, info.height);
    if (ok && info.xres >= kMinimumResolution && info.yres >= kMinimumResolution)
        ok = TIFFSetField(output, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
             TIFFSetField(output, TIFFTAG_XRESOLUTION, info.xres) &&
             TIFFSetField(output, TIFFTAG_YRESOLUTION, info.yres);
    ok = ok && TIFFSetField(output, TIFFTAG_COMPRESSION, COMPRESSION_JPEG) &&
         TIFFSetField(output, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) &&
         TIFFSetField(output, TIFFTAG_PHOTOMETRIC, photometric) &&
         TIFFSetField(output, TIFFTAG_SAMPLESPERPIXEL,
                      photometric == PHOTOMETRIC_MINISBLACK ? 1 : 3);
    // Without the tag a reader assumes 2, 2 and decodes any other sampling wrongly.
    if (ok && photometric == PHOTOMETRIC_YCBCR)
        ok = TIFFSetField(output, TIFFTAG_YCBCRSUBSAMPLING, subsampling[0], subsampling[1]);
    if (ok && photometric == PHOTOMETRIC_YCBCR && !stream_has_icc) {
        float reference[6] = {0.0f, 255.0f, 128.0f, 255.0f, 128.0f, 255.0f};
        ok = TIFFSetField(output, TIFFTAG_REFERENCEBLACKWHITE, reference);
    }
    if (ok && icc != nullptr && icc_length > 0)
        ok = TIFFSetField(output, TIFFTAG_ICCPROFILE, icc_length, icc);
    return ok;
}

bool write_strip(TIFF* output, const uint8_t* data, size_t size)
{
    // libtiff takes a non-const pointer but only reads raw strip data.
    return TIFFWriteRawStrip(output, 0, const_cast<uint8_t*>(data), static_cast<tmsize_t>(size)) ==
           static_cast<tmsize_t>(size);
}

} // namespace

namespace {

// Where a stream comes from decides what happens when TIFF cannot hold it as it is: a JPEG
// file is decoded into a lossless page, a TIFF page is left to the caller's plain copy.
enum class StreamOrigin { Page, File };

constexpr int kMaxSequentialRewrites = 1;

// What the source page carries beside its stream, held before the page is read again.
struct SourceMetadata
{
    TIFF* page = nullptr;
    std::vector<uint8_t> icc;
    PageDirectories directories;
};

int stream_to_page(TIFF* output, const uint8_t* data, size_t size, float xres, float yres,
                   const SourceMetadata& source, StreamOrigin origin, int rewrites)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (output == nullptr)
        return 0;

    JpegStreamInfo info;
    info.xres = xres;
    info.yres = yres;
    // Only what the header gave matters: a stream that fails later is still kept as it is.
    probe_jpeg_stream(data, size, info);
    if (info.width == 0 || info.height == 0)
        return 0;

    if (info.kind == JpegCmyk)
        return import_image_data(output, data, size);

    const auto cannot_hold = [&]() {
        return origin == StreamOrigin::File ? import_image_data(output, data, size) : 0;
    };
    if (info.progressive && rewrites < kMaxSequentialRewrites &&
        count_jpeg_scans(data, size) <= kMaxJpegScans) {
        // TIFF readers need not accept a progressive page: the same coefficients in baseline
        // order make one they all read. A stream the library cannot rewrite (too large to
        // hold, damaged, or of so many scans that reading them would take minutes) is kept
        // as it is, as before.
        std::vector<uint8_t> sequential;
        if (rewrite_jpeg_sequential(data, size, sequential))
            return stream_to_page(output, sequential.data(), sequential.size(), xres, yres, source,
                                  origin, rewrites + 1);
    }

    const uint16_t photometric = photometric_for(info);
    uint16_t subsampling[2] = {1, 1};
    if (photometric == 0 || !tiff_subsampling(info, photometric, subsampling))
        return cannot_hold();

    const bool stream_has_icc = !info.icc.empty();
    const std::vector<uint8_t>& profile = stream_has_icc ? info.icc : source.icc;
    const uint8_t* icc = profile.empty() ? nullptr : profile.data();
    const auto icc_length = static_cast<uint32_t>(profile.size());
    // The EXIF and GPS directories are written before any tag of the page is set.
    source.directories.write(output);
    if (!set_page_tags(output, info, photometric, subsampling, icc, icc_length, stream_has_icc)) {
        discard_directory(output);
        return 0;
    }
    if (source.page != nullptr) {
        copy_descriptive_tags(source.page, output);
        copy_metadata_blobs(source.page, output);
    }
    // A file's EXIF orientation says how the picture is shown; a page's own tag is copied above.
    if (origin == StreamOrigin::File && info.orientation > 1 &&
        !TIFFSetField(output, TIFFTAG_ORIENTATION, static_cast<uint16_t>(info.orientation))) {
        discard_directory(output);
        return 0;
    }

    bool written = false;
    if (stream_has_icc) {
        // The profile now lives in the tag; the segments that carried it leave the strip.
        std::vector<uint8_t> stream(data, data + size);
        size_t stream_size = stream.size();
        strip_app2_segments(stream.data(), &stream_size);
        info.icc = {};
        written = write_strip(output, stream.data(), stream_size);
    } else {
        written = write_strip(output, data, size);
    }
    if (!written) {
        discard_directory(output);
        return 0;
    }
    return TIFFWriteDirectory(output);
}

} // namespace

int jpeg_to_tiff_page(TIFF* output, const uint8_t* data, size_t size, float xres, float yres,
                      const uint8_t* fallback_icc, uint32_t fallback_icc_length, TIFF* source_page)
{
    SourceMetadata source;
    source.page = source_page;
    // Held before the source page is read again for its EXIF and GPS directories.
    if (fallback_icc != nullptr && fallback_icc_length > 0)
        source.icc.assign(fallback_icc, fallback_icc + fallback_icc_length);
    if (source_page != nullptr) {
        source.directories = PageDirectories::read(source_page);
        if (!source.directories.page_reselected())
            return 0;
    }
    return stream_to_page(output, data, size, xres, yres, source, StreamOrigin::Page, 0);
}

int jpeg_file_to_tiff_page(TIFF* output, const uint8_t* data, size_t size)
{
    return stream_to_page(output, data, size, 0, 0, SourceMetadata{}, StreamOrigin::File, 0);
}

int strip_app2_segments(uint8_t* data, size_t* size)
{
    if (data == nullptr || size == nullptr)
        return 0;
    const size_t end = *size;
    // Bytes before `read` that are kept have been moved down to before `write`; the
    // removed segments are never copied, so the walk stays linear.
    size_t read = 0;
    size_t write = 0;
    const auto keep = [&](size_t count) {
        if (write != read)
            std::memmove(data + write, data + read, count);
        write += count;
        read += count;
    };
    const auto finish = [&](int result) {
        keep(end - read);
        *size = write;
        return result;
    };

    while (read < end) {
        if (data[read] != 0xFF) {
            const void* next = std::memchr(data + read, 0xFF, end - read);
            keep(next ? static_cast<const uint8_t*>(next) - (data + read) : end - read);
            continue;
        }
        if (end - read < 2)
            return finish(0);
        const uint8_t code = data[read + 1];
        if (code == 0xFF) {
            keep(1);
            continue;
        }
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9)) {
            keep(2);
            continue;
        }
        if (code == 0xDA)
            return finish(1);
        if (end - read < 4)
            return finish(0);
        const size_t length = static_cast<size_t>(data[read + 2]) << 8 | data[read + 3];
        if (length < 2 || length > end - read - 2)
            return finish(0);
        if (code == 0xE2)
            read += 2 + length;
        else
            keep(2 + length);
    }
    return finish(0);
}
