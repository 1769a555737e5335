// A stand-in for the desktop program in the restart tests: it plays the old instance that
// asks for a restart and then takes its time closing, and the new instance started with
// "--Restart". Every step is appended as one line to the file named by PLICORA_RESTART_LOG.
//
//   restart_instance restart GATE   StartNewInstance, log its result, wait until the file
//                                   GATE exists (the old instance writing its settings),
//                                   log "saved", end
//   restart_instance --Restart      log "waiting", WaitForPreviousInstance, log "proceeds"
#include "platform/restart.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void log_line(const std::string& text)
{
    const char* log = std::getenv("PLICORA_RESTART_LOG");
    if (log == nullptr)
        return;
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string line = text + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

std::string own_executable()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Whether a descriptor inherited from the old instance still refers to the lock file: it
// would hold the lock for this process, and its own wait would last the full 3000 ms.
bool holds_lock_file_descriptor()
{
    const std::string lock = platform::restart_lock_path();
    for (int fd = 3; fd < 1024; ++fd) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)) == lock)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string pid = std::to_string(::getpid());
    if (platform::has_restart_marker(argc, argv)) {
        log_line("waiting " + pid + (holds_lock_file_descriptor() ? " inherited-lock" : ""));
        const bool waited = platform::WaitForPreviousInstance();
        std::string arguments;
        for (int i = 1; i < argc; ++i)
            arguments += std::string(i > 1 ? "|" : "") + argv[i];
        log_line("proceeds " + pid + " waited=" + (waited ? "1" : "0") +
                 " exe=" + own_executable() + " args=" + arguments);
        platform::ReleaseRestartLock();
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "restart") {
        const bool started = platform::StartNewInstance();
        log_line("restart " + pid + " result=" + (started ? "1" : "0"));
        // Bounded, so that a failed test leaves no process behind for long.
        for (int i = 0; i < 6000 && ::access(argv[2], F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log_line("saved " + pid);
        platform::ReleaseRestartLock();
        return 0;
    }
    return 2;
}
