/*
 * Wraps the platform path functions for QString callers by converting to and from std::wstring.
 * The two checks the pages use are built on these wrappers, and each warns through MessageBox
 * unless `quiet` is set.
 */
#include "gui/path_checks.h"

#include "gui/message_box.h"
#include "platform/path.h"
#include "platform/shared_words.h"
#include "platform/text.h"

QString expandHome(const QString& path)
{
    return QString::fromStdWString(platform::expand_home(path.toStdWString()));
}

// An empty path is refused here before the platform call is made.
bool pathExists(const QString& path)
{
    return !path.isEmpty() && platform::path_exists(path.toStdWString());
}

bool pathIsDirectory(const QString& path)
{
    return !path.isEmpty() && platform::is_directory(path.toStdWString());
}

QString renameExtension(const QString& path, const QString& extension)
{
    return QString::fromStdWString(
        platform::rename_extension(path.toStdWString(), extension.toStdWString()));
}

QString removeExtension(const QString& path)
{
    return QString::fromStdWString(platform::remove_extension(path.toStdWString()));
}

// The found extension is compared with ".tif", so it includes its dot, and a caller's `extension`
// needs the dot too. Directories and missing paths fall through to the warning. With an extension
// given, the warning names that extension instead of "TIFF".
bool IsValidTiffPath(QWidget* parent, const QString& path, bool quiet, const QString& extension)
{
    if (pathExists(path) && !pathIsDirectory(path)) {
        const std::wstring wide = path.toStdWString();
        const std::wstring found = wide.substr(platform::find_extension(wide));
        if (!extension.isEmpty()) {
            if (platform::equal_without_case(found, extension.toStdWString()))
                return true;
        } else if (platform::equal_without_case(found, L".tif") ||
                   platform::equal_without_case(found, L".tiff")) {
            return true;
        }
    }
    if (!quiet)
        MessageBox::warn(parent, QStringLiteral("请选择一个有效的") +
                                     (extension.isEmpty() ? QStringLiteral("TIFF") : extension) +
                                     QStringLiteral("文件。"));
    return false;
}

// Only a directory passes; an existing file or an empty path gets the warning.
bool IsValidFolder(QWidget* parent, const QString& path, bool quiet)
{
    if (pathIsDirectory(path))
        return true;
    if (!quiet)
        MessageBox::warn(parent, QString::fromWCharArray(not_a_folder_words));
    return false;
}
