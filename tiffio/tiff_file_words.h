#pragma once
// Words about the TIFF file the user chose, shared by the operations that read one.

inline constexpr const wchar_t* tiff_file_gone_words =
    L"原先选择的TIFF文件已经不存在，请重新选择。";
