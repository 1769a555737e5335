/*
 * Reads one numeric tag value, or the data size of the current TIFF directory, whatever form
 * libtiff keeps the tag in. first_tag_value and tag_is_present_with_data look the field up first.
 * A counted array is then read through get_counted_array, whose count width follows the field
 * definition; any other field is read as a single scalar. element_value widens the first element
 * to 64 bits. page_data_bytes sums the strip or tile byte counts and uses needs_big_tiff as its
 * stopping point.
 */
#include "pages/page_tags.h"

namespace {

// Any element size other than 1, 2, 4 or 8 gives 0, the same value first_tag_value returns for an
// absent tag.
uint64_t element_value(const void* array, int element_size)
{
    switch (element_size) {
    case 1:
        return *static_cast<const uint8_t*>(array);
    case 2:
        return *static_cast<const uint16_t*>(array);
    case 4:
        return *static_cast<const uint32_t*>(array);
    case 8:
        return *static_cast<const uint64_t*>(array);
    default:
        return 0;
    }
}

// Reads a counted array tag with the count width libtiff uses for it.
bool get_counted_array(TIFF* tiff, const TIFFField* field, uint32_t tag, uint64_t* count,
                       void** array)
{
    *count = 0;
    *array = nullptr;
    // TIFFGetField writes the count through a pointer of the width the field uses, so the variable
    // passed must match that width exactly.
    if (TIFFFieldSetGetCountSize(field) == 4) {
        uint32_t count32 = 0;
        if (!TIFFGetField(tiff, tag, &count32, array))
            return false;
        *count = count32;
        return true;
    }
    uint16_t count16 = 0;
    if (!TIFFGetField(tiff, tag, &count16, array))
        return false;
    *count = count16;
    return true;
}

} // namespace

uint64_t first_tag_value(TIFF* tiff, uint32_t tag)
{
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (field == nullptr)
        return 0;
    const int element_size = TIFFFieldSetGetSize(field);
    if (TIFFFieldPassCount(field)) {
        uint64_t count = 0;
        void* array = nullptr;
        // An empty or missing array gives 0, the same as an absent tag.
        if (!get_counted_array(tiff, field, tag, &count, &array) || count == 0 || array == nullptr)
            return 0;
        return element_value(array, element_size);
    }
    // A single value of at most eight bytes; anything else (pointers, strings) is not a number.
    if (element_size != 1 && element_size != 2 && element_size != 4 && element_size != 8)
        return 0;
    // A field with more than one value, or with a variable count, is not read as a single number.
    if (TIFFFieldReadCount(field) != 1)
        return 0;
    uint64_t value = 0;
    if (!TIFFGetField(tiff, tag, &value))
        return 0;
    // libtiff stored the value in the first bytes of `value`; little-endian hosts read it as is.
    return element_value(&value, element_size);
}

bool tag_is_present_with_data(TIFF* tiff, uint32_t tag)
{
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (field == nullptr || !TIFFFieldPassCount(field))
        return false;
    uint64_t count = 0;
    void* array = nullptr;
    if (!get_counted_array(tiff, field, tag, &count, &array))
        return false;
    // A tag with count 0 but a data pointer still counts as present.
    return count != 0 || array != nullptr;
}

uint64_t page_data_bytes(TIFF* tiff)
{
    const bool tiled = TIFFIsTiled(tiff);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t total = 0;
    // The loop stops once the total passes the BigTIFF threshold, so the result is exact only up
    // to that point; a caller that compares it with needs_big_tiff needs no more.
    for (uint32_t i = 0; i < count && !needs_big_tiff(total); ++i) {
        const uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
        // The addition saturates: a byte count too large to add leaves UINT64_MAX instead of
        // wrapping around.
        total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
    }
    return total;
}

bool needs_big_tiff(uint64_t bytes)
{
    constexpr uint64_t classic_limit = uint64_t{1} << 32;
    constexpr uint64_t room_for_directories = uint64_t{256} << 20;
    // The threshold is 4 GiB less 256 MiB, 4026531840 bytes; any larger amount of data calls for
    // BigTIFF.
    return bytes > classic_limit - room_for_directories;
}
