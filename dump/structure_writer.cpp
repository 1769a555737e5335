#include "dump/structure_writer.h"

#include <memory>
#include <unordered_set>

#include "tiffio/tiff_open.h"

namespace {

// The PageNumber total when it is set, else the page number, else the position.
uint32_t page_label(TIFF* tiff, uint32_t position)
{
    uint16_t number = 0;
    uint16_t total = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &number, &total))
        return position;
    const uint16_t label = total != 0 ? total : number;
    return label != 0 ? label : position;
}

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

} // namespace

void dump_directory(TIFF* tiff, const DumpState& state)
{
    if (state.directory_count > 1)
        std::fprintf(state.out, "Page %u ", unsigned(page_label(tiff, state.position)));
    print_directory(tiff, state.out);
}

DumpResult dump_file(const std::wstring& path, std::FILE* out, uint32_t* directories_written)
{
    uint32_t ignored = 0;
    uint32_t& written = directories_written != nullptr ? *directories_written : ignored;
    written = 0;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    // "c": no strip chopping, so directories show what the file stores.
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenW(path, "rc"));
    if (!tiff)
        return DumpResult::NotTiff;
    DumpState state;
    state.out = out;
    state.directory_count = TIFFNumberOfDirectories(tiff.get());
    // libtiff refuses a chain that loops back; the offsets seen guard against it as well.
    std::unordered_set<uint64_t> offsets_seen;
    for (;;) {
        if (!offsets_seen.insert(TIFFCurrentDirOffset(tiff.get())).second)
            return DumpResult::ChainBroken;
        ++state.position;
        dump_directory(tiff.get(), state);
        ++written;
        // The end of the chain is a next offset of 0; any other that cannot be read is a break.
        if (TIFFLastDirectory(tiff.get()))
            return DumpResult::Complete;
        if (!TIFFReadDirectory(tiff.get()))
            return DumpResult::ChainBroken;
    }
}

bool starts_as_structure_text(std::string_view head)
{
    auto digits = [&head](auto is_digit) {
        size_t n = 0;
        while (n < head.size() && is_digit(head[n]))
            ++n;
        head.remove_prefix(n);
        return n > 0;
    };
    auto take = [&head](std::string_view text) {
        if (head.substr(0, text.size()) != text)
            return false;
        head.remove_prefix(text.size());
        return true;
    };
    auto decimal = [](char c) { return c >= '0' && c <= '9'; };
    auto hexadecimal = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (take("Page ") && !(digits(decimal) && take(" ")))
        return false;
    return take("TIFF Directory at offset 0x") && digits(hexadecimal) && take("\r\n");
}
