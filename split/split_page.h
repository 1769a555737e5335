#pragma once
// Writing one page of an open input TIFF into its own output file.
#include <functional>
#include <string>
#include <tiffio.h>

struct t2p_context;

// The split's choice for JPEG-compressed pages (the split page's combo box item index).
enum JpegPageMode : int { MergeToSingleImage = 0, SaveAsJpg = 1, KeepAsIs = 2 };

// Told the path of the file a page is about to be written to (".tif" or ".jpg").
using SplitFileObserver = std::function<void(const std::wstring& path)>;

// Writes page `page_index` (of the context's sorted page list) of `input` to `output_path`
// (a ".tif" path; a page saved as JPEG goes to the same path with ".jpg"). `mode` is a
// JpegPageMode; any other value copies JPEG pages like every other page. Non-zero when an
// output file was written. Each file goes to a temporary beside it and replaces a file of
// that name (keeping its mode) only when complete; a page that fails leaves nothing.
int split_page(TIFF* input, const std::wstring& output_path, int page_index, t2p_context* context,
               int mode, const SplitFileObserver& observer = {});

// The name of the output file of 1-based page `number`: zero-padded to `digits` (0 to 8),
// wider numbers in full, with ".tif".
std::wstring split_page_file_name(int number, int digits);
// True when writing the pages 1 to `page_count` of `input_path` into `folder` (named by
// split_page_file_name, and ".jpg" when `mode` saves JPEG pages so) would replace the
// input itself.
bool split_would_replace_input(const std::wstring& input_path, const std::wstring& folder,
                               int page_count, int digits, int mode);

// The path that split_page writes for a page saved as a JPEG file.
std::wstring split_jpeg_path(const std::wstring& output_path);
