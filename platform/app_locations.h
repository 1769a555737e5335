#pragma once
// Where the settings file and the error log live.
//
// Beside the executable when its folder is writable (portable use), named after it:
// "<program>.ini" and "<program>_log.txt". Otherwise the same names in
// $XDG_CONFIG_HOME/plicora/ (settings) and $XDG_STATE_HOME/plicora/ (log). The environment
// variable PLICORA_HOME, when set, names the folder for both instead. A folder chosen
// outside the executable's is created when missing.
#include <string>

namespace platform {

std::wstring settings_file_path();
std::wstring log_file_path();

enum class AppFile { Settings, Log };
// The rule above for a given executable path and the writability of its folder.
std::wstring app_file_path(AppFile kind, const std::wstring& program, bool program_folder_writable);

} // namespace platform
