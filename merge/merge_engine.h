#pragma once
// The merge engine: source files in list order into one output TIFF file or a numbered
// series, failures recorded in the error log.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <tiffio.h>
#include <utility>
#include <vector>

struct t2p_context;

// Told each source's full path, its 0-based position and the number of sources, before the
// file is added (the progress line of the window, the progress bar of the command line).
using MergeProgress =
    std::function<void(const std::wstring& source_path, size_t position, size_t count)>;

// Opens an output that replaces `path` when it is closed: the pages go to a temporary file in
// the same folder, so an interrupted or failed run leaves a previous file of that name intact.
// `big_tiff` writes BigTIFF instead of classic TIFF. Null on failure.
TIFF* open_merge_output(const std::wstring& path, bool big_tiff = false);
// Closes the output and renames its temporary file over the path given to open_merge_output.
// 1 when the output is in place; 0 when it could not be finished (the temporary is removed).
int close_merge_output(TIFF* output);
// Closes the output and removes its temporary file; an earlier file of that name stays.
void discard_merge_output(TIFF* output);

// Adds every page of the file at `path`, recognised by its first bytes, to `output`.
// 1 when the whole file went in. Logs unrecognised (5), unreadable (3) and empty (17) TIFF
// files itself. With `verify_jpeg`, the entropy-coded data of a JPEG file (and of a TIFF
// JPEG page that is rebuilt from its stream) are decoded, and damage found there marks the
// file as damaged (decode_status) though its page is added.
int merge_add_file(TIFF* output, const std::wstring& path, bool verify_jpeg = false);
// Adds the current page of `input`, as analysed in `context`, as a page of `output`.
int merge_add_tiff_page(TIFF* input, TIFF* output, t2p_context* context, bool verify_jpeg = false);
// Adds a JPEG file as one JPEG-compressed page.
int merge_add_jpeg_file(TIFF* output, const std::wstring& path);

// True when a run over `count` sources writes numbered outputs.
bool merge_outputs_numbered(size_t count, int limit, int n);
// True when a merge into `output_path` writes PDF (its extension is .pdf, in any case)
// rather than TIFF.
bool merge_output_is_pdf(const std::wstring& output_path);
// The name of output `number` (from 1) of a numbered series: book.tif gives book_01.tif,
// book.PDF gives book_01.PDF.
std::wstring merge_output_name(const std::wstring& output_path, int number);
// The name of the first output of a run over `count` sources.
std::wstring merge_first_output_name(const std::wstring& output_path, size_t count, int limit,
                                     int n);
// The message the window and the command line show, before anything is written, when a
// run would write over a file it must keep: an output name (as entered or numbered) that is
// an existing folder, that the file system cannot hold (too long), or that is one of the
// sources in `names`; an error log (`log_path`, when given) that is a source or an output.
// Empty when the run may go ahead.
std::wstring merge_check_outputs(const std::wstring& folder, const std::vector<std::wstring>& names,
                                 const std::wstring& output_path, int limit, int n,
                                 const std::wstring& log_path = {});

// What a run did, beyond its result.
struct MergeOutcome
{
    // Sources not added, or added from corrupt data: known even when the log could not be
    // written.
    size_t failed_sources = 0;
    // Outputs renamed into place, and outputs not written because no page went into them
    // (an earlier file of that name stays).
    size_t outputs_written = 0;
    size_t outputs_without_pages = 0;
    // The output that could not be created or written (the run stopped there and no output
    // of the run was renamed into place), with the errno of the failure (0 when unknown).
    std::wstring failed_output;
    int output_error = 0;
    // merge_check_outputs refused the run; nothing was written.
    bool refused = false;
    // The stop flag ended the run between two sources; no output of the run was renamed
    // into place.
    bool stopped = false;
    // Numbered files of an earlier, longer series left beside the outputs ("book_04.tif",
    // ...), in order: not deleted, but they look like parts of the new series.
    std::vector<std::wstring> older_parts;
};

// The run: every source of `folder` named in `names`, in order, into `output_path` (or its
// numbered series when `limit` is set and there are more than `n` sources), TIFF or PDF as
// merge_output_is_pdf says. Failed sources
// are logged and skipped. Outputs are written to temporaries and renamed into place
// together at the end. 1 when the run went to its end; 0 when merge_check_outputs refuses
// it, or when an output could not be created or written: the run stops at once, logs that
// output with code 0, removes its temporaries and leaves every earlier file as it was.
// When `stop` is given and set, the run ends before the next source in the same way,
// without a log entry, and returns 0. `verify_jpeg` checks JPEG data as merge_add_file does;
// a damaged JPEG is logged "文件损坏".
// `chosen_pages`, when given, holds per source the 1-based pages to add, as ascending
// ranges; a source with no ranges adds every page.
using MergeChosenPages = std::vector<std::vector<std::pair<int, int>>>;
int merge_run(const std::wstring& folder, std::vector<std::wstring> names,
              const std::wstring& output_path, int limit, int n, const MergeProgress& progress = {},
              MergeOutcome* outcome = nullptr, const std::atomic<bool>* stop = nullptr,
              bool verify_jpeg = false, const MergeChosenPages* chosen_pages = nullptr);
// Whether page `number` (from 1) of the source being added was chosen by the run's page
// ranges; true when every page is. For outputs that add a source's pages themselves.
bool merge_page_chosen(int number);
// The pages a source adds to a merge: a TIFF file's pages, a GIF file's frames, 1 for a
// JPEG, BMP or PNG file; 0 when the file is unreadable or of no known kind.
int merge_source_page_count(const std::wstring& path);
