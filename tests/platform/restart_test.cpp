/*
 * Runs the restart steps across real processes and checks their order through the log that every
 * helper appends to. Each test spawns the restart_instance helper found next to the test program,
 * opens gate files to let an old instance finish, and reads the log back with find_line and
 * wait_for_line. SetUp sets XDG_RUNTIME_DIR and PLICORA_RESTART_LOG before any spawn, so every
 * child inherits both and the lock and the log stay in this test's scratch folder. Tests that call
 * the restart functions in this process rely on TearDown to drop any lock they still hold.
 */
#include "platform/restart.h"

#include "platform/path.h"
#include "platform/text.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace fixtures;

// Each test has its own lock file and log, so that tests may run side by side.
class Restart : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string self = platform::to_utf8(platform::executable_path());
        // The helper must sit in the test program's folder; without a '/' in the path, rfind gives
        // npos and npos + 1 wraps to 0, so only the bare name is left.
        m_helper = self.substr(0, self.rfind('/') + 1) + "restart_instance";
        ASSERT_TRUE(file_exists(m_helper)) << m_helper;
        // restart_lock_path follows an absolute XDG_RUNTIME_DIR (see RestartLockPath below), which
        // puts the lock file inside this test's own scratch folder.
        setenv("XDG_RUNTIME_DIR", m_scratch.path().string().c_str(), 1);
        setenv("PLICORA_RESTART_LOG", log_path().c_str(), 1);
    }
    // Drops a lock this process took through StartNewInstance, so no later test starts with it
    // still held.
    void TearDown() override { platform::ReleaseRestartLock(); }

    std::string log_path() const { return m_scratch.text_file("log"); }

    std::vector<std::string> log_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read_text(log_path()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Index of the first log line starting with `prefix`, or -1.
    int find_line(const std::string& prefix) const
    {
        const auto lines = log_lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return static_cast<int>(i);
        return -1;
    }

    // Polls the log; the limit only keeps a broken build from hanging the suite.
    bool wait_for_line(const std::string& prefix) const
    {
        // 3000 polls of 10 ms cap the wait at about 30 s, well past the helper's 3000 ms bounded
        // wait.
        for (int i = 0; i < 3000; ++i) {
            if (find_line(prefix) >= 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // True once `pid` waits for a lock (a "->" line of /proc/locks names it).
    static bool wait_until_blocked_on_a_lock(pid_t pid)
    {
        // The blanks around the pid keep pid 12 from matching a line that names 123.
        const std::string owner = " " + std::to_string(pid) + " ";
        for (int i = 0; i < 3000; ++i) {
            std::istringstream locks(read_text("/proc/locks"));
            for (std::string line; std::getline(locks, line);)
                if (line.find("->") != std::string::npos && line.find(owner) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    pid_t spawn(const std::string& program, const std::vector<std::string>& arguments) const
    {
        // posix_spawn takes non-const char pointers; the strings outlive the call, so pointing
        // into them is enough. environ hands over the variables set in SetUp.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }

    static int wait_exit(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        // A child killed by a signal reports -1 as well, so EXPECT_EQ(..., 0) fails for it too.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // An empty file is enough, because the helper only tests that the gate exists.
    void open_gate(const std::string& name) const { write_text(m_scratch.text_file(name), ""); }
    std::string gate(const std::string& name) const { return m_scratch.text_file(name); }

    ScratchFolder m_scratch;
    std::string m_helper;
};

TEST_F(Restart, NewInstanceProceedsOnlyAfterTheOldOneHasSavedAndEnded)
{
    const pid_t old_instance = spawn(m_helper, {"restart", gate("old")});
    // "waiting" comes from the new instance the helper started, which is now blocked on the old
    // instance's lock.
    ASSERT_TRUE(wait_for_line("waiting"));
    // The new instance is waiting now; the old one writes its settings and ends.
    open_gate("old");
    EXPECT_EQ(wait_exit(old_instance), 0);
    ASSERT_TRUE(wait_for_line("proceeds"));

    EXPECT_GE(find_line("restart " + std::to_string(old_instance) + " result=1"), 0);
    EXPECT_LT(find_line("saved"), find_line("proceeds"));
    EXPECT_GE(find_line("proceeds"), 0);
    const auto lines = log_lines();
    EXPECT_NE(lines[find_line("proceeds")].find(" waited=1 "), std::string::npos);
    // No "inherited-lock" means that no descriptor for the lock file passed from the old instance
    // into the new one.
    EXPECT_EQ(lines[find_line("waiting")].find("inherited-lock"), std::string::npos);
}

TEST_F(Restart, NewInstanceStopsWaitingWhenTheOldOneDoesNotEnd)
{
    const pid_t old_instance = spawn(m_helper, {"restart", gate("old")});
    // The gate stays closed, so the old instance never ends; "proceeds" can only come from the new
    // instance's bounded wait running out.
    ASSERT_TRUE(wait_for_line("proceeds"));
    // The old instance still holds the lock: the wait was bounded.
    EXPECT_EQ(find_line("saved"), -1);
    // Opening the gate now lets the old helper end, so the test leaves no process behind.
    open_gate("old");
    EXPECT_EQ(wait_exit(old_instance), 0);
}

TEST_F(Restart, MarkerWithoutAnotherInstanceDoesNotWait)
{
    const pid_t alone = spawn(m_helper, {"--Restart"});
    EXPECT_EQ(wait_exit(alone), 0);
    ASSERT_GE(find_line("proceeds"), 0);
    EXPECT_NE(log_lines()[find_line("proceeds")].find(" waited=0 "), std::string::npos);
    // Nobody holds the lock once the lone helper has ended, so this process does not wait either.
    EXPECT_FALSE(platform::WaitForPreviousInstance());
}

TEST_F(Restart, SecondRestartWaitsForTheFirstOwnerThenFails)
{
    const pid_t first = spawn(m_helper, {"restart", gate("first")});
    ASSERT_TRUE(wait_for_line("restart " + std::to_string(first) + " result=1"));
    const pid_t second = spawn(m_helper, {"restart", gate("second")});
    // The second helper is inside StartNewInstance and blocked on a lock, so its own gate can be
    // opened early without letting it report too soon.
    ASSERT_TRUE(wait_until_blocked_on_a_lock(second));
    open_gate("second");
    open_gate("first");
    EXPECT_EQ(wait_exit(first), 0);
    EXPECT_EQ(wait_exit(second), 0);
    ASSERT_TRUE(wait_for_line("proceeds"));

    const std::string second_result = "restart " + std::to_string(second) + " result=";
    // The second request fails once it gets past the lock, and the single "proceeds" line checked
    // below comes from the first owner's new instance.
    ASSERT_GE(find_line(second_result + "0"), 0);
    // It reports only after the first owner has ended.
    EXPECT_LT(find_line("saved " + std::to_string(first)), find_line(second_result));
    int started = 0;
    for (const auto& line : log_lines())
        started += line.rfind("proceeds", 0) == 0;
    EXPECT_EQ(started, 1);
}

TEST_F(Restart, ProgramPathWithBlanksStartsWithTheMarkerAsItsOnlyArgument)
{
    const std::string folder = m_scratch.text_file("Program Files");
    std::filesystem::create_directory(folder);
    const std::string copy = folder + "/restart instance";
    std::filesystem::copy_file(m_helper, copy);
    // The gate is opened at once, so the new instance may start after the old one has already
    // ended.
    const pid_t old_instance = spawn(copy, {"restart", gate("old")});
    open_gate("old");
    EXPECT_EQ(wait_exit(old_instance), 0);
    ASSERT_TRUE(wait_for_line("proceeds"));
    const std::string line = log_lines()[find_line("proceeds")];
    EXPECT_NE(line.find(" exe=" + copy + " args=--Restart"), std::string::npos) << line;
    // The arguments end the log line, so nothing follows --Restart.
    EXPECT_EQ(line.substr(line.size() - std::string("args=--Restart").size()), "args=--Restart");
}

TEST_F(Restart, ARequestFromTheProcessHoldingTheLockFailsAtOnce)
{
    // Started with the test program's own path and "--Restart"; the copy runs no test.
    setenv("GTEST_FILTER", "-*", 1);
    ASSERT_TRUE(platform::StartNewInstance());
    unsetenv("GTEST_FILTER");
    // This process holds the lock from the first call, so a second request fails without waiting.
    // The two releases below, plus the one in TearDown, also call release when nothing is held.
    EXPECT_FALSE(platform::StartNewInstance());
    platform::ReleaseRestartLock();
    platform::ReleaseRestartLock();
}

TEST(RestartStart, FailsWhenTheProgramCannotBeExecuted)
{
    // Failure is reported both for a path that does not exist and for a data file that exists but
    // is not a program.
    EXPECT_FALSE(platform::start_detached("/nonexistent/plicora", {"--Restart"}));
    ScratchFolder scratch;
    const std::string not_a_program = scratch.text_file("data");
    write_text(not_a_program, "not a program");
    EXPECT_FALSE(platform::start_detached(not_a_program, {}));
}

TEST(RestartMarker, FoundAnywhereInAnArgumentButNotInTheProgramName)
{
    const struct
    {
        std::vector<const char*> argv;
        bool found;
    } cases[] = {
        {{"plicora"}, false},
        {{"plicora", "--Restart"}, true},
        {{"plicora", "x", "a--Restartb"}, true},
        {{"plicora", "--restart"}, false},
        {{"/opt/--Restart/plicora"}, false},
    };
    // The cases show a case-sensitive substring search over argv[1] onward; argv[0] is never
    // searched. The last argument is printed when a case fails.
    for (const auto& c : cases)
        EXPECT_EQ(platform::has_restart_marker(static_cast<int>(c.argv.size()), c.argv.data()),
                  c.found)
            << c.argv.back();
}

TEST(RestartLockPath, RuntimeFolderElseAPerUserNameInTmp)
{
    // The fixture-free test changes XDG_RUNTIME_DIR, so it saves the current value and restores or
    // unsets it at the end.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_value = saved != nullptr ? saved : "";
    const std::string in_tmp = "/tmp/UMVN_QVNZTFZ-FFRHB_BOYA-" + std::to_string(getuid()) + ".lock";
    const struct
    {
        const char* runtime; // nullptr: unset
        std::string path;
    } cases[] = {
        {"/run/user/1000", "/run/user/1000/UMVN_QVNZTFZ-FFRHB_BOYA.lock"},
        {nullptr, in_tmp},
        {"", in_tmp},
        {"relative", in_tmp},
    };
    // An unset, empty or relative runtime folder all fall back to the same per-uid name in /tmp.
    for (const auto& c : cases) {
        c.runtime != nullptr ? setenv("XDG_RUNTIME_DIR", c.runtime, 1)
                             : unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(platform::restart_lock_path(), c.path);
    }
    saved != nullptr ? setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1)
                     : unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
