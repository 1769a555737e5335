/*
 * Prints the codec-specific lines of a TIFF directory. print_codec_lines reads the Compression tag
 * and picks at most one group: the predictor line for LZW, Deflate and PixarLog, the JPEG tables
 * size for JPEG, or the fax lines for the CCITT schemes. Most codec tags are fetched only after
 * codec_field confirms that the codec itself defines them. Each line is written to `out` only when
 * its tag reads successfully, and option masks are spelled out bit by bit through print_options.
 */
#include <cinttypes>
#include <iterator>

#include "dump/directory_parts.h"
#include "dump/text_output.h"
#include "dump/value_names.h"

namespace dump {

namespace {

// The codec's own definition of the tag; an anonymous one (a tag the codec does not
// know) takes other arguments and must not be fetched as the codec's.
bool codec_field(TIFF* tiff, uint32_t tag)
{
    // TIFF_ANY matches the tag whatever data type it is registered with.
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    return field != nullptr && !TIFFFieldIsAnonymous(field);
}

bool uses_predictor(uint32_t compression)
{
    return compression == COMPRESSION_LZW || compression == COMPRESSION_DEFLATE ||
           compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_PIXARLOG;
}

bool uses_group3_options(uint32_t compression)
{
    return compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTRLE ||
           compression == COMPRESSION_CCITTRLEW;
}

void print_predictor(TIFF* tiff, std::FILE* out)
{
    uint16_t predictor = 0;
    if (!codec_field(tiff, TIFFTAG_PREDICTOR) || !TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor))
        return;
    std::fputs("  Predictor: ", out);
    // A known predictor prints its name just before the number; an unknown one prints only the
    // number and its hex form.
    if (const char* name = predictor_name(predictor))
        std::fputs(name, out);
    std::fprintf(out, "%u (0x%x)%s", unsigned(predictor), unsigned(predictor), line_end);
}

void print_jpeg_tables(TIFF* tiff, std::FILE* out)
{
    uint32_t size = 0;
    const void* tables = nullptr;
    // JPEGTables yields a byte count and a pointer; only the count is printed, and the table bytes
    // themselves are never written.
    if (codec_field(tiff, TIFFTAG_JPEGTABLES) &&
        TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &size, &tables))
        std::fprintf(out, "  JPEG Tables: (%" PRIu32 " bytes)%s", size, line_end);
}

struct OptionBit
{
    uint32_t bit;
    const char* name;
};

// Writes the label, then the name of each set bit in table order, then the whole mask in decimal
// and hex. The first name is preceded by a space and the rest by `later_separator`. Bits not
// listed in the table appear only in the numbers, and a mask of 0 prints just "  Group 3 Options:
// (0 = 0x0)".
void print_options(std::FILE* out, const char* label, uint32_t options, const OptionBit* bits,
                   size_t bit_count, const char* later_separator)
{
    std::fprintf(out, "  %s:", label);
    const char* separator = " ";
    for (size_t i = 0; i < bit_count; ++i) {
        if (options & bits[i].bit) {
            std::fprintf(out, "%s%s", separator, bits[i].name);
            separator = later_separator;
        }
    }
    std::fprintf(out, " (%" PRIu32 " = 0x%" PRIx32 ")%s", options, options, line_end);
}

void print_fax_lines(TIFF* tiff, std::FILE* out, uint32_t compression)
{
    // `options` serves both option tags, but at most one of the two blocks runs because CCITTFAX4
    // is not among the Group 3 schemes.
    uint32_t options = 0;
    if (compression == COMPRESSION_CCITTFAX4 && codec_field(tiff, TIFFTAG_GROUP4OPTIONS) &&
        TIFFGetField(tiff, TIFFTAG_GROUP4OPTIONS, &options)) {
        static const OptionBit bits[] = {{GROUP4OPT_UNCOMPRESSED, "uncompressed data"}};
        print_options(out, "Group 4 Options", options, bits, std::size(bits), " ");
    }
    if (uses_group3_options(compression) && codec_field(tiff, TIFFTAG_GROUP3OPTIONS) &&
        TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options)) {
        static const OptionBit bits[] = {{GROUP3OPT_2DENCODING, "2-d encoding"},
                                         {GROUP3OPT_FILLBITS, "EOL padding"},
                                         {GROUP3OPT_UNCOMPRESSED, "uncompressed data"}};
        print_options(out, "Group 3 Options", options, bits, std::size(bits), "+");
    }
    uint16_t clean = 0;
    if (codec_field(tiff, TIFFTAG_CLEANFAXDATA) &&
        TIFFGetField(tiff, TIFFTAG_CLEANFAXDATA, &clean)) {
        std::fputs("  Fax Data:", out);
        if (const char* name = clean_fax_data_name(clean))
            std::fputs(name, out);
        std::fprintf(out, " (%u = 0x%x)%s", unsigned(clean), unsigned(clean), line_end);
    }
    // `value` is reused for the following 32-bit tags; a successful read overwrites it before its
    // line is printed.
    uint32_t value = 0;
    if (codec_field(tiff, TIFFTAG_BADFAXLINES) && TIFFGetField(tiff, TIFFTAG_BADFAXLINES, &value))
        std::fprintf(out, "  Bad Fax Lines: %" PRIu32 "%s", value, line_end);
    if (codec_field(tiff, TIFFTAG_CONSECUTIVEBADFAXLINES) &&
        TIFFGetField(tiff, TIFFTAG_CONSECUTIVEBADFAXLINES, &value))
        std::fprintf(out, "  Consecutive Bad Fax Lines: %" PRIu32 "%s", value, line_end);
    if (TIFFGetField(tiff, TIFFTAG_FAXRECVPARAMS, &value))
        std::fprintf(out, "  Fax Receive Parameters: %08" PRIx32 "%s", value, line_end);
    const char* sub_address = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_FAXSUBADDRESS, &sub_address) && sub_address != nullptr)
        std::fprintf(out, "  Fax SubAddress: %s%s", sub_address, line_end);
    if (TIFFGetField(tiff, TIFFTAG_FAXRECVTIME, &value))
        std::fprintf(out, "  Fax Receive Time: %" PRIu32 " secs%s", value, line_end);
}

} // namespace

bool is_fax_compression(uint32_t compression)
{
    // These are the Group 3 schemes plus Group 4, the values that send print_codec_lines to
    // print_fax_lines.
    return uses_group3_options(compression) || compression == COMPRESSION_CCITTFAX4;
}

void print_codec_lines(TIFF* tiff, std::FILE* out)
{
    // Without a Compression tag the value stays COMPRESSION_NONE, which matches none of the
    // branches, so nothing is printed.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    if (uses_predictor(compression))
        print_predictor(tiff, out);
    else if (compression == COMPRESSION_JPEG)
        print_jpeg_tables(tiff, out);
    else if (is_fax_compression(compression))
        print_fax_lines(tiff, out, compression);
}

} // namespace dump
