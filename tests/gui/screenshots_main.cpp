// Starts the window as the program does, saves a PNG of each tab into the folder given as
// the first argument (with "dark" as the second, in a dark Fusion theme, with the about box
// and the page chooser too; names end in "-dark", and "-2x" at a scale of 2), checks that the font
// draws every character the window shows and that Qt's own buttons are Chinese, and closes the
// window again. Exit 0 when all went well.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gui/about_dlg.h"
#include "gui/main_sheet.h"
#include "gui/page_chooser.h"
#include "gui/startup.h"

namespace {

// Characters of `text` that the widget's font cannot draw (they would show as boxes).
QString missing_glyphs(const QWidget& widget, const QString& text)
{
    const QFontMetrics metrics(widget.font());
    QString missing;
    for (const char32_t c : text.toUcs4())
        if (c > 0x7f && !metrics.inFontUcs4(c))
            missing += QString::fromUcs4(&c, 1);
    return missing;
}

int check_glyphs(const CMainSheet& sheet)
{
    int faults = 0;
    auto check = [&faults](const QWidget& widget, const QString& text) {
        const QString missing = missing_glyphs(widget, text);
        if (!missing.isEmpty()) {
            std::fprintf(stderr, "no glyph for \"%s\" in \"%s\"\n", qPrintable(missing),
                         qPrintable(text));
            ++faults;
        }
    };
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        check(*label, label->text());
    for (const QAbstractButton* button : sheet.findChildren<QAbstractButton*>())
        check(*button, button->text());
    for (int i = 0; i < sheet.tabs()->count(); ++i)
        check(*sheet.tabs(), sheet.tabs()->tabText(i));
    return faults;
}

// The Song face is the one in use, and Qt's standard buttons speak Chinese.
int check_language_and_font()
{
    int faults = 0;
    const QString family = QFontInfo(QApplication::font()).family();
    if (family != QStringLiteral("Noto Serif CJK SC")) {
        std::fprintf(stderr, "application font is %s\n", qPrintable(family));
        ++faults;
    }
    const QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok |
                               QDialogButtonBox::Cancel);
    const QStringList expected{"是", "否", "确定", "取消"};
    const QDialogButtonBox::StandardButton buttons[] = {QDialogButtonBox::Yes, QDialogButtonBox::No,
                                                        QDialogButtonBox::Ok,
                                                        QDialogButtonBox::Cancel};
    for (int i = 0; i < 4; ++i) {
        const QString text = box.button(buttons[i])->text();
        if (!text.startsWith(expected.at(i))) {
            std::fprintf(stderr, "standard button reads %s\n", qPrintable(text));
            ++faults;
        }
    }
    return faults;
}

// A dark theme as desktops set it: dark window and base, light text, their own link colours.
void use_dark_theme(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(110, 170, 255));
    dark.setColor(QPalette::LinkVisited, QColor(190, 140, 255));
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    dark.setColor(QPalette::ToolTipText, QColor(220, 220, 220));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    app.setPalette(dark);
}

bool save_picture(QWidget& widget, const QString& file)
{
    if (widget.grab().save(file))
        return true;
    std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The user's own settings stay out of it.
    std::unique_ptr<QTemporaryDir> home;
    if (std::getenv("PLICORA_HOME") == nullptr) {
        home = std::make_unique<QTemporaryDir>();
        qputenv("PLICORA_HOME", home->path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(arguments.at(1));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 2;
    }
    setUpLanguageAndFont(app);
    const bool dark = arguments.size() > 2 && arguments.at(2) == QStringLiteral("dark");
    if (dark)
        use_dark_theme(app);
    QString suffix = dark ? QStringLiteral("-dark") : QString();
    if (app.devicePixelRatio() > 1.5)
        suffix += QStringLiteral("-2x");
    const StartupScope startup(arguments);
    CMainSheet sheet;
    int faults = 0;
    QTimer::singleShot(0, &sheet, [&] {
        for (int i = 0; i < sheet.tabs()->count(); ++i) {
            sheet.tabs()->setCurrentIndex(i);
            QApplication::processEvents();
            const QString file = folder.filePath(sheet.tabs()->widget(i)->objectName() + suffix +
                                                 QStringLiteral(".png"));
            if (!save_picture(sheet, file))
                ++faults;
        }
        if (dark) {
            CAboutDlg about(&sheet);
            about.show();
            QApplication::processEvents();
            faults += save_picture(about, folder.filePath("aboutBox" + suffix + ".png")) ? 0 : 1;
            about.close();
            CDlgPageSel chooser({{0, "文件合并"}, {1, "文件拆分"}, {2, "文件结构"}}, 2u, &sheet);
            chooser.show();
            QApplication::processEvents();
            faults +=
                save_picture(chooser, folder.filePath("pageChooser" + suffix + ".png")) ? 0 : 1;
            chooser.close();
        }
        faults += check_glyphs(sheet);
        faults += check_language_and_font();
        sheet.close();
    });
    sheet.exec();
    return faults == 0 ? 0 : 1;
}
