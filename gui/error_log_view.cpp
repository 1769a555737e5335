#include "gui/error_log_view.h"

#include <QUrl>

#include "gui/message_box.h"
#include "gui/path_checks.h"
#include "gui/shell_open.h"
#include "merge/error_log.h"

bool open_document(const QString& path)
{
    return OpenUrl(QUrl::fromLocalFile(path));
}

void error_log_view(QWidget* parent)
{
    const QString log = QString::fromStdWString(error_log_path());
    if (PathExists(log) && !PathIsDirectory(log)) {
        open_document(log);
        return;
    }
    MessageBox::show(parent, QStringLiteral("抱歉，目前没有日志可看。"));
}
