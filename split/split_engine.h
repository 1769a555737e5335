#pragma once
// Writing one page of an open input TIFF into its own output file.
#include <string>
#include <tiffio.h>

struct t2p_context;

// The split's choice for JPEG-compressed pages (the split page's combo box item index).
enum JpegPageMode : int { MergeToSingleImage = 0, SaveAsJpg = 1, KeepAsIs = 2 };

// Writes page `page_index` (of the context's sorted page list) of `input` to `output_path`
// (a ".tif" path; a page saved as JPEG goes to the same path with ".jpg"). `mode` is a
// JpegPageMode; any other value copies JPEG pages like every other page. Non-zero when an
// output file was written.
int split_page(TIFF* input, const std::wstring& output_path, int page_index,
               t2p_context* context, int mode);

// The path that split_page writes for a page saved as a JPEG file.
std::wstring split_jpeg_path(const std::wstring& output_path);
