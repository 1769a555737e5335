// plicora: the desktop program over the core's engines.
#include <QApplication>
#include <cstdio>

#include "gui/main_sheet.h"
#include "gui/startup.h"

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", no_display_message);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plicora"));
    QApplication::setDesktopFileName(QStringLiteral("plicora"));
    SetUpLanguageAndFont(app);
    const StartupScope startup(QApplication::arguments());
    CMainSheet sheet;
    sheet.exec();
    return 0;
}
