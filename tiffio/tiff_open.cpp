#include "tiffio/tiff_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace {

// The open(2) flags for a libtiff mode, as libtiff itself reads the first letter; -1 for a
// mode it rejects.
int open_flags_for_mode(const char* mode)
{
    if (mode == nullptr)
        return -1;
    switch (mode[0]) {
    case 'r':
        return mode[1] == '+' ? (O_RDWR | O_CREAT) : O_RDONLY;
    case 'w':
        return O_RDWR | O_CREAT | O_TRUNC;
    case 'a':
        return O_RDWR | O_CREAT;
    default:
        return -1;
    }
}

// A pipe, device or folder is no TIFF file: libtiff seeks back and forth, and opening a pipe
// for reading would wait for a writer. Those are refused; a regular file goes on in blocking
// mode.
bool regular_file_ready(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

} // namespace

TIFF* TIFFOpenW(const std::wstring& path, const char* mode)
{
    const int flags = open_flags_for_mode(mode);
    if (flags < 0) {
        TIFFErrorExt(nullptr, "TIFFOpenW", "\"%s\": Bad mode", mode ? mode : "");
        return nullptr;
    }
    const std::string file_name = platform::to_utf8(path);
    const int fd = ::open(file_name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        TIFFErrorExt(nullptr, "TIFFOpenW", "%s: Cannot open", file_name.c_str());
        return nullptr;
    }
    if (!regular_file_ready(fd)) {
        ::close(fd);
        TIFFErrorExt(nullptr, "TIFFOpenW", "%s: Not a regular file", file_name.c_str());
        return nullptr;
    }
    // libtiff does not close the descriptor of a file it refuses.
    TIFF* tiff = TIFFFdOpen(fd, "<unknown>", mode);
    if (tiff == nullptr)
        ::close(fd);
    return tiff;
}

bool page_data_inside_file(TIFF* input)
{
    const TIFFSizeProc size_of = TIFFGetSizeProc(input);
    if (size_of == nullptr)
        return false;
    const uint64_t file_size = size_of(TIFFClientdata(input));
    const uint32_t count =
        TIFFIsTiled(input) ? TIFFNumberOfTiles(input) : TIFFNumberOfStrips(input);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t bytes = TIFFGetStrileByteCount(input, i);
        if (bytes == 0)
            continue;
        const uint64_t offset = TIFFGetStrileOffset(input, i);
        if (offset == 0 || offset > file_size || bytes > file_size - offset)
            return false;
    }
    return true;
}
