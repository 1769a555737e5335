#pragma once
// Opening a file or folder with its associated program.
#include <QString>
#include <QUrl>
#include <functional>

// Opens `path` through the desktop's handler (xdg-open); failures are not reported.
void ShellOpen(const QString& path);

// Tests replace the opener so that no real application starts; an empty opener restores
// QDesktopServices::openUrl.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);
// The opener in use, for links and help pages that open URLs rather than paths.
bool OpenUrl(const QUrl& url);
