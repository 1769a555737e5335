/*
 * Writes the pieces of a tag line: text with non-printing bytes escaped, quoted text tags, and
 * enumerated values by name or else by number.
 */
#include "dump/text_output.h"

namespace dump {

namespace {

// Gives the letter of a short backslash escape; 0 means the byte takes the three-digit octal form
// instead.
char escape_letter(unsigned char byte)
{
    switch (byte) {
    case '\t':
        return 't';
    case '\b':
        return 'b';
    case '\r':
        return 'r';
    case '\n':
        return 'n';
    case '\v':
        return 'v';
    default:
        return 0;
    }
}

} // namespace

void print_escaped(std::FILE* out, const char* text)
{
    for (const char* cursor = text; *cursor != '\0'; ++cursor) {
        const auto byte = static_cast<unsigned char>(*cursor);
        // Bytes 0x20 to 0x7E print as themselves; a tab becomes \t, and byte 0x01, having no
        // letter, becomes \001.
        if (byte >= 0x20 && byte <= 0x7E)
            std::fputc(byte, out);
        else if (const char letter = escape_letter(byte))
            std::fprintf(out, "\\%c", letter);
        else
            std::fprintf(out, "\\%03o", byte);
    }
}

void print_text_tag(std::FILE* out, const char* label, const char* text)
{
    std::fprintf(out, "  %s: \"", label);
    print_escaped(out, text);
    std::fprintf(out, "\"%s", line_end);
}

void print_value_name(std::FILE* out, const char* name, uint32_t value)
{
    if (name != nullptr)
        std::fprintf(out, "%s%s", name, line_end);
    else
        std::fprintf(out, "%u (0x%x)%s", value, value, line_end);
}

} // namespace dump
