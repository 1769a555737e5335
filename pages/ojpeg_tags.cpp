/*
 * Reads integer tag values from libtiff in whatever element width and scalar-or-array form the
 * field's definition names, widening each value to uint64_t. It also reads raw file bytes through
 * the handle's own size, seek and read procedures. tag_values looks up the field, checks its type
 * and element size, then picks the TIFFGetField argument shape from the field's pass-count and
 * count-size flags; tag_first_value calls it with a limit of one. read_at clips each request with
 * available_bytes, which rests on input_file_size, and puts the handle's position back afterwards.
 */
#include "pages/ojpeg_tags.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace t2p_detail {

namespace {

// The field's data type as a number: libtiff keeps whatever type a file names for a tag it
// does not know, which need not be a value of the enum.
int data_type_of(const TIFFField* field)
{
    const TIFFDataType type = TIFFFieldDataType(field);
    // The enum is copied bytewise into its underlying integer, so a type number outside the enum's
    // listed values is still read as a plain number.
    std::underlying_type_t<TIFFDataType> value;
    static_assert(sizeof value == sizeof type);
    std::memcpy(&value, &type, sizeof value);
    return static_cast<int>(value);
}

// True for the TIFF types whose values are whole numbers, UNDEFINED and the IFD offset types
// included; rational, float, double and ASCII all give false.
bool integer_type(int type)
{
    switch (type) {
    case TIFF_BYTE:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
    case TIFF_SHORT:
    case TIFF_SSHORT:
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_IFD:
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8:
        return true;
    default:
        return false;
    }
}

// Reads entry `index` of an array whose elements are `size` bytes wide and zero-extends it to 64
// bits, so an SBYTE of -1 comes back as 255; any size other than 1, 2 or 4 is read as 8, and
// tag_values lets no other size reach here.
uint64_t element(const void* array, int size, size_t index)
{
    switch (size) {
    case 1:
        return static_cast<const uint8_t*>(array)[index];
    case 2:
        return static_cast<const uint16_t*>(array)[index];
    case 4:
        return static_cast<const uint32_t*>(array)[index];
    default:
        return static_cast<const uint64_t*>(array)[index];
    }
}

} // namespace

bool tag_values(TIFF* input, uint32_t tag, std::vector<uint64_t>& values, size_t max_values)
{
    values.clear();
    const TIFFField* field = TIFFFindField(input, tag, TIFF_ANY);
    if (field == nullptr || !integer_type(data_type_of(field)))
        return false;
    // The element width libtiff's getter writes; it decides the pointer type given to TIFFGetField
    // and to element.
    const int size = TIFFFieldSetGetSize(field);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return false;
    if (TIFFFieldPassCount(field)) {
        uint32_t count = 0;
        void* array = nullptr;
        int found = 0;
        // Counted fields take a count argument first, and its width must match what libtiff
        // writes: 16 bits when the count size is 2, otherwise 32.
        if (TIFFFieldSetGetCountSize(field) == 2) {
            uint16_t short_count = 0;
            found = TIFFGetField(input, tag, &short_count, &array);
            count = short_count;
        } else {
            found = TIFFGetField(input, tag, &count, &array);
        }
        if (!found || array == nullptr)
            return false;
        // A 5000-entry array with max_values 1 yields only its first entry; a count of zero leaves
        // values empty yet still returns true.
        const size_t taken = std::min<size_t>(count, max_values);
        values.reserve(taken);
        for (size_t i = 0; i < taken; ++i)
            values.push_back(element(array, size, i));
        return true;
    }
    // Only counted fields and single-valued ones are handled; a field with a fixed count above one
    // returns false.
    if (TIFFFieldReadCount(field) != 1)
        return false;
    uint64_t value = 0;
    int found = 0;
    // Each scalar is fetched into a variable of exactly the getter's width, then widened.
    switch (size) {
    case 1: {
        uint8_t v = 0;
        found = TIFFGetField(input, tag, &v);
        value = v;
        break;
    }
    case 2: {
        uint16_t v = 0;
        found = TIFFGetField(input, tag, &v);
        value = v;
        break;
    }
    case 4: {
        uint32_t v = 0;
        found = TIFFGetField(input, tag, &v);
        value = v;
        break;
    }
    default:
        found = TIFFGetField(input, tag, &value);
        break;
    }
    if (!found)
        return false;
    values.push_back(value);
    return true;
}

uint64_t tag_first_value(TIFF* input, uint32_t tag)
{
    std::vector<uint64_t> values;
    // 0 also comes back for a tag that is present with value 0 or with an empty array.
    if (!tag_values(input, tag, values, 1) || values.empty())
        return 0;
    return values[0];
}

uint64_t input_file_size(TIFF* input)
{
    TIFFSizeProc size = TIFFGetSizeProc(input);
    // 0 when the handle has no size procedure, which makes every later read_at read nothing.
    return size == nullptr ? 0 : static_cast<uint64_t>(size(TIFFClientdata(input)));
}

uint64_t available_bytes(TIFF* input, uint64_t offset, uint64_t byte_count)
{
    const uint64_t file_size = input_file_size(input);
    // A 1000-byte file with offset 900 and count 300 gives 100; an offset of 1000 or more gives 0.
    if (offset >= file_size)
        return 0;
    return std::min(byte_count, file_size - offset);
}

size_t read_at(TIFF* input, uint64_t offset, uint8_t* buffer, size_t length)
{
    length = static_cast<size_t>(available_bytes(input, offset, length));
    if (length == 0)
        return 0;
    thandle_t handle = TIFFClientdata(input);
    TIFFSeekProc seek = TIFFGetSeekProc(input);
    TIFFReadWriteProc read = TIFFGetReadProc(input);
    // The position is saved before seeking and restored whether or not the seek or the reads
    // succeeded, so libtiff's own use of the handle continues where it left off.
    const toff_t saved = seek(handle, 0, SEEK_CUR);
    size_t done = 0;
    // A seek that lands anywhere else reads nothing, and 0 is returned.
    if (seek(handle, offset, SEEK_SET) == offset) {
        while (done < length) {
            // Pieces of at most 1 GiB keep each step within tmsize_t; a short read goes on, and a
            // zero or negative one stops with what was read so far.
            const tmsize_t step = std::min<size_t>(length - done, 1u << 30);
            const tmsize_t got = read(handle, buffer + done, step);
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
    }
    seek(handle, saved, SEEK_SET);
    return done;
}

} // namespace t2p_detail
