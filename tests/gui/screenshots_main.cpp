// Starts the window as the program does, saves a PNG of each tab into the folder given as
// the first argument, checks that the font draws every character the window shows and that
// Qt's own buttons are Chinese, and closes the window again. Exit 0 when all went well.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gui/main_sheet.h"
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
    SetUpLanguageAndFont(app);
    const StartupScope startup(arguments);
    CMainSheet sheet;
    int faults = 0;
    QTimer::singleShot(0, &sheet, [&] {
        for (int i = 0; i < sheet.tabs()->count(); ++i) {
            sheet.tabs()->setCurrentIndex(i);
            QApplication::processEvents();
            const QString file =
                folder.filePath(sheet.tabs()->widget(i)->objectName() + QStringLiteral(".png"));
            if (!sheet.grab().save(file)) {
                std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
                ++faults;
            }
        }
        faults += check_glyphs(sheet);
        faults += check_language_and_font();
        sheet.close();
    });
    sheet.exec();
    return faults == 0 ? 0 : 1;
}
