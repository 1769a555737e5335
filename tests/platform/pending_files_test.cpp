// Pending temporaries: renamed over their names only when complete, removed by a signal,
// and left-overs of dead processes removed by the next run in their folder.
#include "platform/pending_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "support/scratch_files.h"

namespace {

using namespace fixtures;

// Lists the bare names of the folder's direct entries. directory_iterator includes dot-names but
// skips "." and "..". A sorted set makes the comparisons independent of order.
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
    // The child exits at once and waitpid reaps it. At return no process has that id, unless the
    // system hands it out again.
    const pid_t child = ::fork();
    // _exit ends the child without running the test framework's exit handlers or flushing stdio
    // buffers it inherited from the parent.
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
    // Both pending files are created before anything is written. The targets are replaced only by
    // the commit further down.
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("a.txt"), a));
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("b.txt"), b));
    write_text(a.temporary_path, "new a");
    write_text(b.temporary_path, "new b");
    // Writing to the temporary leaves the target's old content in place until the commit.
    EXPECT_EQ(read_text(folder.text_file("a.txt")), "old");

    // Both files are committed as one set in a single call.
    ASSERT_TRUE(platform::commit_pending_files({a, b}));

    EXPECT_EQ(read_text(folder.text_file("a.txt")), "new a");
    EXPECT_EQ(read_text(folder.text_file("b.txt")), "new b");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(folder.text_file("a.txt").c_str(), &info), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits. The target's 0640 must survive the replacement.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Only the two targets remain, so no temporary outlives a successful commit.
    EXPECT_EQ(names_in(folder.path().string()), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(PendingFiles, DiscardLeavesTheEarlierFile)
{
    ScratchFolder folder;
    write_text(folder.text_file("a.txt"), "old");
    platform::PendingFile a;
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("a.txt"), a));
    write_text(a.temporary_path, "half");
    // Discarding removes the pending file. The target keeps "old", and no other name is left in
    // the folder.
    platform::discard_pending_file(a);
    EXPECT_EQ(read_text(folder.text_file("a.txt")), "old");
    EXPECT_EQ(names_in(folder.path().string()), std::set<std::string>{"a.txt"});
}

// Ctrl-C, kill and hang-up remove every temporary still pending, then end the process by
// that signal; the earlier files stay.
TEST(PendingFiles, SignalRemovesEveryPendingTemporary)
{
    // Each signal runs in its own forked child, so the cleanup handlers and the death by signal
    // affect only that child.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        ScratchFolder folder;
        write_text(folder.text_file("a.tif"), "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Exit code 3 marks a failed create and 4 marks a signal that did not end the process.
        // Either way the parent sees a normal exit and prints the status.
        if (child == 0) {
            platform::PendingFile a;
            platform::PendingFile b;
            if (!platform::create_pending_file(folder.text_file("a.tif"), a) ||
                !platform::create_pending_file(folder.text_file("b.tif"), b))
                ::_exit(3);
            write_text(a.temporary_path, "new");
            // The cleanup is installed after both files are pending. raise then delivers the
            // signal to the child itself.
            platform::install_pending_cleanup();
            ::raise(signal_number);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The expected status is death by the same signal, not a normal exit through the cleanup.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        // b.tif never existed, and its temporary is gone too, so only the untouched a.tif is left.
        EXPECT_EQ(names_in(folder.path().string()), std::set<std::string>{"a.tif"});
        EXPECT_EQ(read_text(folder.text_file("a.tif")), "old");
    }
}

TEST(PendingFiles, TemporariesOfDeadProcessesAreRemovedOthersStay)
{
    ScratchFolder folder;
    // Leftovers are named ".plicora-<pid>-<n>-<hex>.tmp". The first name uses a dead id. The
    // second uses the parent of the test process, which is still running.
    const std::string dead = ".plicora-" + std::to_string(dead_process()) + "-0-1234abcd.tmp";
    const std::string live = ".plicora-" + std::to_string(::getppid()) + "-0-1234abcd.tmp";
    // A non-numeric id, a ".txt" ending and an ordinary file are all expected to survive the
    // sweep.
    const std::set<std::string> kept{live, ".plicora-x-1.tmp",
                                     ".plicora-" + std::to_string(dead_process()) + "-0.txt",
                                     "book.tif"};
    for (const std::string& name : kept)
        write_text(folder.text_file(name), "x");
    // The dead process's temporary holds 1000 bytes and is still expected to be removed.
    write_text(folder.text_file(dead), std::string(1000, 'x'));
    const std::string dead_folder = ".plicora-" + std::to_string(dead_process()) + "-1-0.tmp";
    // A folder that matches the pattern of a dead id is expected to stay.
    std::filesystem::create_directory(folder.text_file(dead_folder));

    platform::PendingFile file;
    // Creating a pending file in the folder triggers the sweep. The discard then removes this
    // test's own temporary, so only the leftovers are compared.
    ASSERT_TRUE(platform::create_pending_file(folder.text_file("book.tif"), file));
    platform::discard_pending_file(file);

    std::set<std::string> expected = kept;
    expected.insert(dead_folder);
    EXPECT_EQ(names_in(folder.path().string()), expected);
}

// A rename that fails on its third call, as for a part owned by another user in a sticky
// folder or an immutable one.
int calls_before_failure = 0;
// set_pending_rename takes a plain function, which cannot carry state, so the call count lives in
// the global above. The third call fails with EPERM, and every other call performs the real
// rename.
int rename_failing_third(const char* from, const char* to)
{
    if (++calls_before_failure == 3) {
        errno = EPERM;
        return -1;
    }
    return std::rename(from, to);
}

TEST(PendingFiles, SetWhoseRenameFailsPartWayPutsTheEarlierFilesBack)
{
    ScratchFolder folder;
    const std::vector<std::string> parts{"book_01.tif", "book_02.tif", "book_03.tif",
                                         "book_04.tif"};
    // Parts 1 to 3 are there from an earlier run; part 4 is new.
    for (size_t i = 0; i < 3; ++i)
        write_text(folder.text_file(parts[i]), "old " + parts[i]);
    std::vector<platform::PendingFile> files(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        ASSERT_TRUE(platform::create_pending_file(folder.text_file(parts[i]), files[i]));
        write_text(files[i].temporary_path, "new");
    }
    // The counter is reset so that the third rename of this commit is the one that fails.
    calls_before_failure = 0;
    // The failing rename is swapped in only around the commit, and passing nullptr puts the
    // default back afterwards.
    platform::set_pending_rename(rename_failing_third);
    // errno is cleared first and copied right after the commit, so the check sees the commit's own
    // error and not one from a later call.
    errno = 0;
    const bool committed = platform::commit_pending_files(files);
    const int error = errno;
    platform::set_pending_rename(nullptr);

    EXPECT_FALSE(committed);
    EXPECT_EQ(error, EPERM);
    // Parts 1 to 3 must hold their old content again. Part 4, which never existed, must be absent,
    // and no temporaries may remain.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(read_text(folder.text_file(parts[i])), "old " + parts[i]) << parts[i];
    EXPECT_EQ(names_in(folder.path().string()),
              (std::set<std::string>{parts[0], parts[1], parts[2]}));
}

// A target the user may not write is never replaced by the rename, also for root (the
// tests run as root): a mode without any write bit counts as read-only.
TEST(PendingFiles, WriteProtectedTargetsAreNotReplaced)
{
    // None of these modes has a write bit. The existing comment above says the tests run as root,
    // which is the case this covers.
    for (const mode_t mode : {0444u, 0400u, 0555u}) {
        SCOPED_TRACE(mode);
        ScratchFolder folder;
        write_text(folder.text_file("notes.txt"), "mine");
        write_text(folder.text_file("b.txt"), "old b");
        ::chmod(folder.text_file("notes.txt").c_str(), mode);
        platform::PendingFile one;
        ASSERT_TRUE(platform::create_pending_file(folder.text_file("notes.txt"), one));
        write_text(one.temporary_path, "new");
        // A single commit onto a protected target fails.
        EXPECT_FALSE(platform::commit_pending_file(one));

        // In a set, the protected part stops every rename.
        platform::PendingFile b;
        platform::PendingFile notes;
        ASSERT_TRUE(platform::create_pending_file(folder.text_file("b.txt"), b));
        ASSERT_TRUE(platform::create_pending_file(folder.text_file("notes.txt"), notes));
        write_text(b.temporary_path, "new b");
        // b is listed before the protected part and still must not be renamed, so b.txt keeps "old
        // b". The final listing expects no other names left after either failed commit.
        EXPECT_FALSE(platform::commit_pending_files({b, notes}));

        EXPECT_EQ(read_text(folder.text_file("notes.txt")), "mine");
        EXPECT_EQ(read_text(folder.text_file("b.txt")), "old b");
        EXPECT_EQ(names_in(folder.path().string()), (std::set<std::string>{"b.txt", "notes.txt"}));
    }
}

// A temporary's liveness is its lock: a run in another PID namespace has an id that does
// not exist here, and its temporary stays while it holds the lock.
TEST(PendingFiles, LockedTemporaryOfAnUnseenProcessStays)
{
    ScratchFolder folder;
    const std::string locked = ".plicora-" + std::to_string(dead_process()) + "-0-1234abcd.tmp";
    const std::string free = ".plicora-" + std::to_string(dead_process()) + "-1-1234abcd.tmp";
    write_text(folder.text_file(locked), "being written");
    write_text(folder.text_file(free), "left over");
    // ready tells the parent that the lock is held. done tells the child it may exit, and exiting
    // closes its descriptor and drops the lock.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child takes an exclusive flock on the dead-id file and exits with 3 if it cannot.
        const int fd = ::open(folder.text_file(locked).c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(3);
        char byte = 1;
        // After signalling ready, the child blocks on done until the parent has finished the sweep
        // and taken its listing.
        if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    char byte = 0;
    // The parent sweeps only once the lock is certainly held, so the test does not race the child.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    platform::remove_stale_temporaries(folder.path().string());
    // The listing is taken before the lock is released.
    const std::set<std::string> left = names_in(folder.path().string());

    // Writing one byte releases the child. The parent then reaps it, so its exit status can be
    // checked.
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    // Closes the parent's copies of all four pipe ends. The child's copies closed when it exited.
    for (const int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
    // The locked file stays even though its id is dead, while the unlocked one is removed.
    EXPECT_EQ(left, std::set<std::string>{locked});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
