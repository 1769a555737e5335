// Pending temporaries: renamed over their names only when complete, removed by a signal,
// and left-overs of dead processes removed by the next run in their folder.
#include "platform/pending_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/scratch_files.h"

namespace {

using namespace fixtures;

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

// The id of a process that has ended.
pid_t dead_process()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(PendingFiles, CommitReplacesAndKeepsTheMode)
{
    ScratchFolder folder;
    write_text(folder.text_file("a.txt"), "old");
    ::chmod(folder.text_file("a.txt").c_str(), 0640);
    platform::PendingFile a;
    platform::PendingFile b;
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("a.txt"), a));
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("b.txt"), b));
    write_text(a.temporary_path, "new a");
    write_text(b.temporary_path, "new b");
    EXPECT_EQ(read_text(folder.text_file("a.txt")), "old");

    ASSERT_TRUE(platform::commit_pending_files({a, b}));

    EXPECT_EQ(read_text(folder.text_file("a.txt")), "new a");
    EXPECT_EQ(read_text(folder.text_file("b.txt")), "new b");
    struct stat info {};
    ASSERT_EQ(::stat(folder.text_file("a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(folder.path().string()), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(PendingFiles, DiscardLeavesTheEarlierFile)
{
    ScratchFolder folder;
    write_text(folder.text_file("a.txt"), "old");
    platform::PendingFile a;
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("a.txt"), a));
    write_text(a.temporary_path, "half");
    platform::discard_pending_file(a);
    EXPECT_EQ(read_text(folder.text_file("a.txt")), "old");
    EXPECT_EQ(names_in(folder.path().string()), std::set<std::string>{"a.txt"});
}

// Ctrl-C, kill and hang-up remove every temporary still pending, then end the process by
// that signal; the earlier files stay.
TEST(PendingFiles, SignalRemovesEveryPendingTemporary)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        ScratchFolder folder;
        write_text(folder.text_file("a.tif"), "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::PendingFile a;
            platform::PendingFile b;
            if (!platform::create_pending_file(folder.text_file("a.tif"), a) ||
                !platform::create_pending_file(folder.text_file("b.tif"), b))
                ::_exit(3);
            write_text(a.temporary_path, "new");
            platform::install_pending_cleanup();
            ::raise(signal_number);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(names_in(folder.path().string()), std::set<std::string>{"a.tif"});
        EXPECT_EQ(read_text(folder.text_file("a.tif")), "old");
    }
}

TEST(PendingFiles, TemporariesOfDeadProcessesAreRemovedOthersStay)
{
    ScratchFolder folder;
    const std::string dead = ".plicora-" + std::to_string(dead_process()) + "-0-1234abcd.tmp";
    const std::string live = ".plicora-" + std::to_string(::getppid()) + "-0-1234abcd.tmp";
    const std::set<std::string> kept{live,
                                     ".plicora-x-1.tmp",
                                     ".plicora-" + std::to_string(dead_process()) + "-0.txt",
                                     "book.tif"};
    for (const std::string& name : kept)
        write_text(folder.text_file(name), "x");
    write_text(folder.text_file(dead), std::string(1000, 'x'));
    const std::string dead_folder = ".plicora-" + std::to_string(dead_process()) + "-1-0.tmp";
    std::filesystem::create_directory(folder.text_file(dead_folder));

    platform::PendingFile file;
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("book.tif"), file));
    platform::discard_pending_file(file);

    std::set<std::string> expected = kept;
    expected.insert(dead_folder);
    EXPECT_EQ(names_in(folder.path().string()), expected);
}

}  // namespace
