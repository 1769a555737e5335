#include "gui/shell_open.h"

#include <QDesktopServices>

#include "gui/message_box.h"
#include "gui/path_checks.h"

namespace {

UrlOpener& opener()
{
    static UrlOpener instance;
    return instance;
}

} // namespace

void SetUrlOpener(UrlOpener opener_)
{
    opener() = std::move(opener_);
}

bool OpenUrl(const QUrl& url)
{
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

QString OpenFailedWords(const QString& path)
{
    return QStringLiteral("无法打开“%1”：系统中没有可以打开它的程序。").arg(path);
}

bool ShellOpen(QWidget* parent, const QString& path)
{
    if (OpenUrl(QUrl::fromLocalFile(path)))
        return true;
    MessageBox::warn(parent, OpenFailedWords(path));
    return false;
}

void OpenChosenFile(QWidget* parent, const QString& path)
{
    if (path.isEmpty()) {
        MessageBox::warn(parent, QStringLiteral("请先选择需要查看的文件。"));
        return;
    }
    if (!PathExists(path)) {
        MessageBox::warn(parent, QStringLiteral("抱歉，此文件不存在或尚未创建。"));
        return;
    }
    ShellOpen(parent, path);
}

void OpenChosenFolder(QWidget* parent, const QString& path)
{
    if (path.isEmpty()) {
        MessageBox::warn(parent, QStringLiteral("请先选择需要查看的文件夹。"));
        return;
    }
    if (!PathIsDirectory(path)) {
        MessageBox::warn(parent, QStringLiteral("抱歉，此文件夹不存在或尚未创建。"));
        return;
    }
    ShellOpen(parent, path);
}
