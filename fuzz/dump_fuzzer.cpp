// The structure text of hostile files: the bytes go to a scratch file, the text to a
// memory stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "dump/structure_writer.h"
#include "platform/text.h"

namespace {

// The scratch path, built once per process by scratch_file and reused by every run.
std::string g_path;

void remove_scratch_file()
{
    ::unlink(g_path.c_str());
}

// Names the file after the process id, so fuzzing processes running side by side each write their
// own file; the exit hook removes it.
const std::string& scratch_file()
{
    if (g_path.empty()) {
        const char* folder = std::getenv("TMPDIR");
        g_path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                 "/plicora_fuzz_dump_" + std::to_string(::getpid()) + ".tif";
        std::atexit(remove_scratch_file);
    }
    return g_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 1 MiB are skipped without a dump.
    if (size > (1u << 20))
        return 0;
    const std::string& path = scratch_file();
    std::FILE* input = std::fopen(path.c_str(), "wb");
    if (input == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, input) == size;
    if (std::fclose(input) != 0 || !written)
        return 0;

    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = ::open_memstream(&text, &length);
    if (out == nullptr)
        return 0;
    // dump_file takes a wide path, so the narrow path goes through from_utf8. Its result is
    // ignored: the run only exercises the writer.
    dump_file(platform::from_utf8(path), out);
    // Closing the memory stream settles text and length; the buffer is then freed here.
    std::fclose(out);
    std::free(text);
    return 0;
}
