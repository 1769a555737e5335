/*
 * Writes the description of the current TIFF directory as indented text lines. print_directory
 * prints a header with the directory offset, then calls a fixed sequence of helpers. Each helper
 * reads its tags with TIFFGetField and writes a line only for the tags the directory holds. Small
 * helpers for text, short, double and named-enumeration tags reduce most tags to one call. The
 * generic tag list and the codec-specific lines come after every fixed line.
 */
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "dump/directory_parts.h"
#include "dump/structure_writer.h"
#include "dump/text_output.h"
#include "dump/value_names.h"

using namespace dump;

namespace {

// Each print_ function below writes one numbered line (or group of lines) of the directory
// description when its tag is present.

void print_subfile_type(TIFF* tiff, std::FILE* out)
{
    uint32_t value = 0;
    if (!TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &value))
        return;
    // Every listed bit that is set is named, the names joined by "/", followed by the whole value
    // in decimal and hex. For example, a value with the reduced-image and mask bits set prints
    // "reduced-resolution image/transparency mask". Unlisted bits show only in the numbers.
    static const struct
    {
        uint32_t bit;
        const char* name;
    } bits[] = {{FILETYPE_REDUCEDIMAGE, "reduced-resolution image"},
                {FILETYPE_PAGE, "multi-page document"},
                {FILETYPE_MASK, "transparency mask"}};
    std::fputs("  Subfile Type:", out);
    const char* separator = " ";
    for (const auto& bit : bits) {
        if (value & bit.bit) {
            std::fprintf(out, "%s%s", separator, bit.name);
            separator = "/";
        }
    }
    std::fprintf(out, " (%" PRIu32 " = 0x%" PRIx32 ")%s", value, value, line_end);
}

void print_dimensions(TIFF* tiff, std::FILE* out)
{
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t depth = 0;
    // The bitwise | makes both reads run, so the line appears when either dimension is present and
    // a missing one prints as 0. A logical || would skip the length read once the width read
    // succeeded.
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) |
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length)) {
        std::fprintf(out, "  Image Width: %" PRIu32 " Image Length: %" PRIu32, width, length);
        // Depth is appended to the same line only when the tag is present.
        if (TIFFGetField(tiff, TIFFTAG_IMAGEDEPTH, &depth))
            std::fprintf(out, " Image Depth: %" PRIu32, depth);
        std::fputs(line_end, out);
    }
    uint32_t full_width = 0;
    uint32_t full_length = 0;
    // The same non-short-circuit | applies here: either full dimension alone prints the line, with
    // the other shown as 0.
    if (TIFFGetField(tiff, TIFFTAG_PIXAR_IMAGEFULLWIDTH, &full_width) |
        TIFFGetField(tiff, TIFFTAG_PIXAR_IMAGEFULLLENGTH, &full_length))
        std::fprintf(out, "  Pixar Full Image Width: %" PRIu32 " Full Image Length: %" PRIu32 "%s",
                     full_width, full_length, line_end);
}

void print_text_field(TIFF* tiff, std::FILE* out, uint32_t tag, const char* label)
{
    const char* text = nullptr;
    // A tag that reads but yields a null string prints nothing.
    if (TIFFGetField(tiff, tag, &text) && text != nullptr)
        print_text_tag(out, label, text);
}

void print_matrix(TIFF* tiff, std::FILE* out, uint32_t tag, const char* heading)
{
    const float* matrix = nullptr;
    if (!TIFFGetField(tiff, tag, &matrix) || matrix == nullptr)
        return;
    std::fprintf(out, "  %s:%s", heading, line_end);
    // The value is taken as 16 floats, four rows of four, printed as one tab-indented line per
    // row.
    for (int row = 0; row < 4; ++row) {
        const float* values = matrix + 4 * row;
        std::fprintf(out, "\t%g %g %g %g%s", double(values[0]), double(values[1]),
                     double(values[2]), double(values[3]), line_end);
    }
}

void print_pixar_fields(TIFF* tiff, std::FILE* out)
{
    print_text_field(tiff, out, TIFFTAG_PIXAR_TEXTUREFORMAT, "Texture Format");
    print_text_field(tiff, out, TIFFTAG_PIXAR_WRAPMODES, "Texture Wrap Modes");
    float cotangent = 0;
    if (TIFFGetField(tiff, TIFFTAG_PIXAR_FOVCOT, &cotangent))
        std::fprintf(out, "  Field of View Cotangent: %g%s", double(cotangent), line_end);
    print_matrix(tiff, out, TIFFTAG_PIXAR_MATRIX_WORLDTOSCREEN, "Matrix NP");
    print_matrix(tiff, out, TIFFTAG_PIXAR_MATRIX_WORLDTOCAMERA, "Matrix Nl");
}

void print_tiles(TIFF* tiff, std::FILE* out)
{
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t depth = 0;
    // As with the image size, the | evaluates both reads, and either tile dimension alone is
    // enough to print the line.
    if (!(TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &width) |
          TIFFGetField(tiff, TIFFTAG_TILELENGTH, &length)))
        return;
    std::fprintf(out, "  Tile Width: %" PRIu32 " Tile Length: %" PRIu32, width, length);
    if (TIFFGetField(tiff, TIFFTAG_TILEDEPTH, &depth))
        std::fprintf(out, " Tile Depth: %" PRIu32, depth);
    std::fputs(line_end, out);
}

void print_resolution_and_position(TIFF* tiff, std::FILE* out)
{
    float x = 0;
    float y = 0;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) | TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y)) {
        std::fprintf(out, "  Resolution: %g, %g", double(x), double(y));
        uint16_t unit = 0;
        // The unit is added to the resolution line only when its tag is present; a unit without a
        // name prints its number in parentheses.
        if (TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit)) {
            if (const char* name = resolution_unit_name(unit))
                std::fputs(name, out);
            else
                std::fprintf(out, " (unit %u = 0x%x)", unsigned(unit), unsigned(unit));
        }
        std::fputs(line_end, out);
    }
    // This reset stops a failed position read from printing a value left over from the resolution.
    // For example, with only XPosition present, y would otherwise show the Y resolution.
    x = y = 0;
    if (TIFFGetField(tiff, TIFFTAG_XPOSITION, &x) | TIFFGetField(tiff, TIFFTAG_YPOSITION, &y))
        std::fprintf(out, "  Position: %g, %g%s", double(x), double(y), line_end);
}

// A 16-bit enumerated tag: the label, then its value's name or number.
void print_named_short(TIFF* tiff, std::FILE* out, uint32_t tag, const char* label,
                       const char* (*name_of)(uint32_t))
{
    uint16_t value = 0;
    if (!TIFFGetField(tiff, tag, &value))
        return;
    std::fprintf(out, "  %s: ", label);
    print_value_name(out, name_of(value), value);
}

void print_short(TIFF* tiff, std::FILE* out, uint32_t tag, const char* label)
{
    uint16_t value = 0;
    if (TIFFGetField(tiff, tag, &value))
        std::fprintf(out, "  %s: %u%s", label, unsigned(value), line_end);
}

void print_double(TIFF* tiff, std::FILE* out, uint32_t tag, const char* label)
{
    double value = 0;
    if (TIFFGetField(tiff, tag, &value))
        std::fprintf(out, "  %s: %g%s", label, value, line_end);
}

void print_compression_and_photometric(TIFF* tiff, std::FILE* out)
{
    uint16_t compression = 0;
    if (TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression)) {
        std::fputs("  Compression Scheme: ", out);
        // TIFFFindCODEC looks the scheme up among libtiff's codecs; when none matches, a null name
        // is passed along with the number.
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        print_value_name(out, codec != nullptr ? codec->name : nullptr, compression);
    }
    print_named_short(tiff, out, TIFFTAG_PHOTOMETRIC, "Photometric Interpretation",
                      photometric_name);
}

void print_extra_samples(TIFF* tiff, std::FILE* out)
{
    uint16_t count = 0;
    const uint16_t* kinds = nullptr;
    // ExtraSamples yields a count and an array of kinds; a zero count or a null array prints
    // nothing at all.
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || kinds == nullptr)
        return;
    std::fprintf(out, "  Extra Samples: %u<", unsigned(count));
    const char* separator = "";
    // Each kind prints its name, or its number in decimal and hex, joined by ", ". For example,
    // count 2 with an unnamed second kind 99 prints "2<name, 99 (0x63)>".
    for (uint16_t i = 0; i < count; ++i) {
        if (const char* name = extra_sample_name(kinds[i]))
            std::fprintf(out, "%s%s", separator, name);
        else
            std::fprintf(out, "%s%u (0x%x)", separator, unsigned(kinds[i]), unsigned(kinds[i]));
        separator = ", ";
    }
    std::fprintf(out, ">%s", line_end);
}

void print_inks(TIFF* tiff, std::FILE* out)
{
    double nits = 0;
    if (TIFFGetField(tiff, TIFFTAG_STONITS, &nits))
        std::fprintf(out, "  Sample to Nits conversion factor: %.4e%s", nits, line_end);
    print_named_short(tiff, out, TIFFTAG_INKSET, "Ink Set", ink_set_name);

    const char* names = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_INKNAMES, &names) && names != nullptr) {
        // libtiff keeps NumberOfInks equal to the count of NUL-terminated names it accepted,
        // which bounds the walk to the value.
        uint16_t samples = 1;
        uint16_t inks = 1;
        // SamplesPerPixel falls back to libtiff's default when absent. Both counts start at 1, so
        // a failed NumberOfInks read still allows one name.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff, TIFFTAG_NUMBEROFINKS, &inks);
        // The walk stops at the smaller count: with 4 samples and 5 inks, four names are printed,
        // each step moving the pointer past the name's terminating NUL.
        const unsigned shown = std::min(samples, inks);
        std::fputs("  Ink Names: ", out);
        const char* name = names;
        for (unsigned i = 0; i < shown; ++i) {
            if (i > 0)
                std::fputs(", ", out);
            print_escaped(out, name);
            name += std::strlen(name) + 1;
        }
        std::fputs(line_end, out);
    }
    // Number of Inks gets its own line even though it also bounded the names above.
    print_short(tiff, out, TIFFTAG_NUMBEROFINKS, "Number of Inks");
    uint16_t low = 0;
    uint16_t high = 0;
    // DotRange is fetched as two shorts and printed as low-high.
    if (TIFFGetField(tiff, TIFFTAG_DOTRANGE, &low, &high))
        std::fprintf(out, "  Dot Range: %u-%u%s", unsigned(low), unsigned(high), line_end);
    print_text_field(tiff, out, TIFFTAG_TARGETPRINTER, "Target Printer");
}

void print_ycbcr(TIFF* tiff, std::FILE* out)
{
    uint16_t horizontal = 0;
    uint16_t vertical = 0;
    if (TIFFGetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical))
        std::fprintf(out, "  YCbCr Subsampling: %u, %u%s", unsigned(horizontal), unsigned(vertical),
                     line_end);
    print_named_short(tiff, out, TIFFTAG_YCBCRPOSITIONING, "YCbCr Positioning",
                      ycbcr_positioning_name);
    const float* coefficients = nullptr;
    // The coefficients are read as an array, and its first three floats are printed.
    if (TIFFGetField(tiff, TIFFTAG_YCBCRCOEFFICIENTS, &coefficients) && coefficients != nullptr)
        std::fprintf(out, "  YCbCr Coefficients: %g, %g, %g%s", double(coefficients[0]),
                     double(coefficients[1]), double(coefficients[2]), line_end);
}

void print_text_tags(TIFF* tiff, std::FILE* out)
{
    static const struct
    {
        uint32_t tag;
        const char* label;
    } tags[] = {{TIFFTAG_ARTIST, "Artist"},
                {TIFFTAG_DATETIME, "Date & Time"},
                {TIFFTAG_HOSTCOMPUTER, "Host Computer"},
                {TIFFTAG_COPYRIGHT, "Copyright"},
                {TIFFTAG_DOCUMENTNAME, "Document Name"},
                {TIFFTAG_IMAGEDESCRIPTION, "Image Description"},
                {TIFFTAG_MAKE, "Make"},
                {TIFFTAG_MODEL, "Model"}};
    // Tags print in table order, and absent ones are skipped.
    for (const auto& tag : tags)
        print_text_field(tiff, out, tag.tag, tag.label);
}

void print_layout(TIFF* tiff, std::FILE* out)
{
    print_named_short(tiff, out, TIFFTAG_ORIENTATION, "Orientation", orientation_name);
    print_short(tiff, out, TIFFTAG_SAMPLESPERPIXEL, "Samples/Pixel");
    uint32_t rows = 0;
    if (TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows)) {
        // UINT32_MAX is printed as "(infinite)" and any other count as the number.
        if (rows == UINT32_MAX)
            std::fprintf(out, "  Rows/Strip: (infinite)%s", line_end);
        else
            std::fprintf(out, "  Rows/Strip: %" PRIu32 "%s", rows, line_end);
    }
    print_short(tiff, out, TIFFTAG_MINSAMPLEVALUE, "Min Sample Value");
    print_short(tiff, out, TIFFTAG_MAXSAMPLEVALUE, "Max Sample Value");
    print_double(tiff, out, TIFFTAG_SMINSAMPLEVALUE, "SMin Sample Value");
    print_double(tiff, out, TIFFTAG_SMAXSAMPLEVALUE, "SMax Sample Value");
    print_named_short(tiff, out, TIFFTAG_PLANARCONFIG, "Planar Configuration",
                      planar_configuration_name);
    print_text_field(tiff, out, TIFFTAG_PAGENAME, "Page Name");
    uint16_t number = 0;
    uint16_t total = 0;
    // PageNumber is fetched as two shorts and printed as number-total.
    if (TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &number, &total))
        std::fprintf(out, "  Page Number: %u-%u%s", unsigned(number), unsigned(total), line_end);
}

void print_colour(TIFF* tiff, std::FILE* out)
{
    const uint16_t* curves[3] = {};
    // Only the presence of the color map is reported; the three curve pointers are fetched but
    // never printed. The transfer function below is handled the same way.
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &curves[0], &curves[1], &curves[2]))
        std::fprintf(out, "  Color Map: (present)%s", line_end);
    const float* white = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_WHITEPOINT, &white) && white != nullptr)
        std::fprintf(out, "  White Point: %g-%g%s", double(white[0]), double(white[1]), line_end);
    const float* primaries = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) && primaries != nullptr)
        std::fprintf(out, "  Primary Chromaticities: %g,%g %g,%g %g,%g%s", double(primaries[0]),
                     double(primaries[1]), double(primaries[2]), double(primaries[3]),
                     double(primaries[4]), double(primaries[5]), line_end);
    const float* black_white = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, &black_white) && black_white != nullptr) {
        uint16_t samples = 1;
        // The defaulted read supplies libtiff's default sample count when the tag is absent.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        std::fprintf(out, "  Reference Black/White:%s", line_end);
        // The value holds three (low, high) pairs whatever the sample count.
        const int lines = std::min<int>(samples, 3);
        for (int i = 0; i < lines; ++i)
            std::fprintf(out, "    %2d: %5g %5g%s", i, double(black_white[2 * i]),
                         double(black_white[2 * i + 1]), line_end);
    }
    const uint16_t* transfer[3] = {};
    if (TIFFGetField(tiff, TIFFTAG_TRANSFERFUNCTION, &transfer[0], &transfer[1], &transfer[2]))
        std::fprintf(out, "  Transfer Function: (present)%s", line_end);
}

void print_block_size(TIFF* tiff, std::FILE* out, uint32_t tag, const char* label)
{
    uint32_t size = 0;
    const void* data = nullptr;
    // The size and the data pointer are fetched together, but only the size is printed.
    if (TIFFGetField(tiff, tag, &size, &data))
        std::fprintf(out, "  %s: <present>, %" PRIu32 " bytes%s", label, size, line_end);
}

void print_blocks(TIFF* tiff, std::FILE* out)
{
    print_block_size(tiff, out, TIFFTAG_ICCPROFILE, "ICC Profile");
    print_block_size(tiff, out, TIFFTAG_PHOTOSHOP, "Photoshop Data");
    print_block_size(tiff, out, TIFFTAG_RICHTIFFIPTC, "RichTIFFIPTC Data");

    uint16_t count = 0;
    const uint64_t* offsets = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets)) {
        std::fputs("  SubIFD Offsets:", out);
        // The loop also stops when the offsets pointer is null, which leaves a bare label line.
        for (uint16_t i = 0; offsets != nullptr && i < count; ++i)
            std::fprintf(out, " %5" PRIu64, offsets[i]);
        std::fputs(line_end, out);
    }

    uint32_t size = 0;
    const void* packet = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &size, &packet)) {
        std::fprintf(out, "  XMLPacket (XMP Metadata):%s", line_end);
        // The packet bytes are written raw, exactly `size` of them with no escaping, followed by a
        // line end.
        if (packet != nullptr)
            std::fwrite(packet, 1, size, out);
        std::fputs(line_end, out);
    }
}

} // namespace

void print_directory(TIFF* tiff, std::FILE* out)
{
    // The header gives the file offset of the directory libtiff currently has selected.
    std::fprintf(out, "TIFF Directory at offset 0x%" PRIx64 "%s", TIFFCurrentDirOffset(tiff),
                 line_end);
    print_subfile_type(tiff, out);
    print_dimensions(tiff, out);
    print_pixar_fields(tiff, out);
    print_tiles(tiff, out);
    print_resolution_and_position(tiff, out);
    print_short(tiff, out, TIFFTAG_BITSPERSAMPLE, "Bits/Sample");
    print_named_short(tiff, out, TIFFTAG_SAMPLEFORMAT, "Sample Format", sample_format_name);
    print_compression_and_photometric(tiff, out);
    print_extra_samples(tiff, out);
    print_inks(tiff, out);
    print_named_short(tiff, out, TIFFTAG_THRESHHOLDING, "Thresholding", thresholding_name);
    print_named_short(tiff, out, TIFFTAG_FILLORDER, "FillOrder", fill_order_name);
    print_ycbcr(tiff, out);
    uint16_t light = 0;
    uint16_t dark = 0;
    // HalftoneHints is fetched as two shorts in light, dark order.
    if (TIFFGetField(tiff, TIFFTAG_HALFTONEHINTS, &light, &dark))
        std::fprintf(out, "  Halftone Hints: light %u dark %u%s", unsigned(light), unsigned(dark),
                     line_end);
    print_text_tags(tiff, out);
    print_layout(tiff, out);
    print_colour(tiff, out);
    print_blocks(tiff, out);
    // The generic tags come after every fixed line, and the codec lines come last.
    print_generic_tags(tiff, out);
    print_codec_lines(tiff, out);
}
