#pragma once
// A PDF output of a merge: the merge decides the pages, the book writes them.
#include <cstdint>
#include <memory>
#include <string>

#include "merge/output_series.h"

// Opens a PDF output that replaces `path` when the series is committed; null with errno set
// when its temporary cannot be made.
std::unique_ptr<MergeOutput> open_pdf_merge_output(const std::wstring& path,
                                                   uint64_t estimated_bytes);
