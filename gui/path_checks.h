#pragma once
// Checks of a path that arrives by drop, paste or typing, with the pages' messages.
#include <QString>

class QWidget;

// An existing file whose extension is `extension` (ignoring case), or ".tif"/".tiff" when no
// extension is given. Otherwise false, with "请选择一个有效的…文件。" unless `quiet`.
bool IsValidTiffPath(QWidget* parent, const QString& path, bool quiet,
                     const QString& extension = QString());
// An existing folder; otherwise false, with "请选择一个有效的文件夹。" unless `quiet`.
bool IsValidFolder(QWidget* parent, const QString& path, bool quiet);

// A typed path with "~" or "~/..." standing for the home folder spelled out.
QString expandHome(const QString& path);

// The core's path queries on a QString.
bool pathExists(const QString& path);
bool pathIsDirectory(const QString& path);
QString renameExtension(const QString& path, const QString& extension);
QString removeExtension(const QString& path);
