/*
 * Builds a SourcePreview from a file's head and body: TIFF pages are counted with libtiff and the
 * first is read in bands of about 16 MiB, while other known kinds are read whole and decoded.
 * Either way each top-first RGBA row goes to a Shrinker, which averages rows into the cells of a
 * picture sized by fit_within. Running out of memory costs only the picture.
 */
#include "images/source_preview.h"

#include <algorithm>
#include <new>
#include <tiffio.h>

#include "images/decoded_image.h"
#include "images/image_import.h"
#include "images/jpeg_decoder.h"
#include "images/whole_file.h"
#include "tiffio/buffered_input.h"

namespace {

// The memory one band of a TIFF page may take while it is read.
constexpr uint64_t band_bytes = uint64_t{16} << 20;
// Larger pages get no picture: a page held in one strip is decoded again for every band, and
// the worker must stay quick for the rows in view.
constexpr uint64_t max_picture_pixels = uint64_t{256} << 20;
// Directories counted at most: a loop or a hostile chain stops here.
constexpr int max_counted_pages = 65535;

// Averages source pixels into the cells of the picture, one source row at a time.
class Shrinker
{
  public:
    // m_sums starts at zero for every cell of the fitted size.
    Shrinker(uint32_t width, uint32_t height, uint32_t max_side) : m_width(width), m_height(height)
    {
        fit_within(width, height, max_side, m_fit_width, m_fit_height);
        m_sums.assign(static_cast<size_t>(m_fit_width) * m_fit_height * 5, 0);
    }

    // Row `y` (from the top) as RGBA.
    void addRow(uint32_t y, const uint8_t* rgba)
    {
        // Rows map to cells by y * fit height / height, rounded down: with height 1000 and fit
        // height 100, rows 0 to 9 fill cell row 0. `y` must be below the height, and `rgba` must
        // hold width * 4 bytes.
        const size_t cell_row = static_cast<uint64_t>(y) * m_fit_height / m_height;
        uint64_t* cells = m_sums.data() + cell_row * m_fit_width * 5;
        for (uint32_t x = 0; x < m_width; ++x) {
            // Columns map to cells the same way.
            uint64_t* cell = cells + static_cast<uint64_t>(x) * m_fit_width / m_width * 5;
            for (int c = 0; c < 4; ++c)
                cell[c] += rgba[static_cast<size_t>(x) * 4 + c];
            ++cell[4];
        }
    }

    SmallRgba result() const
    {
        SmallRgba picture;
        picture.width = m_fit_width;
        picture.height = m_fit_height;
        picture.pixels.resize(static_cast<size_t>(m_fit_width) * m_fit_height * 4);
        // Each channel is the rounded mean (sum + count / 2) / count, so a sum of 5 over 2 pixels
        // gives 3; a cell that got no pixels stays 0.
        for (size_t i = 0; i < static_cast<size_t>(m_fit_width) * m_fit_height; ++i) {
            const uint64_t* cell = m_sums.data() + i * 5;
            for (int c = 0; c < 4; ++c)
                picture.pixels[i * 4 + c] =
                    cell[4] == 0 ? 0 : static_cast<uint8_t>((cell[c] + cell[4] / 2) / cell[4]);
        }
        return picture;
    }

  private:
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_fit_width = 1;
    uint32_t m_fit_height = 1;
    // Per cell, cells row by row: red, green, blue and alpha sums, then the pixel count.
    std::vector<uint64_t> m_sums;
};

// False, leaving `picture` as it was, when libtiff refuses the page, a side is zero or too large,
// the area exceeds max_picture_pixels, or a band read fails.
bool tiff_picture(TIFF* tiff, uint32_t max_side, SmallRgba& picture)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message))
        return false;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tiff, 0, message))
        return false;
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    bool ok = width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
              uint64_t{width} * height <= max_picture_pixels;
    if (ok) {
        // Top-left orientation makes row 0 of each band its top row, as addRow expects.
        image.req_orientation = ORIENTATION_TOPLEFT;
        const uint64_t row_bytes = uint64_t{width} * 4;
        // 16 MiB over the row size, kept between 1 and the height: a 4000-pixel row takes 16000
        // bytes, giving 1048 rows.
        const uint32_t band_rows =
            static_cast<uint32_t>(std::clamp<uint64_t>(band_bytes / row_bytes, 1, height));
        std::vector<uint32_t> band(static_cast<size_t>(width) * band_rows);
        std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
        Shrinker shrinker(width, height, max_side);
        for (uint32_t top = 0; top < height && ok; top += band_rows) {
            const uint32_t rows = std::min(band_rows, height - top);
            image.row_offset = static_cast<int>(top);
            image.col_offset = 0;
            ok = TIFFRGBAImageGet(&image, band.data(), width, rows) != 0;
            for (uint32_t y = 0; y < rows && ok; ++y) {
                const uint32_t* packed = band.data() + static_cast<size_t>(y) * width;
                for (uint32_t x = 0; x < width; ++x) {
                    row[x * 4 + 0] = static_cast<uint8_t>(TIFFGetR(packed[x]));
                    row[x * 4 + 1] = static_cast<uint8_t>(TIFFGetG(packed[x]));
                    row[x * 4 + 2] = static_cast<uint8_t>(TIFFGetB(packed[x]));
                    row[x * 4 + 3] = static_cast<uint8_t>(TIFFGetA(packed[x]));
                }
                shrinker.addRow(top + y, row.data());
            }
        }
        if (ok)
            picture = shrinker.result();
    }
    // Begin succeeded, so its state is freed on both paths.
    TIFFRGBAImageEnd(&image);
    return ok;
}

void tiff_preview(const std::wstring& path, uint32_t max_side, SourcePreview& preview)
{
    // A damaged file is told by the missing picture, not on the terminal.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    // The "m" flag keeps libtiff from memory-mapping the file.
    TIFF* tiff = open_buffered_input(path, "rm");
    if (tiff == nullptr)
        return;
    // The open directory is page one; each further directory read adds one, up to
    // max_counted_pages.
    int pages = 1;
    while (pages < max_counted_pages && TIFFReadDirectory(tiff))
        ++pages;
    preview.pages = pages;
    // Counting moved past the last directory, so the first is selected again.
    if (TIFFSetDirectory(tiff, 0))
        tiff_picture(tiff, max_side, preview.picture);
    TIFFClose(tiff);
}

// Pixel `x` of row `y` (from the top) of a decoded frame as RGBA.
void decoded_pixel(const DecodedImage& image, uint32_t x, uint32_t y, uint8_t* rgba)
{
    // Deep samples are 16-bit and top-first, kept as their high byte; one or two channels are
    // gray, and two or four end with alpha.
    if (image.is_deep()) {
        const int channels = image.deep_channels;
        const uint16_t* p =
            image.deep.data() + (static_cast<size_t>(y) * image.width + x) * channels;
        const bool colour = channels >= 3;
        for (int c = 0; c < 3; ++c)
            rgba[c] = static_cast<uint8_t>(p[colour ? c : 0] >> 8);
        rgba[3] = channels == 2 || channels == 4 ? static_cast<uint8_t>(p[channels - 1] >> 8) : 255;
        return;
    }
    // Flat rows are stored bottom first: with height 10, y 0 reads stored row 9.
    const uint32_t from_bottom = image.height - 1 - y;
    const uint8_t* row = image.row(from_bottom);
    // Stored as blue, green, red.
    if (image.bits_per_pixel == 24) {
        rgba[0] = row[x * 3 + 2];
        rgba[1] = row[x * 3 + 1];
        rgba[2] = row[x * 3 + 0];
    } else {
        const int bits = image.bits_per_pixel;
        // Indices fill a byte from its high bits: with 4 bits, x 3 is bit 12, so byte 1 at shift
        // 0, its low nibble.
        const size_t bit = static_cast<size_t>(x) * bits;
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        const unsigned index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
        // An index past the palette gives black.
        const PaletteEntry entry =
            index < image.palette.size() ? image.palette[index] : PaletteEntry{0, 0, 0};
        rgba[0] = entry[0];
        rgba[1] = entry[1];
        rgba[2] = entry[2];
    }
    rgba[3] = image.has_alpha() ? image.alpha_row(from_bottom)[x] : 255;
}

bool decoded_picture(const DecodedImage& image, uint32_t max_side, SmallRgba& picture)
{
    if (image.width == 0 || image.height == 0)
        return false;
    // Sizes are checked before any pixel is read, so decoded_pixel stays inside `deep`, `pixels`
    // and `alpha`.
    const bool deep_ok =
        image.is_deep() && image.deep_channels >= 1 && image.deep_channels <= 4 &&
        image.deep.size() >= static_cast<size_t>(image.width) * image.height * image.deep_channels;
    // Depth 8 goes through the palette like 1 and 4.
    const bool flat_ok = !image.is_deep() &&
                         (image.bits_per_pixel == 1 || image.bits_per_pixel == 4 ||
                          image.bits_per_pixel == 8 || image.bits_per_pixel == 24) &&
                         image.pixels.size() >= image.row_bytes() * image.height &&
                         (!image.has_alpha() ||
                          image.alpha.size() >= static_cast<size_t>(image.width) * image.height);
    if (!deep_ok && !flat_ok)
        return false;
    Shrinker shrinker(image.width, image.height, max_side);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x)
            decoded_pixel(image, x, y, row.data() + static_cast<size_t>(x) * 4);
        shrinker.addRow(y, row.data());
    }
    picture = shrinker.result();
    return true;
}

void image_preview(const std::wstring& path, uint32_t max_side, const uint8_t* head,
                   size_t head_length, SourcePreview& preview)
{
    // Nothing is read whole unless image_claims_allowed accepts the head and size.
    if (!image_claims_allowed(head, head_length, preview.size))
        return;
    std::vector<uint8_t> data;
    if (read_whole_file(path, data) == 0)
        return;
    // JPEG counts as one page; other kinds take their page count from the frame count.
    if (preview.kind == SourceKind::Jpeg) {
        DecodedImage image;
        if (decode_jpeg(data.data(), data.size(), image)) {
            preview.pages = 1;
            decoded_picture(image, max_side, preview.picture);
        }
        return;
    }
    for_each_image_frame(data.data(), data.size(), [&](DecodedImage& image) {
        preview.pages = image.frame_count > 1 ? image.frame_count : 1;
        decoded_picture(image, max_side, preview.picture);
        return 0;
    });
}

} // namespace

// A side above max_side scales both by max_side over the longer side, rounded: 4000 x 3000 with
// max_side 256 gives 256 x 192. Zero sides and a zero max_side count as 1.
void fit_within(uint32_t width, uint32_t height, uint32_t max_side, uint32_t& fit_width,
                uint32_t& fit_height)
{
    max_side = std::max<uint32_t>(max_side, 1);
    fit_width = std::max<uint32_t>(width, 1);
    fit_height = std::max<uint32_t>(height, 1);
    if (fit_width <= max_side && fit_height <= max_side)
        return;
    if (fit_width >= fit_height) {
        fit_height = static_cast<uint32_t>(
            std::max<uint64_t>(1, (uint64_t{fit_height} * max_side + fit_width / 2) / fit_width));
        fit_width = max_side;
    } else {
        fit_width = static_cast<uint32_t>(
            std::max<uint64_t>(1, (uint64_t{fit_width} * max_side + fit_height / 2) / fit_height));
        fit_height = max_side;
    }
}

SourcePreview source_preview(const std::wstring& path, uint32_t max_side)
{
    SourcePreview preview;
    uint8_t head[kImageHeadLength];
    const size_t head_length = read_file_head(path, head, sizeof head, preview.size);
    // A file that cannot be opened, is not regular or is empty keeps kind Unknown and no pages.
    if (head_length == 0)
        return preview;
    preview.kind = source_kind(head, head_length);
    try {
        if (preview.kind == SourceKind::Tiff)
            tiff_preview(path, max_side, preview);
        else if (preview.kind != SourceKind::Unknown)
            image_preview(path, max_side, head, head_length, preview);
    } catch (const std::bad_alloc&) {
        // Kind, size and any page count already set survive; only the picture is dropped.
        preview.picture = {};
    }
    return preview;
}
