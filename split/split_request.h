#pragma once
// A split as the user asks for it: its checks in the order both front ends show them, the
// folder it proposes, and the words of its refusals and outcomes.
#include <string>
#include <vector>

#include "pages/page_ranges.h"
#include "split/split_page.h"
#include "split/split_run.h"

inline constexpr int split_max_digits = 8;

struct SplitRequest
{
    std::wstring input;
    std::wstring folder;
    int digits = 6;
    int jpeg_mode = SaveAsJpg;
    // The pages to write, as the user typed them ("12-30,45,100-"); empty: every page.
    std::wstring pages;
};

// Why a split does not start, in the order of the checks.
enum class SplitRefusal {
    None,
    DigitsOutOfRange,
    BadPageRanges,
    NoInput,
    PathTooLong, // the input or the folder is longer than the system takes
    InputGone,
    NoFolder,
    FolderNotCreatable,
};

// A split that passed its checks (its folder exists), or the refusal that stopped it.
struct SplitPreparedRun
{
    SplitRefusal refusal = SplitRefusal::None;
    std::wstring input;
    // The folder with a trailing separator.
    std::wstring folder;
    int digits = 0;
    int jpeg_mode = SaveAsJpg;
    PageRanges pages;
};

// Where the pages of `input` go unless the user names another folder: the input without its
// extension.
std::wstring split_default_folder(const std::wstring& input);

SplitPreparedRun split_prepare(const SplitRequest& request);
// Runs a prepared split (split_file).
SplitOutcome split_execute(const SplitPreparedRun& run, const SplitProgress& progress = {},
                           const SplitFileObserver& file_observer = {},
                           const std::atomic<bool>* stop = nullptr);

// What the user is told after a run: warnings in order, then a completion (empty when none
// follows: a refused or stopped run).
struct SplitWords
{
    std::vector<std::wstring> warnings;
    std::wstring completion;
};
// The words of a refusal (empty for None), and of an outcome. A run that wrote no page says
// why and has no completion; the list of pages not written names the first one's reason. A refusal
// of the page ranges names the part that is wrong: its words come with the prepared run.
std::wstring split_words(SplitRefusal refusal);
std::wstring split_words(const SplitPreparedRun& run);
SplitWords split_words(const SplitOutcome& outcome);
// The pages not written ("第2、5页未能写入。"), a long list cut after the first ones.
std::wstring split_unwritten_pages_words(const std::vector<int>& pages);
// What the progress line says while the input is read, and once pages are written.
std::wstring split_reading_words();
std::wstring split_running_words();
