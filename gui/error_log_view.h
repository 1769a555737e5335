#pragma once
// Opening documents with the desktop's default application, and the merge's error log.
#include <QString>

class QWidget;

// Opens `path` with the desktop's default application for its type; true when the desktop
// accepted the request.
bool open_document(const QString& path);

// Opens the error log when it exists; otherwise "抱歉，目前没有日志可看。".
void error_log_view(QWidget* parent);
