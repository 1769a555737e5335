/*
 * Checks and runs a dump request. dump_check tests the input and then the output in a fixed order
 * and returns the first refusal. dump_execute hands the request to dump_to_text_file. The
 * dump_words overloads give the Chinese text for a refusal, an outcome or the running state. An
 * output named "-" skips the length and read-only checks.
 */
#include "dump/dump_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dump/structure_writer.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/shared_words.h"
#include "platform/text.h"

namespace {

// True when nothing is at `path`, or a structure text this program wrote, which a dump may
// replace. A folder, or the input itself, is left to the write to refuse.
bool implied_output_free(const std::wstring& input, const std::wstring& path)
{
    const std::string bytes = platform::to_utf8(path);
    struct stat entry
    {
    };
    // A stat failure, such as a missing file, counts as free.
    if (::stat(bytes.c_str(), &entry) != 0)
        return true;
    struct stat source
    {
    };
    if (S_ISDIR(entry.st_mode) || (::stat(platform::to_utf8(input).c_str(), &source) == 0 &&
                                   source.st_dev == entry.st_dev && source.st_ino == entry.st_ino))
        return true;
    // Anything else that is not a regular file, such as a FIFO or a device, counts as taken
    // without being opened.
    if (!S_ISREG(entry.st_mode))
        return false;
    // The open flags read without blocking and never take the file as a controlling terminal.
    const int fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    char head[96];
    // Only the first 96 bytes are examined; an empty file or a failed read (got <= 0) counts as
    // taken.
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got > 0 && starts_as_structure_text(std::string_view(head, static_cast<size_t>(got)));
}

std::wstring taken_words(const std::wstring& name)
{
    // An empty name drops the quoted part, leaving only the general words.
    return L"结果文件" + (name.empty() ? std::wstring() : L"“" + name + L"”") +
           L"已存在，且不是导出的结构文本，没有替换。请另选结果文件（命令行用 -o 指定）。";
}

} // namespace

std::wstring dump_default_output(const std::wstring& input)
{
    return platform::rename_extension(input, L".txt");
}

DumpRefusal dump_check(const DumpRequest& request)
{
    if (request.input.empty())
        return DumpRefusal::NoInput;
    if (platform::path_too_long(request.input))
        return DumpRefusal::PathTooLong;
    if (!platform::path_exists(request.input))
        return DumpRefusal::InputGone;
    if (request.output.empty())
        return DumpRefusal::NoOutput;
    if (request.output != L"-" && platform::path_too_long(request.output))
        return DumpRefusal::PathTooLong;
    // Only an implied output is checked for foreign content; an output named explicitly may
    // replace any existing file.
    if (request.output_implied && !implied_output_free(request.input, request.output))
        return DumpRefusal::OutputTaken;
    struct stat existing
    {
    };
    const std::string output = platform::to_utf8(request.output);
    // lstat examines the entry itself rather than a symlink's target; a directory is left to
    // dump_to_text_file to refuse.
    if (request.output != L"-" && ::lstat(output.c_str(), &existing) == 0 &&
        !S_ISDIR(existing.st_mode) && !platform::may_replace(output))
        return DumpRefusal::OutputProtected;
    return DumpRefusal::None;
}

DumpOutcome dump_execute(const DumpRequest& request)
{
    return dump_to_text_file(request.input, request.output);
}

std::wstring dump_words(DumpRefusal refusal)
{
    switch (refusal) {
    case DumpRefusal::None:
        return {};
    case DumpRefusal::NoInput:
        return L"请先选择需要处理的TIFF文件。";
    case DumpRefusal::InputGone:
        return tiff_file_gone_words;
    case DumpRefusal::NoOutput:
        return L"请先选择结果文件。";
    case DumpRefusal::PathTooLong:
        return path_too_long_words;
    case DumpRefusal::OutputTaken:
        // Without the request there is no path to quote, so the words leave the name out.
        return taken_words(L"");
    case DumpRefusal::OutputProtected:
        return L"结果文件是只读文件，不能替换，请重新选择。";
    }
    return {};
}

std::wstring dump_words(const DumpRequest& request, DumpRefusal refusal)
{
    if (refusal == DumpRefusal::OutputTaken)
        return taken_words(request.output);
    return dump_words(refusal);
}

std::wstring dump_words(const DumpOutcome& outcome)
{
    return dump_outcome_message(outcome);
}

std::wstring dump_running_words()
{
    return L"正在导出...";
}
