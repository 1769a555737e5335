#include "tiffio/page_copier.h"
#include "tiffio/page_metadata.h"

#include <memory>
#include <new>

namespace {

// A field that libtiff itself defines for this handle. A field it made up for a tag it did not
// know hands out a count and an array, which a fetch into a single value would overrun.
const TIFFField* known_field(TIFF* tif, uint32_t tag)
{
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    return field != nullptr && !TIFFFieldIsAnonymous(field) ? field : nullptr;
}

template <typename... Out> bool fetch(TIFF* tif, uint32_t tag, Out*... values)
{
    return known_field(tif, tag) != nullptr && TIFFGetField(tif, tag, values...) == 1;
}

void copy_uint32(TIFF* in, TIFF* out, uint32_t tag)
{
    uint32_t value = 0;
    if (fetch(in, tag, &value))
        TIFFSetField(out, tag, value);
}

void copy_uint16(TIFF* in, TIFF* out, uint32_t tag)
{
    uint16_t value = 0;
    if (fetch(in, tag, &value))
        TIFFSetField(out, tag, static_cast<int>(value));
}

void copy_uint16_pair(TIFF* in, TIFF* out, uint32_t tag)
{
    uint16_t first = 0;
    uint16_t second = 0;
    if (fetch(in, tag, &first, &second))
        TIFFSetField(out, tag, static_cast<int>(first), static_cast<int>(second));
}

void copy_uint16_quad(TIFF* in, TIFF* out, uint32_t tag)
{
    uint16_t* arrays[4] = {nullptr, nullptr, nullptr, nullptr};
    if (fetch(in, tag, &arrays[0], &arrays[1], &arrays[2], &arrays[3]))
        TIFFSetField(out, tag, arrays[0], arrays[1], arrays[2], arrays[3]);
}

void copy_float(TIFF* in, TIFF* out, uint32_t tag)
{
    float value = 0;
    if (fetch(in, tag, &value))
        TIFFSetField(out, tag, static_cast<double>(value));
}

void copy_double(TIFF* in, TIFF* out, uint32_t tag)
{
    double value = 0;
    if (fetch(in, tag, &value))
        TIFFSetField(out, tag, value);
}

void copy_text(TIFF* in, TIFF* out, uint32_t tag)
{
    const char* text = nullptr;
    if (fetch(in, tag, &text) && text != nullptr)
        TIFFSetField(out, tag, text);
}

// An array tag in the form libtiff hands it out: with a 16- or 32-bit count in front, or,
// for a tag of fixed length, the array alone. Copied only when it holds something.
void copy_array(TIFF* in, TIFF* out, uint32_t tag)
{
    const TIFFField* field = known_field(in, tag);
    if (field == nullptr)
        return;
    void* data = nullptr;
    switch (TIFFFieldSetGetCountSize(field)) {
    case 0:
        // Only a fixed-length array comes as a bare pointer; a single value does not.
        if (TIFFFieldReadCount(field) > 1 && TIFFGetField(in, tag, &data) == 1 && data != nullptr)
            TIFFSetField(out, tag, data);
        break;
    case 2: {
        uint16_t count = 0;
        if (TIFFGetField(in, tag, &count, &data) == 1 && count != 0 && data != nullptr)
            TIFFSetField(out, tag, static_cast<int>(count), data);
        break;
    }
    case 4: {
        uint32_t count = 0;
        if (TIFFGetField(in, tag, &count, &data) == 1 && count != 0 && data != nullptr)
            TIFFSetField(out, tag, count, data);
        break;
    }
    default:
        break;
    }
}

void copy_jpeg_tables(TIFF* in, TIFF* out)
{
    uint32_t count = 0;
    void* data = nullptr;
    if (fetch(in, TIFFTAG_JPEGTABLES, &count, &data) && count != 0 && data != nullptr)
        TIFFSetField(out, TIFFTAG_JPEGTABLES, count, data);
}

void copy_color_map(TIFF* in, TIFF* out)
{
    uint16_t in_bits = 0;
    uint16_t out_bits = 0;
    // The output takes 2^BitsPerSample entries from each array; the input's arrays have that
    // many only when both pages agree on a depth a palette can have.
    if (!TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &in_bits) ||
        !TIFFGetFieldDefaulted(out, TIFFTAG_BITSPERSAMPLE, &out_bits) || in_bits != out_bits ||
        in_bits == 0 || in_bits > 16)
        return;
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (fetch(in, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue)
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
}

constexpr uint32_t text_tags[] = {
    TIFFTAG_ARTIST,       TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
    TIFFTAG_MODEL,        TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME,
    TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME,         TIFFTAG_DOCUMENTNAME};

void copy_text_tags(TIFF* in, TIFF* out)
{
    for (uint32_t tag : text_tags)
        copy_text(in, out, tag);
}

constexpr int variable_count = 65535;

struct GenericTag
{
    uint32_t tag;
    int count;
    TIFFDataType type;
};

constexpr GenericTag generic_tags[] = {
    {TIFFTAG_WHITEPOINT, variable_count, TIFF_RATIONAL},
    {TIFFTAG_PRIMARYCHROMATICITIES, variable_count, TIFF_RATIONAL},
    {TIFFTAG_HALFTONEHINTS, 2, TIFF_SHORT},
    {TIFFTAG_INKSET, 1, TIFF_SHORT},
    {TIFFTAG_DOTRANGE, 2, TIFF_SHORT},
    {TIFFTAG_YCBCRCOEFFICIENTS, variable_count, TIFF_RATIONAL},
    {TIFFTAG_YCBCRSUBSAMPLING, 2, TIFF_SHORT},
    {TIFFTAG_YCBCRPOSITIONING, 1, TIFF_SHORT},
    {TIFFTAG_REFERENCEBLACKWHITE, variable_count, TIFF_RATIONAL},
    {TIFFTAG_SMINSAMPLEVALUE, 1, TIFF_DOUBLE},
    {TIFFTAG_SMAXSAMPLEVALUE, 1, TIFF_DOUBLE},
    {TIFFTAG_STONITS, 1, TIFF_DOUBLE},
};

void copy_tags(TIFF* in, TIFF* out)
{
    for (uint32_t tag : {TIFFTAG_SUBFILETYPE, TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH,
                         TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH})
        copy_uint32(in, out, tag);
    for (uint32_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION})
        copy_uint16(in, out, tag);

    uint16_t compression = 0;
    if (fetch(in, TIFFTAG_COMPRESSION, &compression) && compression == COMPRESSION_JPEG)
        copy_jpeg_tables(in, out);

    for (uint32_t tag :
         {TIFFTAG_PHOTOMETRIC, TIFFTAG_PREDICTOR, TIFFTAG_THRESHHOLDING, TIFFTAG_FILLORDER,
          TIFFTAG_ORIENTATION, TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE})
        copy_uint16(in, out, tag);
    copy_float(in, out, TIFFTAG_XRESOLUTION);
    copy_float(in, out, TIFFTAG_YRESOLUTION);
    copy_uint32(in, out, TIFFTAG_GROUP3OPTIONS);
    copy_uint32(in, out, TIFFTAG_GROUP4OPTIONS);
    copy_uint16(in, out, TIFFTAG_RESOLUTIONUNIT);
    copy_uint16(in, out, TIFFTAG_PLANARCONFIG);
    copy_uint32(in, out, TIFFTAG_ROWSPERSTRIP);
    copy_float(in, out, TIFFTAG_XPOSITION);
    copy_float(in, out, TIFFTAG_YPOSITION);
    copy_uint32(in, out, TIFFTAG_IMAGEDEPTH);
    copy_uint32(in, out, TIFFTAG_TILEDEPTH);
    copy_uint16(in, out, TIFFTAG_SAMPLEFORMAT);
    copy_array(in, out, TIFFTAG_EXTRASAMPLES);

    for (const GenericTag& row : generic_tags)
        copy_tag(in, out, row.tag, row.count, row.type);

    copy_color_map(in, out);

    copy_text_tags(in, out);
    // The colour profile says how the pixels look; a page copied without it changes colour.
    copy_array(in, out, TIFFTAG_ICCPROFILE);
    // For an archive the descriptive metadata is part of the page.
    copy_metadata_blobs(in, out);

    copy_uint32(in, out, TIFFTAG_BADFAXLINES);
    copy_uint16(in, out, TIFFTAG_CLEANFAXDATA);
    copy_uint32(in, out, TIFFTAG_CONSECUTIVEBADFAXLINES);
    copy_uint32(in, out, TIFFTAG_FAXRECVPARAMS);
    copy_uint32(in, out, TIFFTAG_FAXRECVTIME);
    copy_text(in, out, TIFFTAG_FAXSUBADDRESS);
    copy_text(in, out, TIFFTAG_TARGETPRINTER);
}

// Strips and tiles differ only in the library calls that move them.
struct ChunkCalls
{
    tmsize_t (*read)(TIFF*, uint32_t, void*, tmsize_t);
    tmsize_t (*write)(TIFF*, uint32_t, void*, tmsize_t);
    tmsize_t decoded_size;
    uint32_t count;
};

// The work buffer: one strip or tile at a time, replaced (not copied) when a larger one
// comes along, since its old content is never needed again.
class WorkBuffer
{
  public:
    bool reserve(uint64_t size)
    {
        if (size <= m_size)
            return true;
        m_data.reset();
        m_size = 0;
        m_data.reset(new (std::nothrow) uint8_t[size]);
        if (!m_data)
            return false;
        m_size = size;
        return true;
    }
    uint8_t* data() const { return m_data.get(); }

  private:
    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_size = 0;
};

uint64_t file_size_of(TIFF* in)
{
    const TIFFSizeProc size_of = TIFFGetSizeProc(in);
    return size_of != nullptr ? size_of(TIFFClientdata(in)) : 0;
}

// The stored bytes of a strip or tile lie inside the file.
bool chunk_in_file(TIFF* in, uint32_t index, uint64_t file_size)
{
    const uint64_t offset = TIFFGetStrileOffset(in, index);
    const uint64_t byte_count = TIFFGetStrileByteCount(in, index);
    return byte_count <= file_size && offset <= file_size - byte_count &&
           byte_count <= static_cast<uint64_t>(TIFF_TMSIZE_T_MAX);
}

int copy_chunks(TIFF* in, TIFF* out, const ChunkCalls& calls)
{
    // Raw bytes lie inside the file, so its size bounds every buffer: a decoded size or a
    // byte count that claims more is not believed.
    const uint64_t file_size = file_size_of(in);
    const uint64_t decoded_size =
        calls.decoded_size > 0 ? static_cast<uint64_t>(calls.decoded_size) : 0;
    WorkBuffer buffer;
    if (!buffer.reserve(decoded_size < file_size ? decoded_size : file_size))
        return 0;
    for (uint32_t index = 0; index < calls.count; ++index) {
        if (!chunk_in_file(in, index, file_size))
            return 0;
        const uint64_t byte_count = TIFFGetStrileByteCount(in, index);
        if (!buffer.reserve(byte_count))
            return 0;
        const auto size = static_cast<tmsize_t>(byte_count);
        if (calls.read(in, index, buffer.data(), size) != size)
            return 0;
        if (calls.write(out, index, buffer.data(), size) != size)
            return 0;
    }
    return 1;
}

// A decoded strip or tile may outgrow its stored bytes by the codec's ratio, but neither
// LZW, Deflate nor PackBits reaches 4096:1, so a claim beyond that ratio to the whole file
// (or beyond 1 GiB) comes from a damaged or hostile file and is refused before allocating.
constexpr uint64_t max_decoded_chunk = uint64_t{1} << 30;
constexpr uint64_t max_expansion = 4096;

uint64_t decoded_chunk_cap(uint64_t file_size)
{
    if (file_size >= max_decoded_chunk / max_expansion)
        return max_decoded_chunk;
    return file_size * max_expansion;
}

// Samples wider than a byte are stored in the file's byte order; a raw copy into an output
// of the other order would read back with every sample swapped. JPEG and SGI LogLuv code
// their data byte by byte, and the floating-point predictor stores each sample's bytes
// most significant first whatever the file's order: those stay raw. (libtiff 4.5 also
// encodes that predictor wrongly into a file of the other byte order.)
bool samples_need_swapping(TIFF* in, TIFF* out)
{
    if ((TIFFIsBigEndian(in) != 0) == (TIFFIsBigEndian(out) != 0))
        return false;
    uint16_t bits = 1;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    if (fetch(in, TIFFTAG_PREDICTOR, &predictor) && predictor == PREDICTOR_FLOATINGPOINT)
        return false;
    switch (compression) {
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
    case COMPRESSION_SGILOG:
    case COMPRESSION_SGILOG24:
        return false;
    default:
        return bits > 8;
    }
}

// Decodes each strip or tile into host order and encodes it again with the same compression
// and predictor in the output's byte order: the samples stay exactly as they were.
int recode_chunks(TIFF* in, TIFF* out, const ChunkCalls& calls)
{
    if (calls.count == 0)
        return 1;
    const uint64_t file_size = file_size_of(in);
    if (calls.decoded_size <= 0 ||
        static_cast<uint64_t>(calls.decoded_size) > decoded_chunk_cap(file_size))
        return 0;
    WorkBuffer buffer;
    if (!buffer.reserve(static_cast<uint64_t>(calls.decoded_size)))
        return 0;
    for (uint32_t index = 0; index < calls.count; ++index) {
        if (!chunk_in_file(in, index, file_size))
            return 0;
        // The last strip of a plane may be shorter; the read says how much it holds.
        const tmsize_t size = calls.read(in, index, buffer.data(), calls.decoded_size);
        if (size <= 0 || calls.write(out, index, buffer.data(), size) != size)
            return 0;
    }
    return 1;
}

ChunkCalls raw_calls(TIFF* in)
{
    if (TIFFIsTiled(in))
        return {TIFFReadRawTile, TIFFWriteRawTile, TIFFTileSize(in), TIFFNumberOfTiles(in)};
    return {TIFFReadRawStrip, TIFFWriteRawStrip, TIFFStripSize(in), TIFFNumberOfStrips(in)};
}

ChunkCalls decoding_calls(TIFF* in)
{
    if (TIFFIsTiled(in))
        return {TIFFReadEncodedTile, TIFFWriteEncodedTile, TIFFTileSize(in), TIFFNumberOfTiles(in)};
    return {TIFFReadEncodedStrip, TIFFWriteEncodedStrip, TIFFStripSize(in), TIFFNumberOfStrips(in)};
}

} // namespace

void copy_tag(TIFF* input, TIFF* output, uint32_t tag, int count, TIFFDataType type)
{
    switch (type) {
    case TIFF_SHORT:
        if (count == 1)
            copy_uint16(input, output, tag);
        else if (count == 2)
            copy_uint16_pair(input, output, tag);
        else if (count == 4)
            copy_uint16_quad(input, output, tag);
        else if (count == -1 || count == variable_count)
            copy_array(input, output, tag);
        break;
    case TIFF_LONG:
        copy_uint32(input, output, tag);
        break;
    case TIFF_RATIONAL:
        if (count == 1)
            copy_float(input, output, tag);
        else if (count == -1 || count == variable_count)
            copy_array(input, output, tag);
        break;
    case TIFF_DOUBLE:
        if (count == 1)
            copy_double(input, output, tag);
        else if (count == -1 || count == variable_count)
            copy_array(input, output, tag);
        break;
    case TIFF_ASCII:
        copy_text(input, output, tag);
        break;
    default:
        TIFFError(TIFFFileName(input), "Data type %d is not supported, tag %d skipped.",
                  static_cast<int>(type), static_cast<int>(tag));
        break;
    }
}

void copy_descriptive_tags(TIFF* input, TIFF* output)
{
    if (input == nullptr || output == nullptr)
        return;
    copy_text_tags(input, output);
    copy_uint16(input, output, TIFFTAG_ORIENTATION);
}

int copy_page(TIFF* input, TIFF* output)
{
    if (input == nullptr || output == nullptr)
        return 0;
    // libtiff writes the EXIF and GPS directories while no tag of the page is set yet.
    const PageDirectories directories = PageDirectories::read(input);
    if (!directories.page_reselected())
        return 0;
    directories.write(output);
    copy_tags(input, output);
    if (samples_need_swapping(input, output))
        return recode_chunks(input, output, decoding_calls(input));
    return copy_chunks(input, output, raw_calls(input));
}
