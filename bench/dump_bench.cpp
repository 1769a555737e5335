// Structure text of large files: a long directory chain at three lengths (to show how the
// cost grows) and one directory with a 10 MB XMP packet, each beside the floor of copying
// the same bytes (read the file, write it to /dev/null).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "dump/structure_writer.h"
#include "platform/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as the little-endian "II" header of make_file requires.
void put16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Four bytes, lowest first: 0x01020304 becomes 04 03 02 01.
void put32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// One 12-byte directory entry: tag, field type, count, then the four-byte value field, which holds
// the value itself or, for the XMP packet, its offset.
void entry(Bytes& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    put16(out, tag);
    put16(out, type);
    put32(out, count);
    put32(out, value);
}

// `directories` 8 x 2 bilevel pages sharing one strip; the first may carry an XMP packet.
Bytes make_file(uint32_t directories, uint32_t xmp_size)
{
    // Little-endian header with 42 and the first directory at offset 8, right after these 8 bytes.
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint16_t entries = xmp_size > 0 ? 10 : 9;
    // Entry count, 12 bytes per entry and the next-directory offset: 114 bytes for 9 entries, 126
    // with the XMP entry.
    const uint32_t ifd_size = 2 + 12 * entries + 4;
    // The strip follows the last directory; for 2500 plain directories it sits at 8 + 2500 * 114 =
    // 285008.
    const uint32_t strip = 8 + directories * ifd_size;
    for (uint32_t i = 0; i < directories; ++i) {
        put16(out, entries);
        entry(out, 256, 4, 1, 8);
        entry(out, 257, 4, 1, 2);
        entry(out, 258, 3, 1, 1);
        entry(out, 259, 3, 1, 1);
        entry(out, 262, 3, 1, 1);
        // Every directory points at the same strip, so the file grows by one directory per page
        // and holds only two bytes of image data.
        entry(out, 273, 4, 1, strip);
        entry(out, 277, 3, 1, 1);
        entry(out, 278, 4, 1, 2);
        entry(out, 279, 4, 1, 2);
        // The packet starts two bytes after the strip, just past its two data bytes.
        if (xmp_size > 0)
            entry(out, 700, 1, xmp_size, strip + 2);
        // Links each directory to the next; the last gets 0, which ends the chain.
        put32(out, i + 1 < directories ? 8 + (i + 1) * ifd_size : 0);
    }
    // The shared strip: two rows of one byte each, for an image 8 pixels wide at 1 bit.
    out.push_back(0x0F);
    out.push_back(0xF0);
    std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    // Fills with list items until only the 13-byte closing tag still fits, then resize pads with
    // spaces or cuts back so the packet ends up exactly xmp_size bytes; with xmp_size 0 the packet
    // is empty.
    while (packet.size() + 13 < xmp_size)
        packet += "<rdf:li>a</rdf:li>\n";
    packet.resize(xmp_size > 13 ? xmp_size - 13 : 0, ' ');
    if (xmp_size > 0)
        packet += "</x:xmpmeta>\n";
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three, so that a busy machine disturbs the figures less.
template <typename Work> double best_time(Work work)
{
    // Any real run is shorter than this start value, so the first run replaces it.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// Reads in 64 KiB blocks into the sink; a file that cannot be opened is skipped without a message.
void copy_to(const std::string& path, std::FILE* sink)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        std::fwrite(buffer, 1, got, sink);
    std::fclose(in);
}

} // namespace

int main(int argc, char** argv)
{
    // The files are written into this folder, /tmp unless a folder is given.
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr)
        return 1;
    const struct
    {
        const char* name;
        uint32_t directories;
        uint32_t xmp_size;
    } files[] = {{"chain_2500.tif", 2500, 0},
                 {"chain_5000.tif", 5000, 0},
                 {"chain_10000.tif", 10000, 0},
                 {"chain_20000.tif", 20000, 0},
                 {"xmp_10mb.tif", 1, 10u << 20}};
    std::printf("%-16s %10s %11s %10s %10s %8s %12s\n", "file", "dirs", "bytes", "dump ms",
                "copy ms", "ratio", "us per dir");
    for (const auto& file : files) {
        const std::string path = folder + "/" + file.name;
        const Bytes bytes = make_file(file.directories, file.xmp_size);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        // The dump gets the path as a wide string, the copy the UTF-8 path.
        const std::wstring wide = platform::from_utf8(path);
        const double dump = best_time([&] { dump_file(wide, sink); });
        const double copy = best_time([&] { copy_to(path, sink); });
        // The ratio is dump time over copy time, and the last column spreads the dump time over
        // the directories.
        std::printf("%-16s %10u %11zu %10.2f %10.2f %8.1f %12.2f\n", file.name, file.directories,
                    bytes.size(), dump * 1e3, copy * 1e3, dump / copy,
                    dump * 1e6 / file.directories);
    }
    std::fclose(sink);
    return 0;
}
