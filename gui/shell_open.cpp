#include "gui/shell_open.h"

#include <QDesktopServices>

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

void ShellOpen(const QString& path)
{
    OpenUrl(QUrl::fromLocalFile(path));
}
