#include "merge/merge_request.h"

#include <new>
#include <utility>

#include "merge/error_log.h"
#include "merge/sort_orders.h"
#include "platform/path.h"
#include "platform/shared_words.h"
#include "tiffio/folder_path.h"

namespace {

constexpr const wchar_t* cannot_create = L"不能创建指定的TIFF文件，请重新选择。";
constexpr const wchar_t* done_with_errors = L"转换完毕。";

} // namespace

std::wstring merge_default_output(const std::wstring& folder)
{
    return folder + L".tif";
}

MergePreparedRun merge_check(const MergeRequest& request,
                             const std::function<void()>& listing_started,
                             const std::atomic<bool>* stop, const std::wstring& log_path)
{
    MergePreparedRun run;
    auto refuse = [&run](MergeRefusal refusal) {
        run.refusal = refusal;
        return std::move(run);
    };
    if (request.limit && (request.files_per_output < merge_min_files_per_output ||
                          request.files_per_output > merge_max_files_per_output))
        return refuse(MergeRefusal::LimitOutOfRange);
    if (request.folder.empty())
        return refuse(MergeRefusal::NoFolder);
    if (!platform::path_exists(request.folder))
        return refuse(MergeRefusal::FolderGone);
    if (!platform::is_directory(request.folder))
        return refuse(MergeRefusal::NotAFolder);
    if (request.output.empty())
        return refuse(MergeRefusal::NoOutput);

    if (listing_started)
        listing_started();
    try {
        run.names = list_source_files(request.folder,
                                      merge_source_extensions(request.add_jpg, request.add_bmp,
                                                              request.add_png, request.add_gif),
                                      request.order);
    } catch (const std::bad_alloc&) {
        return refuse(MergeRefusal::OutOfMemory);
    }
    if (stop != nullptr && stop->load())
        return refuse(MergeRefusal::Stopped);
    if (run.names.empty())
        return refuse(MergeRefusal::NoSources);
    const SortCountCheck pairing = check_sort_count(request.order, run.names.size());
    if (!pairing.acceptable) {
        run.refusal_words = pairing.refusal;
        return refuse(MergeRefusal::OddCount);
    }

    run.folder = request.folder;
    run.output = request.output;
    run.limit = request.limit ? 1 : 0;
    run.files_per_output = request.files_per_output;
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
    MergePreparedRun run = merge_check(request, take_log, stop);
    if (run.refusal != MergeRefusal::None)
        return run;
    auto refuse = [&run](MergeRefusal refusal) {
        run.refusal = refusal;
        return std::move(run);
    };
    const MergeRefusal log = merge_output_refusal(run.folder, run.names, run.output, run.limit,
                                                  run.files_per_output, error_log_path());
    if (log != MergeRefusal::None)
        return refuse(log);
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
    merge_run(run.folder, std::move(run.names), run.output, run.limit, run.files_per_output,
              progress, &outcome, stop);
    return outcome;
}

MergeEnd merge_end(const MergeOutcome& outcome)
{
    if (outcome.stopped)
        return MergeEnd::Stopped;
    if (!outcome.failed_output.empty())
        return MergeEnd::OutputFailed;
    if (outcome.refused)
        return MergeEnd::Refused;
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
        return check_sort_count(SourceSortOrder::Duplex, 1).refusal;
    case MergeRefusal::OutputNotCreatable:
    case MergeRefusal::FolderNotCreatable:
        return cannot_create;
    case MergeRefusal::OutputIsSource:
        return L"合并后的TIFF文件与要合并的源文件同名，请重新选择。";
    case MergeRefusal::LogCollides:
        return L"错误记录文件不能是源文件或合并后的TIFF文件，请重新选择。";
    case MergeRefusal::LogNotALog:
        return L"指定的错误记录文件不是日志文件，请重新选择。";
    }
    return {};
}

std::wstring merge_words(const MergePreparedRun& run)
{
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
        return L"合并完成。";
    case MergeEnd::WithErrors:
        return window ? std::wstring(done_with_errors) + L"您想查看错误记录吗？"
                      : std::wstring(done_with_errors);
    }
    return {};
}

std::wstring merge_listing_words()
{
    return L"创建文件列表...";
}
