#pragma once
// The merge engine: source files in list order into one output TIFF file or a numbered
// series, failures recorded in the error log.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include <tiffio.h>

struct t2p_context;

// Told each source's full path, its 0-based position and the number of sources, before the
// file is added (the progress line of the window, the progress bar of the command line).
using MergeProgress =
    std::function<void(const std::wstring& source_path, size_t position, size_t count)>;

// Told the path (UTF-8) of the temporary file an output is being written to, before the file
// is created, and null once it is renamed into place or removed. A signal handler can then
// remove it. The observer runs on the merging thread and must not throw.
using MergeTemporaryObserver = void (*)(const char* temporary_path);
void set_merge_temporary_observer(MergeTemporaryObserver observer);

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
// files itself.
int merge_add_file(TIFF* output, const std::wstring& path);
// Adds the current page of `input`, as analysed in `context`, as a page of `output`.
int merge_add_tiff_page(TIFF* input, TIFF* output, t2p_context* context);
// Adds a JPEG file as one JPEG-compressed page.
int merge_add_jpeg_file(TIFF* output, const std::wstring& path);

// True when a run over `count` sources writes numbered outputs.
bool merge_outputs_numbered(size_t count, int limit, int n);
// The name of output `number` (from 1) of a numbered series: book.tif gives book_01.tif.
std::wstring merge_output_name(const std::wstring& output_path, int number);
// The name of the first output of a run over `count` sources.
std::wstring merge_first_output_name(const std::wstring& output_path, size_t count, int limit,
                                     int n);
// The names without those of files that the run writes: an earlier output lying in the
// source folder is never read as a source while it is being replaced.
std::vector<std::wstring> merge_exclude_outputs(const std::wstring& folder,
                                                std::vector<std::wstring> names,
                                                const std::wstring& output_path, int limit,
                                                int n);

// The run: every source of `folder` named in `names`, in order, into `output_path` (or its
// numbered series when `limit` is set and there are more than `n` sources). Failed sources
// are logged and skipped. 1 when every output was written, 0 when one could not be created
// (logged with code 0; the run stops there). `failed_sources`, when given, receives the
// number of sources that were not added or were added from corrupt data, so that failures
// are known even when the log could not be written. When `stop` is given and set, the run
// ends before the next source: the output under construction is discarded (an earlier file
// of its name stays as it was) and 0 is returned.
int merge_run(const std::wstring& folder, std::vector<std::wstring> names,
              const std::wstring& output_path, int limit, int n,
              const MergeProgress& progress = {}, size_t* failed_sources = nullptr,
              const std::atomic<bool>* stop = nullptr);
