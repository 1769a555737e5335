#include "dump/dump_outcome.h"

#include <memory>
#include <sys/stat.h>
#include <unordered_set>

#include "dump/structure_writer.h"
#include "platform/text.h"
#include "tiffio/folder_path.h"
#include "tiffio/tiff_open.h"

namespace {

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// True when both paths name one existing file: the text written there would destroy the
// TIFF before it is read.
bool same_file(const std::wstring& first, const std::wstring& second)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    if (::stat(platform::to_utf8(first).c_str(), &a) != 0 ||
        ::stat(platform::to_utf8(second).c_str(), &b) != 0)
        return first == second;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool readable_as_tiff(const std::wstring& path)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return std::unique_ptr<TIFF, TiffCloser>(TIFFOpenW(path, "rc")) != nullptr;
}

} // namespace

DumpOutcome dump_file_reporting(const std::wstring& path, std::FILE* out)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    DumpOutcome outcome;
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenW(path, "rc"));
    if (!tiff) {
        outcome.status = DumpStatus::NotTiff;
        return outcome;
    }
    DumpState state;
    state.out = out;
    state.directory_count = TIFFNumberOfDirectories(tiff.get());
    std::unordered_set<uint64_t> offsets_seen;
    for (;;) {
        if (!offsets_seen.insert(TIFFCurrentDirOffset(tiff.get())).second) {
            outcome.status = DumpStatus::Damaged;
            break;
        }
        ++state.position;
        dump_directory(tiff.get(), state);
        ++outcome.pages_written;
        // A zero next offset ends the chain; a failed read of any other is damage.
        if (TIFFLastDirectory(tiff.get()))
            break;
        if (!TIFFReadDirectory(tiff.get())) {
            outcome.status = DumpStatus::Damaged;
            break;
        }
    }
    return outcome;
}

DumpOutcome dump_to_text_file(const std::wstring& tiff_path, const std::wstring& text_path)
{
    DumpOutcome outcome;
    if (!readable_as_tiff(tiff_path)) {
        outcome.status = DumpStatus::NotTiff;
        return outcome;
    }
    if (same_file(tiff_path, text_path) || !create_folder_path(text_path)) {
        outcome.status = DumpStatus::CannotCreate;
        return outcome;
    }
    std::unique_ptr<std::FILE, FileCloser> text(
        std::fopen(platform::to_utf8(text_path).c_str(), "wb"));
    if (!text) {
        outcome.status = DumpStatus::CannotCreate;
        return outcome;
    }
    outcome = dump_file_reporting(tiff_path, text.get());
    const bool written = !std::ferror(text.get());
    if (std::fclose(text.release()) != 0 || !written)
        outcome.status = DumpStatus::WriteFailed;
    return outcome;
}
