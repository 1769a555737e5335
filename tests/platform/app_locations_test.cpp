/*
 * Tests where the settings (.ini), log (_log.txt) and help (.htm) files of the running program are
 * placed. A PLICORA_HOME variable names the folder outright, and asking for a path creates that
 * folder. Otherwise the files sit beside the executable when its folder is writable, or go under
 * plicora in the XDG config and state folders. An installed program, one with a share/plicora
 * folder next to its bin folder, uses the XDG folders even when its own folder is writable. The
 * tests set PLICORA_HOME, HOME and the XDG variables for the whole process, so each test unsets or
 * restores them before it ends.
 */
#include "platform/app_locations.h"

#include "platform/path.h"
#include "platform/text.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace fixtures;

// Keeps the text after the last '/' of the test binary's path, so "/build/app_test" gives
// "app_test". With no slash, rfind returns npos, npos + 1 wraps to 0, and the whole string comes
// back.
std::wstring program_name()
{
    const std::wstring program = platform::executable_path();
    return program.substr(program.rfind(L'/') + 1);
}

TEST(AppLocations, PlicoraHomeNamesTheFolderAndIsCreated)
{
    ScratchFolder scratch;
    // Neither "a" nor "a/b" exists yet. The is_directory check further down therefore shows that
    // asking for a path creates both levels.
    const std::string home = scratch.text_file("a/b");
    // With the overwrite flag set to 1, any earlier value is replaced. ASSERT stops the test if
    // the environment cannot be changed.
    ASSERT_EQ(setenv("PLICORA_HOME", home.c_str(), 1), 0);
    const std::wstring wide_home = platform::from_utf8(home);
    // With PLICORA_HOME set, the program's own folder plays no part: the name is the variable's
    // folder, then "/", the bare program name and ".ini".
    EXPECT_EQ(platform::settings_file_path(), wide_home + L"/" + program_name() + L".ini");
    EXPECT_EQ(platform::log_file_path(), wide_home + L"/" + program_name() + L"_log.txt");
    EXPECT_TRUE(platform::is_directory(wide_home));
    // Removed so that later tests, which expect the variable to be absent, see the default
    // placement.
    unsetenv("PLICORA_HOME");
}

TEST(AppLocations, BesideAWritableExecutable)
{
    // Clears any value a previous test left behind. The test relies on the test binary's own
    // folder being writable, as a build tree usually is.
    unsetenv("PLICORA_HOME");
    const std::wstring program = platform::executable_path();
    // The settings name replaces the extension of the last component, so "/build/t.bin" becomes
    // "/build/t.ini". The log name drops the extension and appends "_log.txt".
    EXPECT_EQ(platform::settings_file_path(), platform::rename_extension(program, L".ini"));
    EXPECT_EQ(platform::log_file_path(), platform::remove_extension(program) + L"_log.txt");
}

TEST(AppLocations, XdgFoldersWhenTheExecutablesFolderIsNotWritable)
{
    ScratchFolder scratch;
    unsetenv("PLICORA_HOME");
    const char* old_home = std::getenv("HOME");
    // The value is copied now because the pointer returned by getenv may not stay valid once
    // setenv changes HOME.
    const std::string saved_home = old_home ? old_home : "";
    // HOME points at a scratch subfolder that does not exist yet. The default ~/.config and
    // ~/.local/state folders therefore land inside the scratch root.
    setenv("HOME", scratch.text_file("home").c_str(), 1);
    const std::wstring root = platform::from_utf8(scratch.path().string());
    // This path is never touched on disk. Writability comes from the third argument of
    // app_file_path, so passing false forces the XDG branch whatever /opt/x is.
    const std::wstring program = L"/opt/x/tool.bin";
    const struct
    {
        std::string config; // XDG_CONFIG_HOME, empty: unset
        std::string state;  // XDG_STATE_HOME
        std::wstring settings;
        std::wstring log;
    } cases[] = {
        {"", "", root + L"/home/.config/plicora/tool.ini",
         root + L"/home/.local/state/plicora/tool_log.txt"},
        // Relative folders are ignored.
        {"cfg", "st", root + L"/home/.config/plicora/tool.ini",
         root + L"/home/.local/state/plicora/tool_log.txt"},
        {scratch.text_file("c"), scratch.text_file("s"), root + L"/c/plicora/tool.ini",
         root + L"/s/plicora/tool_log.txt"},
    };
    // Row 1 falls back to HOME/.config and HOME/.local/state. Row 2 shows that relative values
    // fall back the same way. Row 3 uses absolute values directly, with plicora appended. In every
    // row "tool.bin" loses its extension, giving tool.ini and tool_log.txt.
    for (const auto& c : cases) {
        c.config.empty() ? unsetenv("XDG_CONFIG_HOME")
                         : setenv("XDG_CONFIG_HOME", c.config.c_str(), 1);
        c.state.empty() ? unsetenv("XDG_STATE_HOME") : setenv("XDG_STATE_HOME", c.state.c_str(), 1);
        const std::wstring settings =
            platform::app_file_path(platform::AppFile::Settings, program, false);
        const std::wstring log = platform::app_file_path(platform::AppFile::Log, program, false);
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(log, c.log);
        // The folder part, up to the last '/', must now exist, so app_file_path itself creates the
        // plicora folder it names.
        EXPECT_TRUE(platform::is_directory(settings.substr(0, settings.rfind(L'/'))));
        EXPECT_TRUE(platform::is_directory(log.substr(0, log.rfind(L'/'))));
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    // HOME is put back before the writable case, which must not depend on it.
    setenv("HOME", saved_home.c_str(), 1);
    // A writable folder keeps the files beside the program.
    EXPECT_EQ(platform::app_file_path(platform::AppFile::Log, program, true),
              L"/opt/x/tool_log.txt");
}

TEST(AppLocations, InstalledProgramKeepsItsFilesOutOfItsWritableFolder)
{
    // As root, /usr/bin is writable; the installed program still uses the XDG folders.
    ScratchFolder scratch;
    // Only XDG_CONFIG_HOME matters here, because only settings paths are asked for.
    unsetenv("PLICORA_HOME");
    setenv("XDG_CONFIG_HOME", scratch.text_file("config").c_str(), 1);
    const std::wstring root = platform::from_utf8(scratch.path().string());
    const std::wstring program = root + L"/usr/bin/plicora";
    // Only usr/bin exists and there is no share folder, so the program does not count as
    // installed. The true writable flag keeps its settings beside it.
    std::filesystem::create_directories(scratch.text_file("usr/bin"));
    EXPECT_EQ(platform::app_file_path(platform::AppFile::Settings, program, true),
              root + L"/usr/bin/plicora.ini");
    // Creating usr/share/plicora makes installed_share_folder find it. The test expects the path
    // joined as bin/../share/plicora, without normalising it.
    std::filesystem::create_directories(scratch.text_file("usr/share/plicora"));
    EXPECT_EQ(platform::installed_share_folder(program), root + L"/usr/bin/../share/plicora");
    // The same call as before now yields the XDG config path, even though writable is still true.
    EXPECT_EQ(platform::app_file_path(platform::AppFile::Settings, program, true),
              root + L"/config/plicora/plicora.ini");
    unsetenv("XDG_CONFIG_HOME");
}

// help_file_path_for looks for the program's name with .htm beside the program first, then in the
// share folder, and returns an empty string when neither file exists.
TEST(AppLocations, HelpPageBesideTheProgramElseInTheShareFolder)
{
    ScratchFolder scratch;
    const std::wstring root = platform::from_utf8(scratch.path().string());
    const std::wstring program = root + L"/usr/bin/plicora";
    const std::wstring beside = root + L"/usr/bin/plicora.htm";
    const std::wstring shared = root + L"/usr/bin/../share/plicora/plicora.htm";
    std::filesystem::create_directories(scratch.text_file("usr/bin"));
    std::filesystem::create_directories(scratch.text_file("usr/share/plicora"));
    const struct
    {
        bool beside_exists;
        bool shared_exists;
        std::wstring found;
    } cases[] = {
        {false, false, L""},
        {false, true, shared},
        {true, true, beside},
        {true, false, beside},
    };
    for (const auto& c : cases) {
        // Both candidates are removed before every row so that a file from the previous row cannot
        // affect the result. std::filesystem::remove simply returns false for a file that is not
        // there.
        std::filesystem::remove(scratch.text_file("usr/bin/plicora.htm"));
        std::filesystem::remove(scratch.text_file("usr/share/plicora/plicora.htm"));
        if (c.beside_exists)
            write_text(scratch.text_file("usr/bin/plicora.htm"), "<html>");
        if (c.shared_exists)
            write_text(scratch.text_file("usr/share/plicora/plicora.htm"), "<html>");
        // Rows 3 and 4 show that the file beside the program wins whenever it exists, whether or
        // not the shared copy is also present.
        EXPECT_EQ(platform::help_file_path_for(program), c.found);
    }
    // The extension of the program's name is replaced, not a full stop in a folder's name.
    std::filesystem::create_directories(scratch.text_file("v1.2"));
    // The folder "v1.2" holds a dot, but only the last component's extension is replaced. The next
    // check shows that a name with no extension gets ".htm" appended.
    write_text(scratch.text_file("v1.2/tool.htm"), "<html>");
    EXPECT_EQ(platform::help_file_path_for(root + L"/v1.2/tool.bin"), root + L"/v1.2/tool.htm");
    EXPECT_EQ(platform::help_file_path_for(root + L"/v1.2/tool"), root + L"/v1.2/tool.htm");
    // An empty program path gives an empty result rather than a search for a bare ".htm".
    EXPECT_EQ(platform::help_file_path_for(L""), L"");
}

} // namespace
