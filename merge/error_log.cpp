#include "merge/error_log.h"

#include "platform/app_locations.h"
#include "platform/file_io.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <iterator>
#include <mutex>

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
    std::wstring path;
    std::wstring last_path;
    int count = 0;
};

ErrorLog& the_log()
{
    static ErrorLog log;
    return log;
}

// Appends one entry; a failed write is cut off again so that no half line, possibly an odd
// number of bytes, spoils the lines after it.
bool append_entry(const std::wstring& log_path, bool fresh, const std::wstring& line)
{
    const int flags = O_WRONLY | O_CLOEXEC | (fresh ? O_CREAT : 0);
    const int fd = ::open(platform::to_utf8(log_path).c_str(), flags, 0666);
    if (fd < 0)
        return false;
    // Other writers are denied for as long as the entry takes.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const off_t start = fresh ? (::ftruncate(fd, 0) == 0 ? 0 : -1) : ::lseek(fd, 0, SEEK_END);
    bool ok = start >= 0;
    if (ok) {
        std::string bytes = start == 0 ? std::string("\xFF\xFE") : std::string();
        bytes += platform::to_utf16le(line);
        ok = platform::write_all(fd, bytes.data(), bytes.size());
        if (!ok && ::ftruncate(fd, start) != 0)
            ok = false;
    }
    ok = ::close(fd) == 0 && ok;
    return ok;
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
    log.path = path;
    log.last_path.clear();
    log.count = 0;
}

std::wstring error_log_path()
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    return log.path;
}

void error_log_reset()
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    if (!log.path.empty())
        ::unlink(platform::to_utf8(log.path).c_str());
    log.count = 0;
    log.last_path.clear();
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
    if (path.empty() || text == nullptr || log.path.empty() || platform::equal_without_case(path, log.last_path))
        return 0;
    std::wstring line = path + L'\t' + text;
    if (line.back() != L'\n')
        line += L"\r\n";
    if (!append_entry(log.path, log.count == 0, line))
        return 0;
    ++log.count;
    log.last_path = path;
    return 1;
}

int error_log_count()
{
    ErrorLog& log = the_log();
    std::lock_guard hold(log.lock);
    return log.count;
}
