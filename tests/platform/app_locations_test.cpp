#include "platform/app_locations.h"

#include "platform/path.h"
#include "platform/text.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::wstring program_name()
{
    const std::wstring program = platform::executable_path();
    return program.substr(program.rfind(L'/') + 1);
}

TEST(AppLocations, PlicoraHomeNamesTheFolderAndIsCreated)
{
    ScratchFolder scratch;
    const std::string home = scratch.file("a/b");
    ASSERT_EQ(setenv("PLICORA_HOME", home.c_str(), 1), 0);
    const std::wstring wide_home = platform::from_utf8(home);
    EXPECT_EQ(platform::settings_file_path(), wide_home + L"/" + program_name() + L".ini");
    EXPECT_EQ(platform::log_file_path(), wide_home + L"/" + program_name() + L"_log.txt");
    EXPECT_TRUE(platform::is_directory(wide_home));
    unsetenv("PLICORA_HOME");
}

TEST(AppLocations, BesideAWritableExecutable)
{
    unsetenv("PLICORA_HOME");
    const std::wstring program = platform::executable_path();
    EXPECT_EQ(platform::settings_file_path(), platform::rename_extension(program, L".ini"));
    EXPECT_EQ(platform::log_file_path(), platform::remove_extension(program) + L"_log.txt");
}

}  // namespace
