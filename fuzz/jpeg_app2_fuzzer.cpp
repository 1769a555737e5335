// Removing APP2 segments, writing a JPEG file with a profile, and rewrapping the stream as a
// TIFF page, all on hostile streams.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "pages/jpeg_file_writer.h"
#include "pages/jpeg_rewrap.h"

namespace {

char g_folder[] = "/tmp/plicora_fuzz_jpeg_app2_XXXXXX";

void remove_scratch_folder()
{
    unlink((std::string(g_folder) + "/out.jpg").c_str());
    unlink((std::string(g_folder) + "/out.tif").c_str());
    rmdir(g_folder);
}

// A folder of this process for the files each run writes over.
std::string scratch_folder()
{
    static const bool made = [] {
        if (!mkdtemp(g_folder))
            std::abort();
        std::atexit(remove_scratch_folder);
        return true;
    }();
    (void)made;
    return g_folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string folder = scratch_folder();

    std::vector<uint8_t> stream(data, data + size);
    size_t stripped = stream.size();
    strip_app2_segments(stream.data(), &stripped);
    if (stripped > size)
        std::abort();

    // The second half of the input stands in for a profile.
    const uint8_t* icc = data + size / 2;
    const uint32_t icc_length = static_cast<uint32_t>(size - size / 2);
    const std::wstring jpeg_path(folder.begin(), folder.end());
    write_jpeg_with_icc(jpeg_path + L"/out.jpg", stream.data(), stripped, icc, icc_length);

    const std::string tiff_path = folder + "/out.tif";
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (TIFF* output = TIFFOpen(tiff_path.c_str(), "w")) {
        jpeg_to_tiff_page(output, data, size, 300, 300, icc, icc_length);
        TIFFClose(output);
    }
    unlink(tiff_path.c_str());
    return 0;
}
