/*
 * Turns a merge request into a prepared run, and a run's end into the words each front end shows.
 * merge_check runs the input checks in a fixed order, lists the sources, checks the two-sided
 * count and the page ranges, then refuses outputs that would replace a source. merge_prepare wraps
 * it: it takes up the requested log once the listing starts, checks that log against sources and
 * outputs, creates the first output's folders, and only then resets the old log. merge_execute
 * hands the prepared names and chosen pages to merge_run, and merge_end with merge_words turns the
 * outcome into the closing words.
 */
#include "merge/merge_request.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include "merge/error_log.h"
#include "merge/sort_orders.h"
#include "pages/page_ranges.h"
#include "platform/path.h"
#include "platform/shared_words.h"
#include "tiffio/folder_path.h"

namespace {

// Shared by OutputNotCreatable, FolderNotCreatable and the engine's Refused end.
constexpr const wchar_t* cannot_create = L"不能创建指定的TIFF文件，请重新选择。";
constexpr const wchar_t* done_with_errors = L"转换完毕。";

// Past this many, the words name the first ones and the number of them all.
constexpr size_t parts_named = 10;

// The files of an earlier, longer series that stay beside the new one; empty when none.
std::wstring older_parts_words(const std::vector<std::wstring>& parts)
{
    // With no older parts nothing is added, so the closing words stand alone.
    if (parts.empty())
        return {};
    std::wstring text = L"\n以下文件是以前合并留下的，不属于本次合并，仍在原处：";
    for (size_t i = 0; i < parts.size() && i < parts_named; ++i) {
        // Only the part after the last '/' is shown; a name with no slash is shown whole.
        const auto slash = parts[i].rfind(L'/');
        text += (i == 0 ? L"" : L"、") +
                (slash == std::wstring::npos ? parts[i] : parts[i].substr(slash + 1));
    }
    // With 12 parts, the first 10 are named, followed by the count 12.
    if (parts.size() > parts_named)
        text += L"等共" + std::to_wstring(parts.size()) + L"个";
    return text + L"。";
}

// Counts every source's pages, checks the ranges against the merged sequence, and keeps
// per source the pages chosen from it; sources with none chosen are dropped. A range past
// the end leaves its words in run.refusal_words.
void choose_pages(MergePreparedRun& run, const std::wstring& folder, const PageRanges& ranges)
{
    // The separator is added once, so base + name gives each source's full path.
    const std::wstring base = platform::add_trailing_separator(folder);
    std::vector<int> counts;
    long long total = 0;
    for (const std::wstring& name : run.names) {
        // An unreadable source counts 0 pages and takes no place in the merged sequence.
        counts.push_back(merge_source_page_count(base + name));
        total += counts.back();
    }
    // The total is summed in long long and capped, because select_pages takes an int.
    const int bounded = static_cast<int>(std::min<long long>(total, INT32_MAX));
    const PageSelection selection = select_pages(ranges, bounded);
    // On refusal the names are left untouched; merge_check then refuses with PagesPastEnd.
    if (!selection.refusal.empty()) {
        run.refusal_words = selection.refusal;
        return;
    }
    std::vector<std::wstring> names;
    MergeChosenPages chosen;
    // With counts 3 and 5, the first source covers pages 1-3 and the second 4-8. The range 2-5
    // gives the first source local 2-3 and the second local 1-2 (4-4+1 to 5-4+1).
    long long first = 1; // the first page of the source in the merged sequence
    for (size_t i = 0; i < run.names.size(); ++i) {
        const long long last = first + counts[i] - 1;
        std::vector<std::pair<int, int>> local;
        for (const auto& [from, to] : selection.ranges()) {
            const long long start = std::max<long long>(from, first);
            const long long end = std::min<long long>(to, last);
            // Ranges that miss this source leave start past end and add nothing.
            if (start <= end)
                local.emplace_back(static_cast<int>(start - first + 1),
                                   static_cast<int>(end - first + 1));
        }
        // A source of no pages (unreadable) stays, so that its failure is logged.
        if (!local.empty() || counts[i] == 0) {
            // names and chosen grow together, so chosen[i] always belongs to names[i].
            names.push_back(std::move(run.names[i]));
            chosen.push_back(std::move(local));
        }
        // A source of 0 pages has last = first - 1, so the next source starts at the same page.
        first = last + 1;
    }
    run.names = std::move(names);
    run.chosen_pages = std::move(chosen);
}

} // namespace

std::wstring merge_default_output(const std::wstring& folder, bool pdf)
{
    return folder + (pdf ? L".pdf" : L".tif");
}

std::vector<std::wstring> merge_source_names(const MergeRequest& request)
{
    return list_source_files(
        request.folder,
        merge_source_extensions(request.add_jpg, request.add_bmp, request.add_png, request.add_gif),
        request.order);
}

MergePreparedRun merge_check(const MergeRequest& request,
                             const std::function<void()>& listing_started,
                             const std::atomic<bool>* stop, const std::wstring& log_path)
{
    MergePreparedRun run;
    // Moves the run out with its refusal set; each refusal returns through this, and run is not
    // used after it.
    auto refuse = [&run](MergeRefusal refusal) {
        run.refusal = refusal;
        return std::move(run);
    };
    // The files-per-output bounds are checked only when a limit is asked for.
    if (request.limit && (request.files_per_output < merge_min_files_per_output ||
                          request.files_per_output > merge_max_files_per_output))
        return refuse(MergeRefusal::LimitOutOfRange);
    if (request.folder.empty())
        return refuse(MergeRefusal::NoFolder);
    if (platform::path_too_long(request.folder))
        return refuse(MergeRefusal::PathTooLong);
    if (!platform::path_exists(request.folder))
        return refuse(MergeRefusal::FolderGone);
    if (!platform::is_directory(request.folder))
        return refuse(MergeRefusal::NotAFolder);
    if (request.output.empty())
        return refuse(MergeRefusal::NoOutput);
    if (platform::path_too_long(request.output))
        return refuse(MergeRefusal::PathTooLong);
    // An empty text chooses every page.
    const PageRanges ranges =
        request.pages.empty() ? PageRanges{} : parse_page_ranges(request.pages);
    if (!ranges.refusal.empty()) {
        run.refusal_words = ranges.refusal;
        return refuse(MergeRefusal::BadPageRanges);
    }

    // Told only after every input check has passed; merge_prepare takes up the log here.
    if (listing_started)
        listing_started();
    // Only bad_alloc from the listing becomes a refusal; other exceptions pass to the caller.
    try {
        run.names = merge_source_names(request);
    } catch (const std::bad_alloc&) {
        return refuse(MergeRefusal::OutOfMemory);
    }
    // The listing can be long, so a stop is honoured here before anything is created.
    if (stop != nullptr && stop->load())
        return refuse(MergeRefusal::Stopped);
    if (run.names.empty())
        return refuse(MergeRefusal::NoSources);
    // Its refusal words depend on the order, so they are kept in refusal_words.
    const SortCountCheck pairing = check_sort_count(request.order, run.names.size());
    if (!pairing.acceptable) {
        run.refusal_words = pairing.refusal;
        return refuse(MergeRefusal::OddCount);
    }
    // Sources are opened to count pages only when a range is given; otherwise chosen_pages stays
    // empty.
    if (!ranges.selects_every_page()) {
        choose_pages(run, request.folder, ranges);
        if (!run.refusal_words.empty())
            return refuse(MergeRefusal::PagesPastEnd);
        // Counting opens every source, so a stop asked for meanwhile is honoured again.
        if (stop != nullptr && stop->load())
            return refuse(MergeRefusal::Stopped);
    }

    run.folder = request.folder;
    run.output = request.output;
    // The engine takes the limit as an int, 1 or 0.
    run.limit = request.limit ? 1 : 0;
    run.files_per_output = request.files_per_output;
    run.verify_jpeg = request.verify_jpeg;
    // Outputs or a log that would replace a source, before anything is written.
    const MergeRefusal outputs = merge_output_refusal(run.folder, run.names, run.output, run.limit,
                                                      run.files_per_output, log_path);
    if (outputs != MergeRefusal::None)
        return refuse(outputs);
    return run;
}

MergePreparedRun merge_prepare(const MergeRequest& request,
                               const std::function<void()>& listing_started,
                               const std::atomic<bool>* stop)
{
    // The log named by the request is taken up once the input checks before the listing
    // have passed, as before.
    const std::function<void()> take_log = [&] {
        if (!request.log.empty())
            error_log_set_path(request.log);
        if (listing_started)
            listing_started();
    };
    // No log path is given here; the log in use is known only after take_log has run.
    MergePreparedRun run = merge_check(request, take_log, stop);
    if (run.refusal != MergeRefusal::None)
        return run;
    auto refuse = [&run](MergeRefusal refusal) {
        run.refusal = refusal;
        return std::move(run);
    };
    // Repeats the output check with the log actually in use, which may be an earlier one when the
    // request names none.
    const MergeRefusal log = merge_output_refusal(run.folder, run.names, run.output, run.limit,
                                                  run.files_per_output, error_log_path());
    if (log != MergeRefusal::None)
        return refuse(log);
    // The first output's name differs with numbering, and its folders must exist before any output
    // is opened.
    if (!create_folder_path(
            merge_first_output_name(run.output, run.names.size(), run.limit, run.files_per_output)))
        return refuse(MergeRefusal::FolderNotCreatable);
    // The previous merge's log goes only once the run will go ahead.
    if (!error_log_reset())
        return refuse(MergeRefusal::LogNotALog);
    return run;
}

MergeOutcome merge_execute(MergePreparedRun run, const MergeProgress& progress,
                           const std::atomic<bool>* stop)
{
    MergeOutcome outcome;
    // The chosen pages are held locally so the pointer given to merge_run stays valid; empty
    // passes null, meaning every page. merge_run's result is dropped: the outcome carries all of
    // it.
    const MergeChosenPages chosen = std::move(run.chosen_pages);
    merge_run(run.folder, std::move(run.names), run.output, run.limit, run.files_per_output,
              progress, &outcome, stop, run.verify_jpeg, chosen.empty() ? nullptr : &chosen);
    return outcome;
}

MergeEnd merge_end(const MergeOutcome& outcome)
{
    // The order decides: a stop outranks a failed output, which outranks a refusal.
    if (outcome.stopped)
        return MergeEnd::Stopped;
    if (!outcome.failed_output.empty())
        return MergeEnd::OutputFailed;
    if (outcome.refused)
        return MergeEnd::Refused;
    // Complete needs at least one output in place; a run whose outputs all held no page ends
    // WithErrors.
    if (outcome.outputs_written > 0 && outcome.failed_sources == 0 && error_log_count() == 0)
        return MergeEnd::Complete;
    return MergeEnd::WithErrors;
}

std::wstring merge_words(MergeRefusal refusal)
{
    switch (refusal) {
    case MergeRefusal::None:
    case MergeRefusal::Stopped:
        return {};
    case MergeRefusal::LimitOutOfRange:
        return L"文件数限制范围为2～10000，请更正。";
    case MergeRefusal::NoFolder:
        return L"请先选择需要处理的TIFF文件所在文件夹。";
    case MergeRefusal::PathTooLong:
        return path_too_long_words;
    case MergeRefusal::FolderGone:
        return L"原先选择的TIFF文件夹已经不存在，请重新选择。";
    case MergeRefusal::NotAFolder:
        return not_a_folder_words;
    case MergeRefusal::NoOutput:
        return L"请先选择合并后的TIFF文件。";
    case MergeRefusal::OutOfMemory:
        return out_of_memory_words;
    case MergeRefusal::NoSources:
        return L"您选择的文件夹中没有所需的TIFF文件，请重新选择。";
    case MergeRefusal::OddCount:
        // Asks check_sort_count for the refusal of a two-sided order over one file, an odd count,
        // so these words match those it gives during a check.
        return check_sort_count(SourceSortOrder::Duplex, 1).refusal;
    case MergeRefusal::BadPageRanges:
    case MergeRefusal::PagesPastEnd:
        return {}; // the words name the part: merge_words(run)
    case MergeRefusal::OutputNotCreatable:
    case MergeRefusal::FolderNotCreatable:
        return cannot_create;
    case MergeRefusal::OutputIsSource:
        return L"合并后的TIFF文件与要合并的源文件同名，请重新选择。";
    case MergeRefusal::OutputProtected:
        return L"合并后的TIFF文件是只读文件，不能替换，请重新选择。";
    case MergeRefusal::LogCollides:
        return L"错误记录文件不能是源文件或合并后的TIFF文件，请重新选择。";
    case MergeRefusal::LogNotALog:
        return L"指定的错误记录文件不是日志文件，请重新选择。";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::wstring merge_words(const MergePreparedRun& run)
{
    // Words built from the input take precedence over the fixed words of the refusal.
    return run.refusal_words.empty() ? merge_words(run.refusal) : run.refusal_words;
}

std::wstring merge_words(const MergeOutcome& outcome, FrontEnd front_end)
{
    const bool window = front_end == FrontEnd::Window;
    switch (merge_end(outcome)) {
    case MergeEnd::Stopped:
        return {};
    case MergeEnd::OutputFailed: {
        const std::wstring failed = L"合并后的TIFF文件写入失败。";
        // The command line names the file on a line of its own, with the system's reason.
        return window ? failed + L"\n" + outcome.failed_output : failed;
    }
    case MergeEnd::Refused:
        return cannot_create;
    case MergeEnd::Complete:
        // The note on an earlier series' files follows the completion words.
        return merge_complete_words() + older_parts_words(outcome.older_parts);
    case MergeEnd::WithErrors: {
        const std::wstring older = older_parts_words(outcome.older_parts);
        if (!window)
            return done_with_errors + older;
        // The line break only separates the older-parts note from the question when that note
        // exists.
        return done_with_errors + older + (older.empty() ? L"" : L"\n") +
               merge_log_question_words();
    }
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::wstring merge_stopped_words()
{
    return L"合并已停止。";
}

std::wstring merge_complete_words()
{
    return L"合并完成。";
}

std::wstring merge_log_question_words()
{
    return L"您想查看错误记录吗？";
}

std::wstring merge_listing_words()
{
    return L"创建文件列表...";
}
