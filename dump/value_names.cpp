/*
 * Maps enumerated tag values to the words the structure text prints for them. Each name function
 * holds a static table and asks from_list for the entry, giving the number its table starts at. A
 * few functions match outlying values before that lookup. A null result leaves the caller to print
 * the number itself.
 */
#include "dump/value_names.h"

#include <cstddef>

namespace dump {

namespace {

// The index is value minus first. The lower check runs first, so value - first cannot wrap.
// Example: with first 1 and a two-entry table, 0 and 3 give null and 2 gives the second name.
template <std::size_t N>
const char* from_list(const char* const (&names)[N], uint32_t value, uint32_t first = 0)
{
    if (value < first || value - first >= N)
        return nullptr;
    return names[value - first];
}

} // namespace

const char* sample_format_name(uint32_t value)
{
    static const char* const names[] = {"unsigned integer",       "signed integer",
                                        "IEEE floating point",    "void",
                                        "complex signed integer", "complex IEEE floating point"};
    return from_list(names, value, 1);
}

const char* photometric_name(uint32_t value)
{
    // Value 7 has no words of its own; its entry spells the number in the same form
    // print_value_name uses for a null name.
    static const char* const names[] = {
        "min-is-white",      "min-is-black", "RGB color", "palette color (RGB from colormap)",
        "transparency mask", "separated",    "YCbCr",     "7 (0x7)",
        "CIE L*a*b*"};
    // These two values lie far past the table, so they are matched before the lookup.
    if (value == 32844)
        return "CIE Log2(L)";
    if (value == 32845)
        return "CIE Log2(L) (u',v')";
    return from_list(names, value);
}

const char* orientation_name(uint32_t value)
{
    // Value 0 likewise names itself as a number, so it prints the same as a value without a name.
    static const char* const names[] = {"0 (0x0)",
                                        "row 0 top, col 0 lhs",
                                        "row 0 top, col 0 rhs",
                                        "row 0 bottom, col 0 rhs",
                                        "row 0 bottom, col 0 lhs",
                                        "row 0 lhs, col 0 top",
                                        "row 0 rhs, col 0 top",
                                        "row 0 rhs, col 0 bottom",
                                        "row 0 lhs, col 0 bottom"};
    return from_list(names, value);
}

const char* resolution_unit_name(uint32_t value)
{
    static const char* const names[] = {" (unitless)", " pixels/inch", " pixels/cm"};
    return from_list(names, value, 1);
}

const char* extra_sample_name(uint32_t value)
{
    static const char* const names[] = {"unspecified", "assoc-alpha", "unassoc-alpha"};
    return from_list(names, value);
}

const char* ink_set_name(uint32_t value)
{
    // Only 1 has a name; any other ink set prints as its number.
    return value == 1 ? "CMYK" : nullptr;
}

const char* thresholding_name(uint32_t value)
{
    static const char* const names[] = {"bilevel art scan", "halftone or dithered scan",
                                        "error diffused"};
    return from_list(names, value, 1);
}

const char* fill_order_name(uint32_t value)
{
    static const char* const names[] = {"msb-to-lsb", "lsb-to-msb"};
    return from_list(names, value, 1);
}

const char* ycbcr_positioning_name(uint32_t value)
{
    static const char* const names[] = {"centered", "cosited"};
    return from_list(names, value, 1);
}

const char* planar_configuration_name(uint32_t value)
{
    static const char* const names[] = {"single image plane", "separate image planes"};
    return from_list(names, value, 1);
}

const char* predictor_name(uint32_t value)
{
    static const char* const names[] = {"none ", "horizontal differencing "};
    return from_list(names, value, 1);
}

const char* clean_fax_data_name(uint32_t value)
{
    static const char* const names[] = {" clean", " receiver regenerated", " uncorrected errors"};
    return from_list(names, value);
}

} // namespace dump
