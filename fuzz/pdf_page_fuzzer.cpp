// Arbitrary bytes as a source of a PDF book: recognised by its first bytes, every page turned
// into the image data of a PDF page (passed through, or decoded and compressed again). The
// book is given up, not written: qpdf's writing takes no input of its own.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "images/decoded_image.h"
#include "pdf/pdf_book.h"

namespace {

std::wstring fd_path(int fd)
{
    return L"/proc/self/fd/" + std::to_wstring(fd);
}

bool fill(int fd, const uint8_t* data, size_t size)
{
    if (ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int input_fd = memfd_create("pdf_page_input", MFD_CLOEXEC);
    static const std::wstring output = (std::filesystem::temp_directory_path() /
                                        ("plicora-pdf-fuzz-" + std::to_string(getpid()) + ".pdf"))
                                           .wstring();
    if (input_fd < 0 || !fill(input_fd, data, size))
        return 0;
    // Decoded frames stay small, so that runs stay fast.
    set_decode_byte_limit(uint64_t{1} << 24);
    PdfBook book;
    if (book.open(output))
        book.add_file(fd_path(input_fd));
    book.discard();
    return 0;
}
