/*
 * Works out where the settings file, the error log and the help page are from the executable's
 * path and the environment. app_file_path chooses PLICORA_HOME first, then the executable's folder
 * when it is writable and not an installed one, then an XDG base folder with plicora added, and
 * creates the chosen folder. An install is recognised by the share folder existing at its
 * configured place relative to the executable, which help_file_path_for also searches after the
 * file beside the executable.
 */
#include "platform/app_locations.h"

#include "platform/path.h"
#include "platform/text.h"

#include "plicora_build_config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// An unset variable gives the same empty result as one set to nothing.
std::wstring environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::wstring() : from_utf8(value);
}

// HOME first, then the user's passwd entry, then /tmp as a last resort.
std::wstring home_folder()
{
    std::wstring home = environment("HOME");
    if (!home.empty())
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return from_utf8(entry->pw_dir);
    return L"/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, else the default below
// the home folder.
std::wstring xdg_folder(const char* variable, const wchar_t* default_below_home)
{
    std::wstring folder = environment(variable);
    // A relative value is ignored: with XDG_CONFIG_HOME unset and HOME at /home/u the result is
    // /home/u/.config/plicora.
    if (folder.empty() || folder.front() != L'/')
        folder = add_trailing_separator(home_folder()) + default_below_home;
    return add_trailing_separator(folder) + L"plicora";
}

// Creates `folder` and its missing parents; the result is not checked here since a later
// open of the file reports the failure.
void make_folders(const std::wstring& folder)
{
    const std::string native = to_utf8(folder);
    // Calls mkdir on each prefix ending before a slash, the search starting at 1 to skip the
    // leading root: "/a/b" makes "/a" then "/a/b"; an existing folder is not an error, any other
    // failure stops.
    for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
        const std::string part = native.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

bool folder_is_writable(const std::wstring& path)
{
    // The folder holding the file: "/x" gives "/", a path without a slash gives false.
    const auto slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return false;
    const std::wstring folder = path.substr(0, slash == 0 ? 1 : slash);
    return ::access(to_utf8(folder).c_str(), W_OK) == 0;
}

std::wstring file_name_of(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring folder_of(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash == 0 ? 1 : slash);
}

bool is_installed(const std::wstring& program)
{
    // An empty program is never an install.
    return !program.empty() && is_directory(installed_share_folder(program));
}

} // namespace

std::wstring installed_share_folder(const std::wstring& program)
{
    return add_trailing_separator(folder_of(program)) + from_utf8(PLICORA_SHARE_FROM_BIN);
}

std::wstring help_file_path_for(const std::wstring& program)
{
    if (program.empty())
        return {};
    const std::wstring beside = rename_extension(program, L".htm");
    if (path_exists(beside) && !is_directory(beside))
        return beside;
    const std::wstring installed =
        add_trailing_separator(installed_share_folder(program)) + file_name_of(beside);
    if (path_exists(installed) && !is_directory(installed))
        return installed;
    return {};
}

std::wstring help_file_path()
{
    return help_file_path_for(executable_path());
}

std::wstring app_file_path(AppFile kind, const std::wstring& program, bool program_folder_writable)
{
    // Without an executable path the names fall back to plicora, giving plicora.ini or
    // plicora_log.txt.
    const std::wstring name = program.empty() ? std::wstring(L"plicora") : program;
    const std::wstring beside = kind == AppFile::Settings ? rename_extension(name, L".ini")
                                                          : remove_extension(name) + L"_log.txt";
    std::wstring folder = environment("PLICORA_HOME");
    if (folder.empty()) {
        // The file goes beside the executable only without PLICORA_HOME, with a known and writable
        // executable folder that is not an install.
        if (program_folder_writable && !program.empty() && !is_installed(program))
            return beside;
        folder = kind == AppFile::Settings ? xdg_folder("XDG_CONFIG_HOME", L".config")
                                           : xdg_folder("XDG_STATE_HOME", L".local/state");
    }
    make_folders(folder);
    // Only the file name is kept, placed in the chosen folder.
    return add_trailing_separator(folder) + file_name_of(beside);
}

std::wstring settings_file_path()
{
    const std::wstring program = executable_path();
    // Writability is checked with access(W_OK) on the folder holding the executable.
    return app_file_path(AppFile::Settings, program, folder_is_writable(program));
}

std::wstring log_file_path()
{
    const std::wstring program = executable_path();
    return app_file_path(AppFile::Log, program, folder_is_writable(program));
}

} // namespace platform
