#pragma once
// Push buttons that Enter in a field never presses.
#include <QString>

class QPushButton;
class QWidget;

QPushButton* makePushButton(const QString& text, const char* object_name, QWidget* parent);

#include <functional>

// The text of an integer edit as a value: false when it holds no integer (empty, other
// characters, or out of range), which the page answers with "请键入一个整数。".
bool parseIntegerField(const QString& text, int& value);
inline const char* const integer_field_message = "请键入一个整数。";
// The title of the folder picker on the merge and split pages.
inline const char* const tiff_folder_picker_title = "选择存放 TIFF 文件的文件夹";

// Told on the worker thread before each source file or page of a run, with its 0-based
// position: tests slow a run down or act in the middle of one through it.
using WorkerHook = std::function<void(int position)>;
