/*
 * Carries a page's EXIF and GPS directories and its XMP, IPTC and Photoshop blobs from one TIFF
 * handle to another. PageDirectories::read saves each usable field of the custom directories as a
 * tag, a count and raw bytes, because reading a custom directory replaces the input's current one,
 * and then reselects the page by its offset. PageDirectories::write writes those directories and
 * starts a fresh page directory holding EXIFIFD and GPSIFD, so it must come before any page tag is
 * set. take_field and set_field convert between libtiff's argument shapes and the held bytes.
 */
#include "tiffio/page_metadata.h"

#include <cstring>
#include <new>

namespace {

// A single value is held in at most 8 bytes; an array or text in more.
constexpr uint64_t kMaxFieldBytes = uint64_t{16} << 20;

void copy_blob(TIFF* input, TIFF* output, uint32_t tag)
{
    const TIFFField* field = TIFFFindField(input, tag, TIFF_ANY);
    // Only counted fields are copied; the count's width follows the field, and an absent or empty
    // blob leaves the output without the tag.
    if (field == nullptr || TIFFFieldIsAnonymous(field) || !TIFFFieldPassCount(field))
        return;
    void* data = nullptr;
    if (TIFFFieldSetGetCountSize(field) == 4) {
        uint32_t count = 0;
        if (TIFFGetField(input, tag, &count, &data) == 1 && count != 0 && data != nullptr)
            TIFFSetField(output, tag, count, data);
    } else {
        uint16_t count = 0;
        if (TIFFGetField(input, tag, &count, &data) == 1 && count != 0 && data != nullptr)
            TIFFSetField(output, tag, static_cast<int>(count), data);
    }
}

bool is_floating(TIFFDataType type)
{
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
           type == TIFF_DOUBLE;
}

bool is_signed(TIFFDataType type)
{
    return type == TIFF_SBYTE || type == TIFF_SSHORT || type == TIFF_SLONG || type == TIFF_SLONG8;
}

// Takes the value of `tag` from the custom directory now read into `input`.
bool take_field(TIFF* input, uint32_t tag, MetadataField& out)
{
    const TIFFField* field = TIFFFindField(input, tag, TIFF_ANY);
    // Tags libtiff does not know cannot be set again; pointers to other directories would
    // point into the input file.
    if (field == nullptr || TIFFFieldIsAnonymous(field))
        return false;
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_IFD || type == TIFF_IFD8)
        return false;
    const int element = TIFFFieldSetGetSize(field);
    // set_field reads a single value from at most 8 bytes, so wider or unknown element sizes are
    // refused here.
    if (element <= 0 || element > 8)
        return false;
    out.tag = tag;
    const auto hold = [&](const void* data, uint64_t count) {
        // count is at most 32 bits and element at most 8, so bytes cannot overflow; count 3 with
        // element 4 holds 12 bytes.
        const uint64_t bytes = count * static_cast<uint64_t>(element);
        if (data == nullptr || count == 0 || count > UINT32_MAX || bytes > kMaxFieldBytes)
            return false;
        out.count = static_cast<uint32_t>(count);
        const auto* first = static_cast<const uint8_t*>(data);
        out.bytes.assign(first, first + bytes);
        return true;
    };
    if (TIFFFieldPassCount(field)) {
        void* data = nullptr;
        if (TIFFFieldSetGetCountSize(field) == 4) {
            uint32_t count = 0;
            return TIFFGetField(input, tag, &count, &data) == 1 && hold(data, count);
        }
        uint16_t count = 0;
        return TIFFGetField(input, tag, &count, &data) == 1 && hold(data, count);
    }
    if (type == TIFF_ASCII) {
        const char* text = nullptr;
        // Text is held with its terminating zero, which set_field checks before passing it back.
        return TIFFGetField(input, tag, &text) == 1 && text != nullptr &&
               hold(text, std::strlen(text) + 1);
    }
    const int count = TIFFFieldReadCount(field);
    if (count == 1) {
        // Large and aligned enough for any element size accepted above.
        alignas(8) uint8_t value[8] = {};
        return TIFFGetField(input, tag, value) == 1 && hold(value, 1);
    }
    void* data = nullptr;
    return count > 1 && TIFFGetField(input, tag, &data) == 1 && hold(data, count);
}

// Sets a held value in the shape libtiff hands it out and takes it back.
bool set_field(TIFF* output, const MetadataField& held)
{
    const TIFFField* field = TIFFFindField(output, held.tag, TIFF_ANY);
    if (field == nullptr)
        return false;
    const TIFFDataType type = TIFFFieldDataType(field);
    const int element = TIFFFieldSetGetSize(field);
    // The held length must equal count times the output field's element size, so a tag whose
    // definition differs between the two handles is refused.
    if (element <= 0 || held.bytes.size() != uint64_t{held.count} * static_cast<uint64_t>(element))
        return false;
    void* data = const_cast<uint8_t*>(held.bytes.data());
    if (TIFFFieldPassCount(field)) {
        if (TIFFFieldSetGetCountSize(field) == 4)
            return TIFFSetField(output, held.tag, held.count, data) == 1;
        // A 16-bit count refuses more than 65535 elements instead of truncating.
        return held.count <= UINT16_MAX &&
               TIFFSetField(output, held.tag, static_cast<int>(held.count), data) == 1;
    }
    if (type == TIFF_ASCII)
        return held.bytes.back() == 0 && TIFFSetField(output, held.tag, data) == 1;
    if (TIFFFieldReadCount(field) != 1)
        return TIFFSetField(output, held.tag, data) == 1;
    // Single values pass through the argument list promoted: floating values as double,
    // small integers as int.
    if (is_floating(type)) {
        if (element == 4) {
            float value = 0;
            std::memcpy(&value, data, 4);
            return TIFFSetField(output, held.tag, static_cast<double>(value)) == 1;
        }
        double value = 0;
        std::memcpy(&value, data, 8);
        return TIFFSetField(output, held.tag, value) == 1;
    }
    switch (element) {
    case 1: {
        // Signed types are sign-extended: a held byte 0xFF passes as -1 for SBYTE and as 255 for
        // BYTE.
        const uint8_t value = held.bytes[0];
        return TIFFSetField(output, held.tag,
                            is_signed(type) ? static_cast<int>(static_cast<int8_t>(value))
                                            : static_cast<int>(value)) == 1;
    }
    case 2: {
        uint16_t value = 0;
        std::memcpy(&value, data, 2);
        return TIFFSetField(output, held.tag,
                            is_signed(type) ? static_cast<int>(static_cast<int16_t>(value))
                                            : static_cast<int>(value)) == 1;
    }
    case 4: {
        uint32_t value = 0;
        std::memcpy(&value, data, 4);
        return TIFFSetField(output, held.tag, value) == 1;
    }
    default: {
        uint64_t value = 0;
        std::memcpy(&value, data, 8);
        return TIFFSetField(output, held.tag, value) == 1;
    }
    }
}

std::vector<MetadataField> take_directory(TIFF* input)
{
    std::vector<MetadataField> fields;
    // Fields that take_field refuses are dropped without notice.
    const int count = TIFFGetTagListCount(input);
    for (int i = 0; i < count; ++i) {
        MetadataField held;
        if (take_field(input, TIFFGetTagListEntry(input, i), held))
            fields.push_back(std::move(held));
    }
    return fields;
}

// Writes one custom directory; its offset, or 0 when nothing was written.
uint64_t write_directory(TIFF* output, const std::vector<MetadataField>& fields, bool gps)
{
    if (fields.empty())
        return 0;
    // libtiff 4.5 does not free the values of a custom directory when the next one is
    // created: free them first.
    TIFFFreeDirectory(output);
    // A non-zero result means no custom directory was created, and nothing is written.
    if ((gps ? TIFFCreateGPSDirectory(output) : TIFFCreateEXIFDirectory(output)) != 0)
        return 0;
    bool any = false;
    // Every field is tried even after a failure; the directory is written only when at least one
    // field was set.
    for (const MetadataField& held : fields)
        any = set_field(output, held) || any;
    uint64_t offset = 0;
    if (!any || !TIFFWriteCustomDirectory(output, &offset))
        return 0;
    return offset;
}

} // namespace

void copy_metadata_blobs(TIFF* input, TIFF* output)
{
    if (input == nullptr || output == nullptr)
        return;
    for (const uint32_t tag : {TIFFTAG_XMLPACKET, TIFFTAG_RICHTIFFIPTC, TIFFTAG_PHOTOSHOP})
        copy_blob(input, output, tag);
}

PageDirectories PageDirectories::read(TIFF* input)
{
    PageDirectories directories;
    if (input == nullptr)
        return directories;
    uint64_t exif = 0;
    uint64_t gps = 0;
    if (TIFFGetField(input, TIFFTAG_EXIFIFD, &exif) != 1)
        exif = 0;
    if (TIFFGetField(input, TIFFTAG_GPSIFD, &gps) != 1)
        gps = 0;
    if (exif == 0 && gps == 0)
        return directories;
    // The page is found again by its offset, which holds however it was selected.
    const uint64_t page = TIFFCurrentDirOffset(input);
    try {
        // Each read replaces the input's current directory, which is why the page is reselected
        // below.
        if (exif != 0 && TIFFReadEXIFDirectory(input, exif))
            directories.m_exif = take_directory(input);
        if (gps != 0 && TIFFReadGPSDirectory(input, gps))
            directories.m_gps = take_directory(input);
    } catch (const std::bad_alloc&) {
        // Out of memory drops both directories rather than keeping a partial set; the page is
        // still reselected.
        directories = PageDirectories{};
    }
    // Both the call and the offset check must hold, or copy_page stops, since the input would sit
    // on another directory.
    directories.m_page_reselected =
        TIFFSetSubDirectory(input, page) == 1 && TIFFCurrentDirOffset(input) == page;
    return directories;
}

bool PageDirectories::write(TIFF* output) const
{
    // Nothing to write counts as success and leaves the output's directory untouched.
    if (output == nullptr || empty())
        return true;
    const uint64_t exif = write_directory(output, m_exif, false);
    const uint64_t gps = write_directory(output, m_gps, true);
    // Back to a plain page directory, whatever the custom ones left behind.
    TIFFFreeDirectory(output);
    TIFFCreateDirectory(output);
    bool ok = true;
    if (exif != 0)
        ok = TIFFSetField(output, TIFFTAG_EXIFIFD, exif) == 1 && ok;
    if (gps != 0)
        ok = TIFFSetField(output, TIFFTAG_GPSIFD, gps) == 1 && ok;
    // Fails when a pointer tag could not be set, or when held fields produced no directory, e.g.
    // m_gps non-empty but none of its fields set.
    return ok && (exif != 0 || m_exif.empty()) && (gps != 0 || m_gps.empty());
}
