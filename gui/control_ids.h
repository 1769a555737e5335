#pragma once
// Control ids where behaviour depends on them: a dropped or pasted path names the field it
// landed on, and pages tell their fields apart by these numbers.
namespace control_id {

inline constexpr int elsewhere = 0;      // dropped on the window, not on a path field
inline constexpr int output_path = 1001; // the result or output field of every page
inline constexpr int start = 1002;
inline constexpr int input_path = 1003; // merge: source folder; split: input TIFF
inline constexpr int tiff_path = 1004;  // structure: the TIFF to describe
inline constexpr int open_input = 1005;
inline constexpr int progress = 1007;
inline constexpr int open_log = 1020;
inline constexpr int browse_input = 1036;
inline constexpr int browse_output = 1037;
inline constexpr int open_output = 1038;

} // namespace control_id

// Page ids: each page's key in the INI section "HidePage".
namespace page_id {

inline constexpr int merge = 129;
inline constexpr int structure = 145;
inline constexpr int split = 146;

} // namespace page_id
