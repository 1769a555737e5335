#include "platform/pending_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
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
struct Node
{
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
// A descriptor per pending temporary holding an flock on it: a run elsewhere (another PID
// namespace, another machine on a shared folder) tells a live temporary by this lock.
std::map<std::string, int> g_locks;
RenameFunction g_rename = nullptr;

int rename_file(const char* from, const char* to)
{
    return g_rename != nullptr ? g_rename(from, to) : ::rename(from, to);
}

// Takes the lock of the temporary at `path`; false when the path no longer names the file
// locked (a remover took it in between). Out of descriptors (a series of thousands of
// parts), the temporary stays unlocked, guarded by its process id alone.
bool lock_temporary(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == EMFILE || errno == ENFILE;
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &held) != 0 ||
        ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        ::close(fd);
        return false;
    }
    std::lock_guard lock(g_registry_mutex);
    g_locks[path] = fd;
    return true;
}

void unlock_temporary(const std::string& path)
{
    std::lock_guard lock(g_registry_mutex);
    const auto held = g_locks.find(path);
    if (held == g_locks.end())
        return;
    ::close(held->second);
    g_locks.erase(held);
}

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
    struct sigaction action
    {
    };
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

} // namespace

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
        // A process that exists here, ours or another's, may still be writing its temporary.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        const int fd = ::openat(folder_fd, name.c_str(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        // A process this one cannot see (another PID namespace) holds the lock while it
        // writes; only a temporary whose lock is free, and still the file named, goes.
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlinkat(folder_fd, name.c_str(), 0);
        ::close(fd);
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
            if (!lock_temporary(path)) {
                const int error = errno;
                ::close(fd);
                ::unlink(path.c_str());
                errno = error != 0 ? error : EIO;
                return false;
            }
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

bool may_replace(const std::string& final_path)
{
    const std::string folder = folder_of(final_path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    struct stat entry
    {
    };
    if (::lstat(final_path.c_str(), &entry) != 0)
        return errno == ENOENT;
    struct stat target = entry;
    if (S_ISLNK(entry.st_mode) && ::stat(final_path.c_str(), &target) != 0)
        target = entry;
    if (S_ISDIR(target.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A careful shell refuses to write a file without a write bit even as root.
    if (!S_ISLNK(target.st_mode)) {
        if ((target.st_mode & 0222) == 0) {
            errno = EACCES;
            return false;
        }
        if (::access(final_path.c_str(), W_OK) != 0)
            return false;
    }
    // In a sticky folder only the owner of the entry or of the folder may replace it.
    struct stat folder_info
    {
    };
    const uid_t user = ::geteuid();
    if (user != 0 && ::stat(folder.c_str(), &folder_info) == 0 &&
        (folder_info.st_mode & S_ISVTX) != 0 && entry.st_uid != user &&
        folder_info.st_uid != user) {
        errno = EPERM;
        return false;
    }
    return true;
}

namespace {

void copy_mode(const PendingFile& file)
{
    struct stat replaced
    {
    };
    if (::stat(file.final_path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::chmod(file.temporary_path.c_str(), replaced.st_mode & 07777);
}

// Renames the temporary over its name; the caller has checked the name may be replaced.
bool rename_into_place(const PendingFile& file)
{
    copy_mode(file);
    if (rename_file(file.temporary_path.c_str(), file.final_path.c_str()) != 0)
        return false;
    unlock_temporary(file.temporary_path);
    unregister_path(file.temporary_path);
    return true;
}

// The earlier file of one name, kept under a temporary name until the whole set is in place.
struct Kept
{
    std::string path;    // empty: there was no earlier file
    bool linked = false; // a second name of the earlier file (it stays in place meanwhile)
};

// A free temporary name in the folder of `final_path` for the file linked or moved there.
bool keep_earlier(const std::string& final_path, Kept& kept)
{
    struct stat entry
    {
    };
    if (::lstat(final_path.c_str(), &entry) != 0)
        return errno == ENOENT;
    const std::string folder = folder_of(final_path);
    const std::string prefix = (folder == "/" ? "" : folder) + "/" + temporary_prefix;
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "%ld-k%u-%08x%s", static_cast<long>(::getpid()),
                      sequence.fetch_add(1), static_cast<unsigned>(attempt * 0x9E3779B9u),
                      temporary_suffix);
        const std::string path = prefix + tail;
        if (::link(final_path.c_str(), path.c_str()) == 0) {
            kept = {path, true};
            lock_temporary(path);
            return true;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: the earlier file is moved aside instead. An
        // immutable file can neither be linked nor moved, which stops the set before its
        // first rename.
        if (::rename(final_path.c_str(), path.c_str()) == 0) {
            kept = {path, false};
            lock_temporary(path);
            return true;
        }
        return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace

bool commit_pending_file(const PendingFile& file)
{
    if (may_replace(file.final_path) && rename_into_place(file))
        return true;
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
    // Every name is checked and every earlier file kept aside before the first rename, so
    // that a failure part way puts the earlier set back whole.
    const size_t count = files.size();
    std::vector<Kept> kept(count);
    bool ok = true;
    int error = 0;
    for (size_t i = 0; ok && i < count; ++i) {
        copy_mode(files[i]);
        ok = may_replace(files[i].final_path) && keep_earlier(files[i].final_path, kept[i]);
        if (!ok)
            error = errno;
    }
    size_t renamed = 0;
    for (; ok && renamed < count; ++renamed) {
        ok = rename_into_place(files[renamed]);
        if (!ok) {
            error = errno;
            break;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const bool placed = i < renamed;
        if (!placed)
            discard_pending_file(files[i]);
        if (ok) {
            if (!kept[i].path.empty())
                ::unlink(kept[i].path.c_str());
            continue;
        }
        // The earlier file goes back under its name: over the new one, or from aside.
        if (!kept[i].path.empty() && (placed || !kept[i].linked))
            ::rename(kept[i].path.c_str(), files[i].final_path.c_str());
        else if (!kept[i].path.empty())
            ::unlink(kept[i].path.c_str());
        else if (placed)
            ::unlink(files[i].final_path.c_str());
    }
    for (const Kept& earlier : kept)
        if (!earlier.path.empty())
            unlock_temporary(earlier.path);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return ok;
}

void set_pending_rename(RenameFunction rename)
{
    g_rename = rename;
}

void discard_pending_file(const PendingFile& file)
{
    if (file.temporary_path.empty())
        return;
    ::unlink(file.temporary_path.c_str());
    unlock_temporary(file.temporary_path);
    unregister_path(file.temporary_path);
}

void install_pending_cleanup()
{
    if (g_installed)
        return;
    struct sigaction action
    {
    };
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

} // namespace platform
