/*
 * Turns a TIFF dump into a result file and a user message. dump_to_text_file first refuses
 * unusable targets, then probes the TIFF, creates the folders and a pending temporary file, and
 * writes the text through dump_file_reporting. It commits the temporary only after an error-free
 * write and close. dump_file_reporting maps dump_file's result onto the outcome statuses, and
 * dump_outcome_message turns an outcome into the Chinese text shown to the user.
 */
#include "dump/dump_outcome.h"

#include <memory>
#include <sys/stat.h>

#include "dump/structure_writer.h"
#include "platform/path.h"
#include "platform/pending_files.h"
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
    // If either path cannot be stat'ed, for example because the text file does not exist yet, the
    // decision falls back to comparing the strings.
    if (::stat(platform::to_utf8(first).c_str(), &a) != 0 ||
        ::stat(platform::to_utf8(second).c_str(), &b) != 0)
        return first == second;
    // Matching device and inode identify one file even when it is reached through links or
    // differently spelled paths.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool readable_as_tiff(const std::wstring& path)
{
    // The null handlers keep the probe from reporting libtiff's complaints. The handle closes as
    // soon as the unique_ptr temporary is destroyed.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return std::unique_ptr<TIFF, TiffCloser>(TIFFOpenW(path, "rc")) != nullptr;
}

} // namespace

DumpOutcome dump_file_reporting(const std::wstring& path, std::FILE* out)
{
    DumpOutcome outcome;
    // A DumpResult not listed leaves the status at its Complete default.
    switch (dump_file(path, out, &outcome.pages_written)) {
    case DumpResult::Complete:
        outcome.status = DumpStatus::Complete;
        break;
    case DumpResult::NotTiff:
        outcome.status = DumpStatus::NotTiff;
        break;
    case DumpResult::ChainBroken:
        outcome.status = DumpStatus::Damaged;
        break;
    }
    return outcome;
}

DumpOutcome dump_to_text_file(const std::wstring& tiff_path, const std::wstring& text_path)
{
    DumpOutcome outcome;
    // The cheap path refusals come before the TIFF is opened, and the probe comes before any
    // folder or file is created.
    if (same_file(tiff_path, text_path) || platform::is_directory(text_path)) {
        outcome.status = DumpStatus::CannotCreate;
        return outcome;
    }
    if (!readable_as_tiff(tiff_path)) {
        outcome.status = DumpStatus::NotTiff;
        return outcome;
    }
    if (!create_folder_path(text_path)) {
        outcome.status = DumpStatus::CannotCreate;
        return outcome;
    }
    platform::PendingFile pending;
    if (!platform::create_pending_file(platform::to_utf8(text_path), pending)) {
        outcome.status = DumpStatus::CannotCreate;
        return outcome;
    }
    // The text goes to the pending temporary path, opened in binary mode so line ends are written
    // exactly as given.
    std::unique_ptr<std::FILE, FileCloser> text(std::fopen(pending.temporary_path.c_str(), "wb"));
    if (!text) {
        platform::discard_pending_file(pending);
        outcome.status = DumpStatus::CannotCreate;
        return outcome;
    }
    outcome = dump_file_reporting(tiff_path, text.get());
    const bool written = !std::ferror(text.get());
    // release hands the FILE straight to fclose so its result can be checked and the deleter does
    // not close it a second time.
    const bool closed = std::fclose(text.release()) == 0;
    // The file changed since the first look: nothing of it replaces the old text.
    if (outcome.status == DumpStatus::NotTiff) {
        platform::discard_pending_file(pending);
        return outcome;
    }
    if (!written || !closed) {
        platform::discard_pending_file(pending);
        outcome.status = DumpStatus::WriteFailed;
        return outcome;
    }
    // A failed commit still reports WriteFailed even though the dump itself completed.
    if (!platform::commit_pending_file(pending))
        outcome.status = DumpStatus::WriteFailed;
    return outcome;
}

std::wstring dump_outcome_message(const DumpOutcome& outcome)
{
    const std::wstring complete = L"导出完成。";
    switch (outcome.status) {
    case DumpStatus::Complete:
        return complete;
    case DumpStatus::NotTiff:
        return L"无法将此文件作为TIFF文件读取，没有导出任何内容。";
    case DumpStatus::Damaged:
        // The Damaged text extends the completion words with pages_written; for example, 3 pages
        // written puts 3 as the last readable page in the message.
        return complete + L"但文件损坏：第" + std::to_wstring(outcome.pages_written) +
               L"页之后的目录无法读取，其后的内容没有导出。";
    case DumpStatus::CannotCreate:
        return L"不能创建指定的结果文件，请重新选择。";
    case DumpStatus::WriteFailed:
        return L"结果文件写入失败，导出的内容不完整。";
    }
    // This is reached only for a status value outside the enumerators.
    return L"";
}
