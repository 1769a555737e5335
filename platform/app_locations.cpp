#include "platform/app_locations.h"

#include "platform/path.h"
#include "platform/text.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

enum class FileKind { Settings, Log };

std::wstring environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::wstring() : from_utf8(value);
}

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
    if (folder.empty() || folder.front() != L'/')
        folder = add_trailing_separator(home_folder()) + default_below_home;
    return add_trailing_separator(folder) + L"plicora";
}

// Creates `folder` and its missing parents; the result is not checked here since a later
// open of the file reports the failure.
void make_folders(const std::wstring& folder)
{
    const std::string native = to_utf8(folder);
    for (size_t slash = native.find('/', 1); ; slash = native.find('/', slash + 1)) {
        const std::string part = native.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

std::wstring folder_of(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::wstring file_name_of(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring app_file_path(FileKind kind)
{
    std::wstring program = executable_path();
    if (program.empty())
        program = L"/plicora";
    const std::wstring beside = kind == FileKind::Settings
                                    ? rename_extension(program, L".ini")
                                    : remove_extension(program) + L"_log.txt";

    std::wstring folder = environment("PLICORA_HOME");
    if (folder.empty()) {
        if (::access(to_utf8(folder_of(beside)).c_str(), W_OK) == 0)
            return beside;
        folder = kind == FileKind::Settings ? xdg_folder("XDG_CONFIG_HOME", L".config")
                                            : xdg_folder("XDG_STATE_HOME", L".local/state");
    }
    make_folders(folder);
    return add_trailing_separator(folder) + file_name_of(beside);
}

}  // namespace

std::wstring settings_file_path()
{
    return app_file_path(FileKind::Settings);
}

std::wstring log_file_path()
{
    return app_file_path(FileKind::Log);
}

}  // namespace platform
