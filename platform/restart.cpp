#include "platform/restart.h"

#include "platform/path.h"
#include "platform/text.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::mutex held_lock_mutex;
int held_lock_fd = -1;

// Close-on-exec, so that the started instance does not share (and keep) the lock.
int open_lock_file()
{
    int fd;
    do
        fd = ::open(restart_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool lock(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool has_restart_marker(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strstr(argv[i], restart_marker) != nullptr)
            return true;
    return false;
}

std::string restart_lock_path()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/" + restart_mutex_name + ".lock";
    // /tmp is shared by every user: a per-user name keeps one user's lock from blocking or
    // being refused to another.
    return std::string("/tmp/") + restart_mutex_name + "-" + std::to_string(::getuid()) + ".lock";
}

bool StartNewInstance()
{
    std::lock_guard guard(held_lock_mutex);
    // A second request from the process that already holds the lock would wait for itself.
    if (held_lock_fd >= 0)
        return false;
    const int fd = open_lock_file();
    if (fd < 0)
        return false;
    if (!lock(fd, LOCK_EX | LOCK_NB)) {
        // Another restart is in progress: wait until its process has ended, then give up.
        if (errno == EWOULDBLOCK && lock(fd, LOCK_EX))
            lock(fd, LOCK_UN);
        ::close(fd);
        return false;
    }
    held_lock_fd = fd;

    std::string program = to_utf8(executable_path());
    if (program.empty())
        program = "/proc/self/exe";
    return start_detached(program, {restart_marker});
}

bool WaitForPreviousInstance()
{
    const int fd = open_lock_file();
    if (fd < 0)
        return false;
    // A shared probe: two new instances waiting at once do not hold each other up.
    bool waited = false;
    if (!lock(fd, LOCK_SH | LOCK_NB) && errno == EWOULDBLOCK) {
        waited = true;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(previous_instance_wait_ms);
        while (!lock(fd, LOCK_SH | LOCK_NB) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd); // also lets a probe that succeeded go
    return waited;
}

void ReleaseRestartLock()
{
    std::lock_guard guard(held_lock_mutex);
    if (held_lock_fd < 0)
        return;
    lock(held_lock_fd, LOCK_UN);
    ::close(held_lock_fd);
    held_lock_fd = -1;
}

bool start_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    // Everything the children need is built before fork: after it, in a process that may
    // have other threads, only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        // The intermediate child ends at once, so the new instance is nobody's child here.
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    const bool intermediate_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return intermediate_ok && got == 0;
}

} // namespace platform
