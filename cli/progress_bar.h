#pragma once
// The one-line progress bar of long runs: count, percent and current file on standard error,
// drawn only on a terminal.
#include <chrono>
#include <cstddef>
#include <string>

class ProgressBar
{
  public:
    // Draws nothing when `quiet` is set or standard error is not a terminal.
    explicit ProgressBar(bool quiet);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Shows item `position` (0-based) of `count`, working on `current`.
    void update(size_t position, size_t count, const std::wstring& current);
    // Shows a status text without a bar (before the count is known).
    void status(const std::string& text);
    // Clears the line.
    void finish();

    bool enabled() const { return m_enabled; }

  private:
    void draw(const std::wstring& line);

    bool m_enabled = false;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_last_draw{};
};

// The text of one bar line for a terminal `width` columns wide, `current` shown as
// platform::visible_name gives it (exposed for tests).
std::wstring progress_line(size_t position, size_t count, const std::wstring& current,
                           size_t width);
