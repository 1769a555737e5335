/*
 * Splits an input TIFF page by page. It opens the file, refuses an empty file, a selection that
 * reaches past the last page, or page names that would replace the input, and then writes each
 * selected page with split_page. Failed page numbers and the first errno are collected along the
 * way. Each return after a successful open closes the input and its context first. The stop flag
 * is checked between pages.
 */
#include "split/split_run.h"

#include <cerrno>

#include "pages/page_analysis.h"
#include "platform/path.h"

SplitOutcome split_file(const std::wstring& input_path, const std::wstring& folder, int digits,
                        int mode, const SplitProgress& progress,
                        const SplitFileObserver& file_observer, const std::atomic<bool>* stop,
                        const PageRanges& pages)
{
    SplitOutcome outcome;
    t2p_context* context = nullptr;
    // The page count comes back through the pointer. On failure it is reset to 0 and the status
    // stays OpenFailed.
    TIFF* input = t2p_open_input(input_path, &outcome.page_count, &context);
    if (input == nullptr) {
        outcome.page_count = 0;
        return outcome;
    }
    if (outcome.page_count <= 0) {
        outcome.page_count = 0;
        t2p_close_input(input, context);
        outcome.status = SplitOutcome::Status::Empty;
        return outcome;
    }
    // Only now is the selection set against the real count: on a 50-page file, 100- is refused
    // here.
    const PageSelection selection = select_pages(pages, outcome.page_count);
    if (!selection.refusal.empty()) {
        t2p_close_input(input, context);
        outcome.status = SplitOutcome::Status::Refused;
        outcome.refusal = selection.refusal;
        return outcome;
    }
    outcome.selected_count = selection.count();
    // The names of all pages are checked, chosen or not: on the safe side.
    if (split_would_replace_input(input_path, folder, outcome.page_count, digits, mode)) {
        t2p_close_input(input, context);
        outcome.status = SplitOutcome::Status::Refused;
        return outcome;
    }
    const std::wstring base = platform::add_trailing_separator(folder);
    outcome.status = SplitOutcome::Status::Done;
    for (int i = 0; i < outcome.page_count; ++i) {
        if (!selection.contains(i + 1))
            continue;
        if (stop != nullptr && stop->load()) {
            outcome.status = SplitOutcome::Status::Stopped;
            break;
        }
        const std::wstring path = base + split_page_file_name(i + 1, digits);
        if (progress)
            progress(i + 1, outcome.page_count, path);
        // errno is cleared before each page, so first_error holds only what the failing page set,
        // and 0 when it set nothing.
        errno = 0;
        if (!split_page(input, path, i, context, mode, file_observer)) {
            // Only the first failure's errno is kept; later failures only add their page number.
            if (outcome.failed_pages.empty())
                outcome.first_error = errno;
            outcome.failed_pages.push_back(i + 1);
        }
    }
    // chain_broken is read from the context before t2p_close_input is given that context.
    outcome.chain_broken = context->chain_broken != 0;
    t2p_close_input(input, context);
    return outcome;
}

std::wstring split_damaged_chain_message(int pages_read)
{
    return L"文件损坏：第" + std::to_wstring(pages_read) +
           L"页之后的目录无法读取，其后的页面没有拆分。";
}
