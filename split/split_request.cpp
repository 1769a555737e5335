/*
 * Turns a user's split request into a checked run, runs it, and turns refusals and outcomes into
 * the Chinese words the user sees. split_prepare runs its checks in a fixed order: digits, page
 * ranges, input, folder. It stops at the first one that fails, and it creates the output folder
 * only after every earlier check has passed. split_execute passes the prepared fields to
 * split_file as they are. The split_words overloads map a refusal, a prepared run or a run's
 * outcome to text, and split_unwritten_pages_words builds the list of pages not written.
 */
#include "split/split_request.h"

#include <cerrno>
#include <cstring>

#include "platform/path.h"
#include "platform/shared_words.h"
#include "platform/text.h"
#include "tiffio/folder_path.h"

namespace {

// Past this many, the words name the first ones and the number of them all.
constexpr size_t pages_named = 20;

// The system's own words for an error number (in the locale's language).
std::wstring system_reason(int error)
{
    // strerror gives a narrow string, and from_utf8 turns it into the wide text that the messages
    // are built from.
    return platform::from_utf8(std::strerror(error));
}

// Why no page of a run was written.
std::wstring nothing_written_words(int error)
{
    // Zero means the failing page left no errno, so there is no reason to add.
    if (error == 0)
        return L"没有写入任何页面。";
    // Access, permission and read-only-filesystem errors all read as a folder that cannot be
    // written, with the system's reason in brackets; any other error only adds the reason.
    if (error == EACCES || error == EPERM || error == EROFS)
        return L"文件夹不能写入（" + system_reason(error) + L"），没有写入任何页面。";
    return L"没有写入任何页面（" + system_reason(error) + L"）。";
}

} // namespace

std::wstring split_default_folder(const std::wstring& input)
{
    // With remove_extension, input.tif gives the folder input beside it, which is where the
    // command-line test finds 1.tif and 2.tif.
    return platform::remove_extension(input);
}

SplitPreparedRun split_prepare(const SplitRequest& request)
{
    SplitPreparedRun run;
    // refuse returns the run with only the refusal set on top of what is already filled in, so a
    // page-range refusal still carries the parser's result for split_words(run).
    auto refuse = [&run](SplitRefusal refusal) {
        run.refusal = refusal;
        return run;
    };
    // Digits may be 0 through split_max_digits inclusive. The check runs before the input is
    // looked at, so a missing file with --digits 9 gets the digits message.
    if (request.digits < 0 || request.digits > split_max_digits)
        return refuse(SplitRefusal::DigitsOutOfRange);
    // An empty pages string is not parsed and leaves run.pages default, which split_file takes as
    // every page.
    if (!request.pages.empty()) {
        run.pages = parse_page_ranges(request.pages);
        if (!run.pages.refusal.empty())
            return refuse(SplitRefusal::BadPageRanges);
    }
    if (request.input.empty())
        return refuse(SplitRefusal::NoInput);
    if (platform::path_too_long(request.input))
        return refuse(SplitRefusal::PathTooLong);
    if (!platform::path_exists(request.input))
        return refuse(SplitRefusal::InputGone);
    if (request.folder.empty())
        return refuse(SplitRefusal::NoFolder);
    // The folder is measured with its trailing separator, the form that page names are later
    // appended to.
    if (platform::path_too_long(platform::add_trailing_separator(request.folder)))
        return refuse(SplitRefusal::PathTooLong);
    const std::wstring folder = platform::add_trailing_separator(request.folder);
    // This is the last check and the only one that changes the disk, so every earlier refusal
    // leaves nothing behind.
    if (!create_folder_path(folder))
        return refuse(SplitRefusal::FolderNotCreatable);
    // The fields are copied only on success; a refused run has an empty input and folder.
    run.input = request.input;
    run.folder = folder;
    run.digits = request.digits;
    run.jpeg_mode = request.jpeg_mode;
    return run;
}

SplitOutcome split_execute(const SplitPreparedRun& run, const SplitProgress& progress,
                           const SplitFileObserver& file_observer, const std::atomic<bool>* stop)
{
    // The pages are checked again inside split_file against the real page count, which is known
    // only once the file is open.
    return split_file(run.input, run.folder, run.digits, run.jpeg_mode, progress, file_observer,
                      stop, run.pages);
}

std::wstring split_words(SplitRefusal refusal)
{
    switch (refusal) {
    case SplitRefusal::None:
        return {};
    case SplitRefusal::DigitsOutOfRange:
        return L"文件名位数必须在0到8之间，请更正。";
    case SplitRefusal::BadPageRanges:
        return L"页码范围无效，请更正。";
    case SplitRefusal::NoInput:
        return L"请先选择需要拆分的TIFF文件。";
    case SplitRefusal::PathTooLong:
        return path_too_long_words;
    case SplitRefusal::InputGone:
        return tiff_file_gone_words;
    case SplitRefusal::NoFolder:
        return L"请先选择存放拆分后TIFF文件的文件夹。";
    case SplitRefusal::FolderNotCreatable:
        return L"不能创建指定的TIFF文件夹，请重新选择。";
    }
    // Each enumerator returns inside the switch, so this line is reached only for a value outside
    // them.
    return {};
}

std::wstring split_words(const SplitPreparedRun& run)
{
    // The parser's own reason names the wrong part of the ranges; the general words are used when
    // it gives none.
    if (run.refusal == SplitRefusal::BadPageRanges && !run.pages.refusal.empty())
        return run.pages.refusal;
    return split_words(run.refusal);
}

SplitWords split_words(const SplitOutcome& outcome)
{
    SplitWords words;
    switch (outcome.status) {
    case SplitOutcome::Status::OpenFailed:
        words.warnings.push_back(L"源文件打开失败。");
        break;
    case SplitOutcome::Status::Empty:
        words.warnings.push_back(L"抱歉，这是个空文件，没法拆分。");
        break;
    case SplitOutcome::Status::Refused:
        // A check, as those before the run: nothing was written, and no completion follows.
        if (!outcome.refusal.empty()) {
            words.warnings.push_back(outcome.refusal);
            return words;
        }
        // An empty refusal comes from split_file's check that a page file would replace the input.
        words.warnings.push_back(L"拆分后的文件会覆盖需要拆分的TIFF文件，请选择其他文件夹。");
        return words;
    // A stopped run gets neither warnings nor a completion.
    case SplitOutcome::Status::Stopped:
        return words;
    case SplitOutcome::Status::Done:
        if (outcome.chain_broken)
            words.warnings.push_back(split_damaged_chain_message(outcome.page_count));
        // With 3 pages selected and 3 failed, only the nothing-written warning is given and there
        // is no completion. selected_count > 0 keeps a zero count from matching.
        if (!outcome.failed_pages.empty() && outcome.selected_count > 0 &&
            outcome.failed_pages.size() >= static_cast<size_t>(outcome.selected_count)) {
            // Nothing to call complete.
            words.warnings.push_back(nothing_written_words(outcome.first_error));
            return words;
        }
        if (!outcome.failed_pages.empty()) {
            std::wstring text = split_unwritten_pages_words(outcome.failed_pages);
            if (outcome.first_error != 0) {
                // pop_back drops the final '。' so the bracketed reason comes before the full stop:
                // 第2页未能写入（第2页：reason）。
                text.pop_back();
                text += L"（第" + std::to_wstring(outcome.failed_pages.front()) + L"页：" +
                        system_reason(outcome.first_error) + L"）。";
            }
            words.warnings.push_back(text);
        }
        break;
    }
    // OpenFailed, Empty and a Done run that wrote at least one page all reach this line, so each
    // of them gets the completion after its warnings.
    words.completion = L"拆分完成。";
    return words;
}

std::wstring split_unwritten_pages_words(const std::vector<int>& pages)
{
    std::wstring text = L"第";
    // No more than pages_named numbers are listed, joined by '、'. With 25 failed pages it lists
    // the first 20 and then adds 等共25页.
    for (size_t i = 0; i < pages.size() && i < pages_named; ++i)
        text += (i == 0 ? L"" : L"、") + std::to_wstring(pages[i]);
    text += L"页";
    if (pages.size() > pages_named)
        text += L"等共" + std::to_wstring(pages.size()) + L"页";
    return text + L"未能写入。";
}

std::wstring split_reading_words()
{
    return L"获取文件结构...";
}

std::wstring split_running_words()
{
    return L"正在拆分...";
}
