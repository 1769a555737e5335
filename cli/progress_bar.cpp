#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>

#include "platform/text.h"

namespace {

constexpr size_t bar_cells = 20;
constexpr auto redraw_interval = std::chrono::milliseconds(50);

size_t terminal_width()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

size_t columns_of(wchar_t c)
{
    const int width = ::wcwidth(c);
    return width < 0 ? 1 : static_cast<size_t>(width);
}

// The end of `text` that fits in `width` columns, with "..." in front when it was cut.
std::wstring fit_tail(const std::wstring& text, size_t width)
{
    size_t used = 0;
    for (const wchar_t c : text)
        used += columns_of(c);
    if (used <= width)
        return text;
    if (width <= 3)
        return std::wstring(width, L'.');
    size_t kept = 0;
    size_t start = text.size();
    while (start > 0 && kept + columns_of(text[start - 1]) <= width - 3) {
        --start;
        kept += columns_of(text[start]);
    }
    return L"..." + text.substr(start);
}

} // namespace

std::wstring progress_line(size_t position, size_t count, const std::wstring& current, size_t width)
{
    const size_t done = count == 0 ? 0 : (position + 1 > count ? count : position + 1);
    const size_t percent = count == 0 ? 100 : done * 100 / count;
    const size_t filled = count == 0 ? bar_cells : done * bar_cells / count;
    std::wstring line = L"[" + std::wstring(filled, L'#') + std::wstring(bar_cells - filled, L' ') +
                        L"] " + std::to_wstring(done) + L"/" + std::to_wstring(count) + L" " +
                        std::to_wstring(percent) + L"% ";
    // Leave the last column free so that the terminal does not wrap.
    const size_t room = width > line.size() + 1 ? width - line.size() - 1 : 0;
    // A control character from a file name would move the cursor or end the line.
    return line + fit_tail(platform::visible_name(current), room);
}

ProgressBar::ProgressBar(bool quiet) : m_enabled(!quiet && ::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update(size_t position, size_t count, const std::wstring& current)
{
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool last = position + 1 >= count;
    if (m_drawn && !last && now - m_last_draw < redraw_interval)
        return;
    m_last_draw = now;
    draw(progress_line(position, count, current, terminal_width()));
}

void ProgressBar::status(const std::string& text)
{
    if (m_enabled)
        draw(platform::from_utf8(text));
}

void ProgressBar::draw(const std::wstring& line)
{
    // Back to the start of the line, the new text, then clear what an older text left.
    std::string bytes(1, '\r');
    bytes += platform::to_utf8(line);
    bytes += "\x1b[K";
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressBar::finish()
{
    if (!m_enabled || !m_drawn)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
}
