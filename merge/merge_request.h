#pragma once
// A merge as the user asks for it: its checks in the order both front ends show them, the
// output it proposes, and the words of its refusals and outcomes.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "merge/merge_engine.h"
#include "merge/source_list.h"

inline constexpr int merge_min_files_per_output = 2;
inline constexpr int merge_max_files_per_output = 10000;

struct MergeRequest
{
    std::wstring folder;
    SourceSortOrder order = SourceSortOrder::Name;
    bool add_jpg = false;
    bool add_bmp = false;
    bool add_png = false;
    bool add_gif = false;
    std::wstring output;
    // A new output after every `files_per_output` sources.
    bool limit = false;
    int files_per_output = 100;
    // The error log to use; empty keeps the one in use.
    std::wstring log;
    // Decode the entropy-coded data of JPEG sources to find damage inside them (slower).
    bool verify_jpeg = false;
    // The pages of the merged sequence to write ("12-30,45,100-"); empty: every page.
    std::wstring pages;
};

// Why a merge does not start, in the order of the checks.
enum class MergeRefusal {
    None,
    LimitOutOfRange,
    NoFolder,
    PathTooLong, // the folder or the output is longer than the system takes
    FolderGone,
    NotAFolder,
    NoOutput,
    BadPageRanges, // the page ranges are not well formed (the words name the part)
    OutOfMemory,   // the source list could not be held
    Stopped,       // a stop was asked for while the list was made; nothing was touched
    NoSources,
    OddCount,           // a two-sided order over an odd number of files
    PagesPastEnd,       // a page range reaches past the last page of the merged sequence
    OutputNotCreatable, // an output name the file system cannot hold, or a folder
    OutputIsSource,
    OutputProtected, // an output would replace a file the user may not write
    LogCollides,     // the error log is a source or an output
    FolderNotCreatable,
    LogNotALog, // the log path holds a file that is not a log
};

// A merge that passed its checks, or the refusal that stopped it.
struct MergePreparedRun
{
    MergeRefusal refusal = MergeRefusal::None;
    std::wstring folder;
    std::vector<std::wstring> names;
    std::wstring output;
    int limit = 0;
    int files_per_output = 0;
    bool verify_jpeg = false;
    // Per source, the pages chosen from it (empty: every page); empty when every page of
    // every source is written. Sources none of whose pages was chosen are left out.
    MergeChosenPages chosen_pages;
    // The words of a refusal that depend on the input (OddCount, BadPageRanges,
    // PagesPastEnd); empty otherwise.
    std::wstring refusal_words;
};

// What a folder's merge is written to unless the user names another file: FOLDER.tif, or
// FOLDER.pdf for a PDF.
std::wstring merge_default_output(const std::wstring& folder, bool pdf = false);

// The request's sources in the order the merge takes them: the folder's files of the kinds
// asked for, sorted by the request's order. The merge lists its sources through this.
std::vector<std::wstring> merge_source_names(const MergeRequest& request);

// The checks in order, the source list between them; `listing_started` is told when the
// folder is about to be listed. On success the previous run's error log is gone and the
// first output's folders exist.
MergePreparedRun merge_prepare(const MergeRequest& request,
                               const std::function<void()>& listing_started = {},
                               const std::atomic<bool>* stop = nullptr);
// merge_prepare's checks alone: nothing is created, and the error log is neither set nor
// reset, so that many merges can be checked before any of them starts.
MergePreparedRun merge_check(const MergeRequest& request,
                             const std::function<void()>& listing_started = {},
                             const std::atomic<bool>* stop = nullptr,
                             const std::wstring& log_path = {});
// The check of merge_check_outputs as a refusal: None, OutputNotCreatable, OutputIsSource,
// OutputProtected or LogCollides.
MergeRefusal merge_output_refusal(const std::wstring& folder,
                                  const std::vector<std::wstring>& names,
                                  const std::wstring& output_path, int limit, int n,
                                  const std::wstring& log_path = {});
// Runs a prepared merge (merge_run).
MergeOutcome merge_execute(MergePreparedRun run, const MergeProgress& progress = {},
                           const std::atomic<bool>* stop = nullptr);

// How a run ended, as the user is told.
enum class MergeEnd {
    Stopped,      // the user's stop: no words
    OutputFailed, // an output could not be written
    Refused,      // the engine refused the outputs
    Complete,     // outputs written, nothing failed, nothing logged
    WithErrors,   // something failed or was logged
};
enum class FrontEnd { Window, CommandLine };

MergeEnd merge_end(const MergeOutcome& outcome);
// The words of a refusal (empty for None and Stopped), and of an outcome: the window asks
// whether to show the log, the command line states the end and adds its own lines.
std::wstring merge_words(MergeRefusal refusal);
// The words of a prepared run's refusal, with what only the folder tells.
std::wstring merge_words(const MergePreparedRun& run);
std::wstring merge_words(const MergeOutcome& outcome, FrontEnd front_end);
// What the progress line says while the folder is listed.
std::wstring merge_listing_words();
// The words of a merge the user stopped, of one that went through, and the log question.
std::wstring merge_stopped_words();
std::wstring merge_complete_words();
std::wstring merge_log_question_words();
