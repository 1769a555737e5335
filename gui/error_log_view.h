#pragma once
// Opening documents with the desktop's default application, and the merge's error log shown
// in a window of its own.
#include <QDialog>
#include <QString>
#include <vector>

#include "merge/error_log.h"

class QPushButton;
class QTableWidget;

// Opens `path` with the desktop's default application for its type; true when the desktop
// accepted the request.
bool open_document(const QString& path);

// The log's entries as a table (file, reason); "在文件夹中显示" opens the chosen file's folder.
class CErrorLogWindow : public QDialog
{
    Q_OBJECT

  public:
    CErrorLogWindow(const std::vector<ErrorLogEntry>& entries, QWidget* parent);
    QTableWidget* table() const { return m_table; }

  private:
    void showInFolder();

    QTableWidget* m_table;
    QPushButton* m_show_in_folder;
};

// Shows the error log in a CErrorLogWindow (one at a time, over `parent`'s window) when it
// exists; otherwise "抱歉，目前没有日志可看。".
void error_log_view(QWidget* parent);
