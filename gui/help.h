#pragma once
// The help page, opened with the default browser.
#include <string>

class QWidget;

// The page found for the running program (platform::help_file_path), or the missing-help
// message.
void openHelp(QWidget* parent);
// The same for the program at `program`, which tests name.
void openHelpFor(QWidget* parent, const std::wstring& program);
