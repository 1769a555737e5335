#include "gui/help.h"

#include "gui/message_box.h"

// No help page is installed yet.
void OpenHelp(QWidget* parent)
{
    MessageBox::warn(parent, QStringLiteral("抱歉，帮助文件已丢失，请重新下载完整软件包。"));
}
