#pragma once
// Where the settings file, the error log and the help page live.
//
// Beside the executable when its folder is writable (portable use), named after it:
// "<program>.ini" and "<program>_log.txt". Otherwise, and always for an installed program
// (one whose folder has the install's share folder beside it, <prefix>/bin and
// <prefix>/share/plicora: root may write to /usr/bin, but settings do not belong there), the
// same names in $XDG_CONFIG_HOME/plicora/ (settings) and $XDG_STATE_HOME/plicora/ (log). The
// environment variable PLICORA_HOME, when set, names the folder for both instead. A folder
// chosen outside the executable's is created when missing.
#include <string>

namespace platform {

std::wstring settings_file_path();
std::wstring log_file_path();

enum class AppFile { Settings, Log };
// The rule above for a given executable path and the writability of its folder.
std::wstring app_file_path(AppFile kind, const std::wstring& program, bool program_folder_writable);

// The install's share folder as seen from `program`: <program's folder>/../share/plicora
// (the relative path follows the install folders the build was configured with).
std::wstring installed_share_folder(const std::wstring& program);

// The help page: the executable's path with ".htm" for its extension when that file exists
// (portable use, the build tree), else the file of that name in the installed share folder;
// empty when neither exists.
std::wstring help_file_path();
std::wstring help_file_path_for(const std::wstring& program);

} // namespace platform
