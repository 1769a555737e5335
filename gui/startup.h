#pragma once
// Start-up and exit of the desktop program, shared by main() and the programs that drive
// the window for tests and screenshots.
#include <QStringList>
#include <memory>

class QApplication;
class QTranslator;

// True when Qt has somewhere to show a window: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
bool hasDisplay();
// The line printed without one.
inline constexpr const char* no_display_message =
    "plicora: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
    "use plicora-cli for the command line.";

// Qt's own Chinese texts and the application font; before any window exists.
void setUpLanguageAndFont(QApplication& app);

// The start-up steps in their order: the restart wait when the command line asks for it,
// the settings, the error log path, the INI file in UTF-16LE, the icons. The destructor
// releases what they took.
class StartupScope
{
  public:
    explicit StartupScope(const QStringList& arguments);
    ~StartupScope();
    StartupScope(const StartupScope&) = delete;
    StartupScope& operator=(const StartupScope&) = delete;
};
