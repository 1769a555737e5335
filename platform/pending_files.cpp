#include "platform/pending_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>

namespace platform {
namespace {

constexpr const char* temporary_prefix = ".plicora-";
constexpr const char* temporary_suffix = ".tmp";
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t handled_count = sizeof handled_signals / sizeof handled_signals[0];

// The registry is a list that only grows at its head and whose nodes are never freed, so a
// signal handler can walk it without a lock. A node whose temporary is gone is reused for
// the next one that fits, which keeps the list as long as the most temporaries ever
// pending at once.
struct Node {
    Node* next = nullptr;
    std::atomic<bool> active{false};
    size_t capacity = 0;
    std::unique_ptr<char[]> path;
};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<Node*> g_head{nullptr};
std::mutex g_registry_mutex;
std::set<std::string> g_cleaned_folders;
struct sigaction g_previous[handled_count];
bool g_installed = false;

void register_path(const std::string& path)
{
    std::lock_guard lock(g_registry_mutex);
    for (Node* node = g_head.load(); node != nullptr; node = node->next) {
        if (!node->active.load() && node->capacity > path.size()) {
            std::memcpy(node->path.get(), path.c_str(), path.size() + 1);
            node->active.store(true);
            return;
        }
    }
    auto* node = new Node;
    node->capacity = path.size() + 1;
    node->path.reset(new char[node->capacity]);
    std::memcpy(node->path.get(), path.c_str(), path.size() + 1);
    node->active.store(true);
    node->next = g_head.load();
    g_head.store(node);
}

void unregister_path(const std::string& path)
{
    std::lock_guard lock(g_registry_mutex);
    for (Node* node = g_head.load(); node != nullptr; node = node->next) {
        if (node->active.load() && path == node->path.get()) {
            node->active.store(false);
            return;
        }
    }
}

// Only async-signal-safe calls: unlink, sigaction, raise.
void on_signal(int signal_number)
{
    for (Node* node = g_head.load(); node != nullptr; node = node->next)
        if (node->active.load())
            ::unlink(node->path.get());
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    ::raise(signal_number);
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process id in a temporary's name, or 0 when the name has not the form.
long pid_of_temporary(const std::string& name)
{
    const size_t prefix = std::strlen(temporary_prefix);
    const size_t suffix = std::strlen(temporary_suffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, temporary_prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, temporary_suffix) != 0)
        return 0;
    long pid = 0;
    size_t i = prefix;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        pid = pid * 10 + (name[i] - '0');
        if (pid > 1L << 30)
            return 0;
    }
    return i > prefix && i < name.size() && name[i] == '-' ? pid : 0;
}

void clean_folder_once(const std::string& folder)
{
    {
        std::lock_guard lock(g_registry_mutex);
        if (!g_cleaned_folders.insert(folder).second)
            return;
    }
    remove_stale_temporaries(folder);
}

}  // namespace

bool is_pending_file_name(const std::string& name)
{
    return pid_of_temporary(name) > 0;
}

void remove_stale_temporaries(const std::string& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return;
    const int folder_fd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        const long pid = pid_of_temporary(name);
        // A process that exists, ours or another's, may still be writing its temporary.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            ::unlinkat(folder_fd, name.c_str(), 0);
    }
    ::closedir(directory);
}

bool create_pending_file(const std::string& final_path, PendingFile& file, int* fd_out)
{
    static std::atomic<unsigned> sequence{0};
    if (final_path.empty() || final_path.back() == '/') {
        errno = EISDIR;
        return false;
    }
    const std::string folder = folder_of(final_path);
    clean_folder_once(folder);
    // Drawn once: a random device costs more than writing a small page. O_EXCL makes the
    // name unique; the draw only keeps guesses of the next name apart from it.
    static const unsigned salt = std::random_device{}();
    const std::string prefix = (folder == "/" ? "" : folder) + "/" + temporary_prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "%ld-%u-%08x%s", static_cast<long>(::getpid()),
                      sequence.fetch_add(1), salt ^ static_cast<unsigned>(attempt * 0x9E3779B9u),
                      temporary_suffix);
        std::string path = prefix + tail;
        // Registered only once it is ours: a signal must never remove another's file. An
        // empty temporary left by a signal in between is removed by a later run.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (fd_out != nullptr)
                *fd_out = fd;
            else
                ::close(fd);
            register_path(path);
            file.temporary_path = std::move(path);
            file.final_path = final_path;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

bool commit_pending_file(const PendingFile& file)
{
    struct stat replaced {};
    if (::stat(file.final_path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::chmod(file.temporary_path.c_str(), replaced.st_mode & 07777);
    if (::rename(file.temporary_path.c_str(), file.final_path.c_str()) == 0) {
        unregister_path(file.temporary_path);
        return true;
    }
    const int error = errno;
    discard_pending_file(file);
    errno = error;
    return false;
}

bool commit_pending_files(const std::vector<PendingFile>& files)
{
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (const int s : handled_signals)
        sigaddset(&held, s);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    bool ok = true;
    for (const PendingFile& file : files) {
        if (ok)
            ok = commit_pending_file(file);
        else
            discard_pending_file(file);
    }
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return ok;
}

void discard_pending_file(const PendingFile& file)
{
    if (file.temporary_path.empty())
        return;
    ::unlink(file.temporary_path.c_str());
    unregister_path(file.temporary_path);
}

void install_pending_cleanup()
{
    if (g_installed)
        return;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int s : handled_signals)
        sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < handled_count; ++i)
        ::sigaction(handled_signals[i], &action, &g_previous[i]);
    g_installed = true;
}

void remove_pending_cleanup()
{
    if (!g_installed)
        return;
    for (size_t i = 0; i < handled_count; ++i)
        ::sigaction(handled_signals[i], &g_previous[i], nullptr);
    g_installed = false;
}

}  // namespace platform
