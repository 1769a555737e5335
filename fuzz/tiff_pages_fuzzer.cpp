// Arbitrary bytes as an input TIFF file: the page list, the analysis of every page, its JPEG
// stream and its raw copy into a scratch output file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

#include "pages/jpeg_stream.h"
#include "pages/page_analysis.h"
#include "tiffio/page_copier.h"
#include "tiffio/tiff_open.h"

namespace {

// Pages past this add run time without new paths.
constexpr int kPageCap = 32;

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
    static const int input_fd = memfd_create("tiff_pages_input", MFD_CLOEXEC);
    static const int output_fd = memfd_create("tiff_pages_output", MFD_CLOEXEC);
    if (input_fd < 0 || output_fd < 0 || !fill(input_fd, data, size))
        return 0;

    int pages = 0;
    t2p_context* context = nullptr;
    TIFF* input = t2p_open_input(fd_path(input_fd), &pages, &context);
    if (input == nullptr)
        return 0;
    TIFF* output = TIFFOpenW(fd_path(output_fd), "w");
    std::vector<uint8_t> stream;
    for (int page = 0; page < pages && page < kPageCap; ++page) {
        context->current_page = static_cast<uint32_t>(page);
        t2p_read_tiff_image(context, input);
        if (get_page_jpeg_stream(input, stream, context)) {
            volatile uint8_t last = stream.back();
            (void)last;
        }
        // As the merge engine does: the directory is written whatever the copy gave.
        if (output != nullptr) {
            copy_page(input, output);
            TIFFWriteDirectory(output);
        }
    }
    if (output != nullptr)
        TIFFClose(output);
    t2p_close_input(input, context);
    return 0;
}
