/*
 * Opens files and folders with the desktop's handler through an opener that can be replaced. The
 * path is checked first, and a warning is shown over the parent when the path is empty, missing or
 * cannot be opened.
 */
#include "gui/shell_open.h"

#include <QDesktopServices>

#include "gui/message_box.h"
#include "gui/path_checks.h"

namespace {

// A function-local static that starts out empty; while it is empty, openUrl falls back to
// QDesktopServices.
UrlOpener& opener()
{
    static UrlOpener instance;
    return instance;
}

} // namespace

void setUrlOpener(UrlOpener opener_)
{
    opener() = std::move(opener_);
}

bool openUrl(const QUrl& url)
{
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

QString openFailedWords(const QString& path)
{
    return QStringLiteral("无法打开“%1”：系统中没有可以打开它的程序。").arg(path);
}

bool ShellOpen(QWidget* parent, const QString& path)
{
    if (openUrl(QUrl::fromLocalFile(path)))
        return true;
    MessageBox::warn(parent, openFailedWords(path));
    return false;
}

// The checks run in order, empty path first and then existence, and only an existing path reaches
// ShellOpen. openChosenFolder checks for a directory instead.
void openChosenFile(QWidget* parent, const QString& path)
{
    if (path.isEmpty()) {
        MessageBox::warn(parent, QStringLiteral("请先选择需要查看的文件。"));
        return;
    }
    if (!pathExists(path)) {
        MessageBox::warn(parent, QStringLiteral("抱歉，此文件不存在或尚未创建。"));
        return;
    }
    ShellOpen(parent, path);
}

void openChosenFolder(QWidget* parent, const QString& path)
{
    if (path.isEmpty()) {
        MessageBox::warn(parent, QStringLiteral("请先选择需要查看的文件夹。"));
        return;
    }
    if (!pathIsDirectory(path)) {
        MessageBox::warn(parent, QStringLiteral("抱歉，此文件夹不存在或尚未创建。"));
        return;
    }
    ShellOpen(parent, path);
}
