// plicora: the desktop program over the core's engines.
#include <QApplication>
#include <cstdio>

#include "gui/main_sheet.h"
#include "gui/startup.h"

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fprintf(stderr, "%s\n", no_display_message);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plicora"));
    QApplication::setDesktopFileName(QStringLiteral("plicora"));
    setUpLanguageAndFont(app);
    const StartupScope startup(QApplication::arguments());
    // Declared after the start-up scope: the pages write their settings when the sheet goes,
    // before the scope lets the restart lock go.
    CMainSheet sheet;
    sheet.exec();
    return 0;
}
