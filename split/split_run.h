#pragma once
// A whole split: every page of an input TIFF into its own file in a folder, named by the
// page number. The window and the command line both run it.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "pages/page_ranges.h"
#include "split/split_page.h"

// Told before page `number` (from 1) of the file's `count` pages is written, with the page's
// ".tif" path; pages left out of the selection are not told.
using SplitProgress = std::function<void(int number, int count, const std::wstring& path)>;

struct SplitOutcome
{
    enum class Status {
        OpenFailed, // the input could not be opened as TIFF
        Empty,      // the input holds no page
        Refused,    // nothing was written: `refusal` names a page range that reaches past
                    // the last page, or, when empty, a page file would replace the input
        Done,       // every page was tried
        Stopped,    // the stop flag ended the run between two pages
    };
    Status status = Status::OpenFailed;
    int page_count = 0;
    // 1-based numbers of the pages that were tried and not written.
    std::vector<int> failed_pages;
    // The directory chain breaks off after the last page: the pages after it were not split.
    bool chain_broken = false;
    // How many pages the selection takes (page_count when every page is split).
    int selected_count = 0;
    std::wstring refusal;
    // The system's error number of the first page not written (0 when it gave none).
    int first_error = 0;
};

// Opens `input_path`, writes each page of `pages` (by default every page) with split_page
// into `folder` (which must exist; given with or without a trailing '/') under
// split_page_file_name, and closes the input. `pages` refused by parse_page_ranges, or with
// a part past the last page, refuses the run before anything is written.
// `mode` is a JpegPageMode; `file_observer` is told each file a page is written to (".tif"
// or ".jpg"). When `stop` is given and set, the run ends before the next page; the files
// already written stay.
SplitOutcome split_file(const std::wstring& input_path, const std::wstring& folder, int digits,
                        int mode, const SplitProgress& progress = {},
                        const SplitFileObserver& file_observer = {},
                        const std::atomic<bool>* stop = nullptr, const PageRanges& pages = {});

// What the window and the command line say when the directory after page `pages_read`
// cannot be read.
std::wstring split_damaged_chain_message(int pages_read);
