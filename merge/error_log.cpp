#include "merge/error_log.h"

#include "platform/app_locations.h"
#include "platform/file_io.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    std::wstring chosen_path; // the path set by init or set_path
    std::wstring path;        // the file this run writes: chosen_path unless another run holds it
    // Bumped by every reset, so that each thread's last path is forgotten with it.
    unsigned long generation = 0;
    int count = 0;
    int fd = -1; // open and locked from the first entry until the next reset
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
    return t_last.generation == log.generation && path == t_last.path;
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
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_size == 0)
        return true;
    unsigned char mark[2] = {};
    return ::pread(fd, mark, sizeof mark, 0) == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
}

// A log holds at most this many bytes: far more than the lines of any run.
constexpr off_t longest_log = off_t(64) << 20;

// Whether every line of the open file has the log's shape: "path<TAB>reason<CR LF>" in
// UTF-16LE after the byte-order mark, with one of the log's reasons. Notes saved as
// "Unicode" also start with the mark and are the user's.
bool holds_only_log_lines(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || info.st_size > longest_log || info.st_size % 2 != 0)
        return false;
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    if (bytes.empty())
        return true;
    if (bytes.compare(0, 2, "\xFF\xFE") != 0)
        return false;
    const std::wstring text = platform::from_utf16le(std::string_view(bytes).substr(2));
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos)
            return false;
        const std::wstring_view line(text.data() + start, end - start);
        const size_t tab = line.rfind(L'\t');
        if (tab == std::wstring_view::npos || tab == 0)
            return false;
        const std::wstring_view reason = line.substr(tab + 1);
        if (std::find(std::begin(reason_texts), std::end(reason_texts), reason) ==
            std::end(reason_texts))
            return false;
        start = end + 2;
    }
    return true;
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
        // Read whole only once no run is writing it, so no half-written line is seen.
        if (!holds_only_log_lines(opened)) {
            ::close(opened);
            return Holder::NotALog;
        }
        struct stat held
        {
        };
        struct stat named
        {
        };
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
        const std::wstring candidate =
            attempt < 0 ? log.chosen_path : alternate_path(log.chosen_path, attempt);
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
    case Holder::OtherRun: // still being written by a run that shows it at its end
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
    if (path.empty() || text == nullptr || log.chosen_path.empty() || is_last_path(log, path))
        return 0;
    // A name that differs only in case is another file; a tab or newline in a name would
    // break the line, so names are written escaped.
    std::wstring line = platform::visible_name(path) + L'\t' + text;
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

bool error_log_read(const std::wstring& file, std::vector<ErrorLogEntry>& entries)
{
    entries.clear();
    const int fd = ::open(platform::to_utf8(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    std::string bytes;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<uint64_t>(info.st_size) <= max_error_log_bytes;
    // Read to the end, never past the bound: the file may grow while it is read.
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
        ok = bytes.size() <= max_error_log_bytes;
    }
    ::close(fd);
    if (!ok)
        return false;
    if (bytes.empty())
        return true;
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE')
        return false;
    const std::wstring text = platform::from_utf16le(std::string_view(bytes).substr(2));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        if (line.empty())
            continue;
        const size_t tab = line.rfind(L'\t');
        if (tab == std::wstring::npos)
            entries.push_back({line, {}});
        else
            entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return true;
}
