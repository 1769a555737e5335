/*
 * Holds the message texts as const char* constants with static storage in namespace messages,
 * grouped by merge and split. Each is a plain string literal, so it can be used in constant
 * expressions and passed straight to C-style output. The single English text matches, word for
 * word, the one run_merge passes to check_failed when -o is -. merge_limit_range names the same 2
 * to 10000 range as the help for --per-file, and split_digits_range names the 0 to 8 of --digits.
 */
#pragma once
// The texts the window shows for the merge and split checks and results, printed as they are.

namespace messages {

// Merge
inline constexpr const char* merge_limit_range = "文件数限制范围为2～10000，请更正。";
inline constexpr const char* merge_no_folder = "请先选择需要处理的TIFF文件所在文件夹。";
inline constexpr const char* merge_folder_gone = "原先选择的TIFF文件夹已经不存在，请重新选择。";
inline constexpr const char* merge_no_output = "请先选择合并后的TIFF文件。";
inline constexpr const char* merge_listing = "创建文件列表...";
inline constexpr const char* merge_no_sources = "您选择的文件夹中没有所需的TIFF文件，请重新选择。";
inline constexpr const char* merge_cannot_create = "不能创建指定的TIFF文件，请重新选择。";
inline constexpr const char* out_of_memory = "内存不足。";
inline constexpr const char* merge_done = "合并完成。";
inline constexpr const char* merge_done_with_errors = "转换完毕。";
inline constexpr const char* not_a_folder = "请选择一个有效的文件夹。";
inline constexpr const char* merge_log_not_a_log = "指定的错误记录文件不是日志文件，请重新选择。";
inline constexpr const char* merge_output_failed = "合并后的TIFF文件写入失败。";

// The command line's own
inline constexpr const char* merge_no_standard_output =
    "merge writes a TIFF file and cannot write to standard output (-o -): name a file.";

// Split
inline constexpr const char* split_digits_range = "文件名位数必须在0到8之间，请更正。";
inline constexpr const char* split_no_source = "请先选择需要拆分的TIFF文件。";
inline constexpr const char* split_source_gone = "原先选择的TIFF文件已经不存在，请重新选择。";
inline constexpr const char* split_no_folder = "请先选择存放拆分后TIFF文件的文件夹。";
inline constexpr const char* split_cannot_create = "不能创建指定的TIFF文件夹，请重新选择。";
inline constexpr const char* split_reading = "获取文件结构...";
inline constexpr const char* split_open_failed = "源文件打开失败。";
inline constexpr const char* split_empty = "抱歉，这是个空文件，没法拆分。";
inline constexpr const char* split_running = "正在拆分...";
inline constexpr const char* split_done = "拆分完成。";
inline constexpr const char* split_over_input = "拆分后的文件会覆盖需要拆分的TIFF文件，请选择其他文件夹。";

}  // namespace messages
