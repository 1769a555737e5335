// The INI reader and writer on arbitrary file contents: read keys, replace one, append one,
// delete a section.
#include "platform/private_profile.h"
#include "platform/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// One file for the whole run, removed at exit.
struct ScratchFile
{
    ScratchFile()
    {
        // The locale is set process-wide once, in the constructor, so it is already in force
        // before the first profile call of the run.
        std::setlocale(LC_ALL, "C.UTF-8");
        char name[] = "/tmp/plicora-profile-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        native = name;
        path = platform::from_utf8(native);
    }
    ~ScratchFile() { unlink(native.c_str()); }
    std::string native;
    std::wstring path;
};

const ScratchFile& scratch_file()
{
    // Built on the first call and destroyed at exit, so every input reuses the same file and the
    // destructor's unlink runs once.
    static const ScratchFile file;
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::wstring& file = scratch_file().path;
    // O_TRUNC empties whatever the previous input and its profile writes left, so each run starts
    // from exactly the given bytes.
    const int fd = open(scratch_file().native.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (!written)
        return 0;
    // The reads come first so that they parse the raw bytes before any write rewrites them.
    for (const wchar_t* key : {L"PARA_SPLIT_DIGITS", L"Page_129", L"k"})
        platform::get_private_profile_string(L"ParaBlock", key, L"", file);
    platform::write_private_profile_string(L"ParaBlock", L"PARA_SPLIT_DIGITS", L"8", file);
    platform::write_private_profile_string(L"New", L"k", L"v", file);
    platform::write_private_profile_string(L"HidePage", std::nullopt, std::nullopt, file);
    // This read parses the file as the three writes left it.
    platform::get_private_profile_string(L"ParaBlock", L"PARA_SPLIT_DIGITS", L"", file);
    return 0;
}
