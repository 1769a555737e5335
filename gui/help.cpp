#include "gui/help.h"

#include <QDir>

#include "gui/message_box.h"
#include "gui/shell_open.h"
#include "platform/app_locations.h"
#include "platform/path.h"

void openHelp(QWidget* parent)
{
    openHelpFor(parent, platform::executable_path());
}

void openHelpFor(QWidget* parent, const std::wstring& program)
{
    const std::wstring path = platform::help_file_path_for(program);
    if (path.empty())
        MessageBox::warn(parent, QStringLiteral("抱歉，帮助文件已丢失，请重新下载完整软件包。"));
    else
        // The installed page is found as <bin>/../share/...: the browser shows it without "..".
        ShellOpen(parent, QDir::cleanPath(QString::fromStdWString(path)));
}
