#include "merge/error_log.h"

#include "platform/app_locations.h"
#include "platform/file_io.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <mutex>

#include "platform/path.h"

namespace {

constexpr const wchar_t* reason_texts[] = {
    L"创建失败",
    L"打开失败",
    L"写入失败",
    L"读取失败",
    L"添加失败",
    L"文件类型无法识别",
    L"内存不足",
    L"文件损坏",
    L"文件包含图像",
    L"文件包含HTML内容",
    L"文件包含PDF内容",
    L"文件不包含PDF内容",
    L"文件不存在",
    L"可能出现黑线",
    L"JPG数据错误，请修复",
    L"不是有效的JPG文件",
    L"修复失败，请用其他软件转存",
    L"是空文件",
    L"数据太少，无法修复，请重新下载",
    L"文件可能没有下完，或数据损坏",
    L"是索引文件，不能合并",
    L"是多页文件，不能建索引",
    L"是6xH文件，请先解密",
    L"是FFH文件，没救的，删了吧",
    L"缺少插图",
    L"转换失败",
};
constexpr int reason_count = static_cast<int>(std::size(reason_texts));

// A merge runs on a worker thread of the window while the window may read the log's state,
// so every access holds the lock.
struct ErrorLog
{
    std::mutex lock;
    std::wstring chosen_path;  // the path set by init or set_path
    std::wstring path;         // the file this run writes: chosen_path unless another run holds it
    // Bumped by every reset, so that each thread's last path is forgotten with it.
    unsigned long generation = 0;
    int count = 0;
    int fd = -1;  // open and locked from the first entry until the next reset
};

// The last path is kept per thread: books merged side by side each keep one line per file
// although their entries interleave in the file.
struct LastPath
{
    unsigned long generation = 0;
    std::wstring path;
};
thread_local LastPath t_last;

bool is_last_path(const ErrorLog& log, const std::wstring& path)
{
    return t_last.generation == log.generation && platform::equal_without_case(path, t_last.path);
}

ErrorLog& the_log()
{
    static ErrorLog log;
    return log;
}

void release(ErrorLog& log)
{
    if (log.fd >= 0)
        ::close(log.fd);
    log.fd = -1;
}

enum class Holder { None, Log, OtherRun, NotALog, Unusable };

// Whether the open file is a log: a regular file, empty or starting with the byte-order
// mark. Anything else belongs to the user and is never truncated or deleted.
bool holds_a_log(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_size == 0)
        return true;
    unsigned char mark[2] = {};
    return ::pread(fd, mark, sizeof mark, 0) == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
}

// Opens and locks the file at `path` (created when `create` is set). A run that is still
// writing its log holds the lock; a file unlinked or replaced while we waited is tried again.
Holder open_locked(const std::string& path, bool create, int& fd)
{
    fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
        const int opened = ::open(path.c_str(), flags, 0666);
        if (opened < 0)
            return errno == ENOENT && !create ? Holder::None : Holder::Unusable;
        if (!holds_a_log(opened)) {
            ::close(opened);
            return Holder::NotALog;
        }
        if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
            ::close(opened);
            return Holder::OtherRun;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(opened, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd = opened;
            return Holder::Log;
        }
        ::close(opened);
    }
    return Holder::Unusable;
}

// The log of this process when another run holds the chosen one: "x_log-PID.txt".
std::wstring alternate_path(const std::wstring& path, int attempt)
{
    std::wstring tail = L"-" + std::to_wstring(::getpid());
    if (attempt > 0)
        tail += L"-" + std::to_wstring(attempt);
    const auto extension = platform::find_extension(path);
    return path.substr(0, extension) + tail + path.substr(extension);
}

// Opens the file of the first entry, truncated. Another run's log is never written into:
// the entries go to an alternate file of this process instead.
bool open_fresh(ErrorLog& log)
{
    for (int attempt = -1; attempt < 8; ++attempt) {
        const std::wstring candidate = attempt < 0 ? log.chosen_path : alternate_path(log.chosen_path, attempt);
        int fd = -1;
        const Holder holder = open_locked(platform::to_utf8(candidate), true, fd);
        if (holder == Holder::OtherRun)
            continue;
        if (holder != Holder::Log)
            return false;
        if (::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return false;
        }
        log.fd = fd;
        log.path = candidate;
        return true;
    }
    return false;
}

// Appends one entry; a failed write is cut off again so that no half line, possibly an odd
// number of bytes, spoils the lines after it.
bool append_entry(int fd, const std::wstring& line)
{
    const off_t start = ::lseek(fd, 0, SEEK_END);
    if (start < 0)
        return false;
    std::string bytes = start == 0 ? std::string("\xFF\xFE") : std::string();
    bytes += platform::to_utf16le(line);
    if (platform::write_all(fd, bytes.data(), bytes.size()))
        return true;
    if (::ftruncate(fd, start) != 0)
        return false;
    return false;
}

} // namespace

void error_log_init_path()
{
    error_log_set_path(platform::log_file_path());
}

void error_log_set_path(const std::wstring& path)
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    release(log);
    log.chosen_path = path;
    log.path = path;
    ++log.generation;
    log.count = 0;
}

std::wstring error_log_path()
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    return log.path;
}

int error_log_reset()
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    release(log);
    log.path = log.chosen_path;
    log.count = 0;
    ++log.generation;
    if (log.path.empty())
        return 1;
    const std::string path = platform::to_utf8(log.path);
    int fd = -1;
    switch (open_locked(path, false, fd)) {
    case Holder::Log:
        ::unlink(path.c_str());
        ::close(fd);
        return 1;
    case Holder::NotALog:
        return 0;
    case Holder::None:
    case Holder::OtherRun:  // still being written by a run that shows it at its end
    case Holder::Unusable:
        return 1;
    }
    return 1;
}

const wchar_t* error_log_reason_text(int code)
{
    return code >= 0 && code < reason_count ? reason_texts[code] : nullptr;
}

int error_log_add(const std::wstring& path, int code)
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    const wchar_t* text = error_log_reason_text(code);
    if (path.empty() || text == nullptr || log.chosen_path.empty() ||
        is_last_path(log, path))
        return 0;
    std::wstring line = path + L'\t' + text;
    if (line.back() != L'\n')
        line += L"\r\n";
    if (log.fd < 0 && (log.count != 0 || !open_fresh(log)))
        return 0;
    if (!append_entry(log.fd, line))
        return 0;
    ++log.count;
    t_last.generation = log.generation;
    t_last.path = path;
    return 1;
}

int error_log_count()
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    return log.count;
}
