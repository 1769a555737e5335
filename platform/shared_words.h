#pragma once
// Words the user reads from more than one operation or page, kept in one place.

inline constexpr const wchar_t* tiff_file_gone_words =
    L"原先选择的TIFF文件已经不存在，请重新选择。";
inline constexpr const wchar_t* not_a_folder_words = L"请选择一个有效的文件夹。";
inline constexpr const wchar_t* out_of_memory_words = L"内存不足。";
inline constexpr const wchar_t* path_too_long_words = L"路径太长，请重新选择。";
