#pragma once
// Opening a file or folder with its associated program.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// Opens `path` through the desktop's handler (xdg-open); when nothing opens it, says so in a
// message box over `parent`. True when the desktop took the request.
bool ShellOpen(QWidget* parent, const QString& path);
// The words of a path that nothing could open.
QString openFailedWords(const QString& path);

// Tests replace the opener so that no real application starts; an empty opener restores
// QDesktopServices::openUrl.
using UrlOpener = std::function<bool(const QUrl&)>;
void setUrlOpener(UrlOpener opener);
// The opener in use, for links and help pages that open URLs rather than paths.
bool openUrl(const QUrl& url);

// The pages' open buttons: the field's file or folder opened with its associated program,
// or a message when the field is empty or nothing is there.
void openChosenFile(QWidget* parent, const QString& path);
void openChosenFolder(QWidget* parent, const QString& path);
