#include <cinttypes>
#include <cstring>

#include "dump/directory_parts.h"
#include "dump/text_output.h"

namespace dump {

namespace {

// Tags that the fixed lines of the description print; the generic lines never repeat them.
bool printed_by_fixed_lines(uint32_t tag)
{
    static const uint32_t tags[] = {
        254,   256, 257, 32997, 33300, 33301, 33302, 33303, 33304, 33305, 33306, 322,   323,
        32998, 282, 283, 296,   286,   287,   258,   339,   259,   262,   338,   37439, 332,
        333,   334, 336, 337,   263,   266,   530,   531,   529,   321,   315,   306,   316,
        33432, 269, 270, 271,   272,   274,   277,   278,   280,   281,   340,   341,   284,
        285,   297, 320, 318,   319,   532,   301,   34675, 34377, 33723, 330,   700};
    for (uint32_t printed : tags)
        if (printed == tag)
            return true;
    return false;
}

// Tags that the fax codec lines print for a CCITT-compressed directory.
bool printed_by_fax_lines(uint32_t tag)
{
    switch (tag) {
    case TIFFTAG_CLEANFAXDATA:
    case TIFFTAG_BADFAXLINES:
    case TIFFTAG_CONSECUTIVEBADFAXLINES:
    case TIFFTAG_FAXRECVPARAMS:
    case TIFFTAG_FAXSUBADDRESS:
    case TIFFTAG_FAXRECVTIME:
        return true;
    default:
        return false;
    }
}

template <typename T> T element(const unsigned char* data, size_t index)
{
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return value;
}

// One value of a generic tag; `size` is libtiff's storage size of one element. False when
// the type has no number format (the caller then says so and ends the line).
bool print_number(std::FILE* out, TIFFDataType type, int size, const unsigned char* data,
                  size_t index)
{
    switch (type) {
    case TIFF_BYTE:
        // TIFF bytes are unsigned.
        std::fprintf(out, "%u", unsigned(element<uint8_t>(data, index)));
        return true;
    case TIFF_SHORT:
        std::fprintf(out, "%u", unsigned(element<uint16_t>(data, index)));
        return true;
    case TIFF_SSHORT:
        std::fprintf(out, "%d", int(element<int16_t>(data, index)));
        return true;
    case TIFF_LONG:
        std::fprintf(out, "%" PRIu32, element<uint32_t>(data, index));
        return true;
    case TIFF_SLONG:
        std::fprintf(out, "%" PRId32, element<int32_t>(data, index));
        return true;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case TIFF_DOUBLE:
        // libtiff stores some rationals as double, most as float.
        if (size == 8)
            std::fprintf(out, "%f", element<double>(data, index));
        else
            std::fprintf(out, "%f", double(element<float>(data, index)));
        return true;
    case TIFF_IFD:
    case TIFF_LONG8:
    case TIFF_IFD8:
        // libtiff holds directory pointers such as the EXIF one as 64-bit values.
        if (size == 8)
            std::fprintf(out, "%" PRIu64, element<uint64_t>(data, index));
        else
            std::fprintf(out, "%" PRIu32, element<uint32_t>(data, index));
        return true;
    case TIFF_SLONG8:
        std::fprintf(out, "%" PRId64, element<int64_t>(data, index));
        return true;
    default:
        return false;
    }
}

bool valid_element_size(int size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

void print_counted(TIFF* tiff, std::FILE* out, const TIFFField* field, uint32_t tag)
{
    uint32_t count = 0;
    const void* data = nullptr;
    int fetched = 0;
    if (TIFFFieldSetGetCountSize(field) == 2) {
        uint16_t short_count = 0;
        fetched = TIFFGetField(tiff, tag, &short_count, &data);
        count = short_count;
    } else if (TIFFFieldSetGetCountSize(field) == 4) {
        fetched = TIFFGetField(tiff, tag, &count, &data);
    }
    if (fetched != 1)
        return;
    std::fprintf(out, "  %s: ", TIFFFieldName(field));
    const int size = TIFFFieldSetGetSize(field);
    if (count == 0 || data == nullptr || !valid_element_size(size)) {
        std::fputs(line_end, out);
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII) {
        // Never past the value, even when libtiff's copy lacks its NUL.
        const auto* end = static_cast<const unsigned char*>(std::memchr(bytes, 0, count));
        std::fwrite(bytes, 1, end != nullptr ? size_t(end - bytes) : count, out);
        std::fputs(line_end, out);
        return;
    }
    for (uint32_t j = 0; j < count; ++j) {
        if (j > 0)
            std::fputc(',', out);
        if (!print_number(out, type, size, bytes, j)) {
            std::fprintf(out, "<unsupported data type in TIFFPrint>%s", line_end);
            return;
        }
    }
    std::fputs(line_end, out);
}

void print_uncounted(TIFF* tiff, std::FILE* out, const TIFFField* field, uint32_t tag)
{
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII) {
        const char* text = nullptr;
        if (TIFFGetField(tiff, tag, &text) == 1 && text != nullptr)
            std::fprintf(out, "  %s: %s%s", TIFFFieldName(field), text, line_end);
        return;
    }
    // A single value of a tag that libtiff knows by name (the EXIF and GPS directory
    // pointers, for one): written like a counted value of one element, so that the line
    // does not go missing only because the library knows the tag.
    const int size = TIFFFieldSetGetSize(field);
    if (TIFFFieldReadCount(field) != 1 || !valid_element_size(size))
        return;
    alignas(8) unsigned char value[16] = {};
    if (TIFFGetField(tiff, tag, value) != 1)
        return;
    std::fprintf(out, "  %s: ", TIFFFieldName(field));
    if (!print_number(out, type, size, value, 0))
        std::fputs("<unsupported data type in TIFFPrint>", out);
    std::fputs(line_end, out);
}

} // namespace

void print_generic_tags(TIFF* tiff, std::FILE* out)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool fax = is_fax_compression(compression);
    const int count = TIFFGetTagListCount(tiff);
    for (int i = 0; i < count; ++i) {
        const uint32_t tag = TIFFGetTagListEntry(tiff, i);
        if (printed_by_fixed_lines(tag) || (fax && printed_by_fax_lines(tag)))
            continue;
        const TIFFField* field = TIFFFieldWithTag(tiff, tag);
        if (field == nullptr)
            continue;
        if (TIFFFieldPassCount(field))
            print_counted(tiff, out, field, tag);
        else
            print_uncounted(tiff, out, field, tag);
    }
}

} // namespace dump
