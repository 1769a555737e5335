#pragma once
// Names of the enumerated tag values in the structure text. Each returns null for a value
// without a name; the printer then writes the number itself as "%u (0x%x)".
#include <cstdint>

namespace dump {

const char* sample_format_name(uint32_t value);
const char* photometric_name(uint32_t value);
const char* orientation_name(uint32_t value);
const char* resolution_unit_name(uint32_t value); // with its leading blank or bracket
const char* extra_sample_name(uint32_t value);
const char* ink_set_name(uint32_t value);
const char* thresholding_name(uint32_t value);
const char* fill_order_name(uint32_t value);
const char* ycbcr_positioning_name(uint32_t value);
const char* planar_configuration_name(uint32_t value);
const char* predictor_name(uint32_t value);      // with its trailing blank
const char* clean_fax_data_name(uint32_t value); // with its leading blank

} // namespace dump
