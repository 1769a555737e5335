#pragma once
// Small writers shared by the parts of the structure text. Every line ends in CR LF, written
// here rather than left to a text-mode stream.
#include <cstdint>
#include <cstdio>

namespace dump {

inline constexpr const char* line_end = "\r\n";

// Printable ASCII as itself; tab, backspace, CR, LF and VT as a backslash escape; every other
// byte as a backslash and three octal digits.
void print_escaped(std::FILE* out, const char* text);
// "  LABEL: " and the text in double quotes, escaped.
void print_text_tag(std::FILE* out, const char* label, const char* text);
// The name and the line end, or "%u (0x%x)" and the line end when `name` is null.
void print_value_name(std::FILE* out, const char* name, uint32_t value);

} // namespace dump
