// The about box and its links, the help page, and the restart marker on the command line.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <memory>

#include "gui/about_dlg.h"
#include "gui/app_icons.h"
#include "gui/help.h"
#include "gui/hyper_link.h"
#include "gui/main_sheet.h"
#include "gui/restart.h"
#include "gui/shell_open.h"
#include "gui/support/gui_test_base.h"
#include "platform/version.h"

namespace {

// The exact message the help tests expect when the program has no help page, neither beside it nor
// in the installed share folder.
const QString help_missing = QStringLiteral("抱歉，帮助文件已丢失，请重新下载完整软件包。");

// Drives a link's hover state by sending it an enter or leave event directly, so no real mouse
// movement or window focus is needed; the tests then read isHovering() and textColour().
void hover(CHyperLink& link, bool inside)
{
    if (inside) {
        // The point (1,1) lies inside any non-empty link; the three arguments are the local, scene
        // and global positions.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&link, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&link, &leave);
    }
}

} // namespace

class AboutHelpTest : public GuiTestBase
{
    Q_OBJECT

  private slots:
    // The version must be digits, a dot and digits: "3.12" matches, "3.12.1" or "3.12b" do not.
    void aboutBoxShowsTheVersionLineOnce()
    {
        CAboutDlg box;
        QCOMPARE(box.windowTitle(), QStringLiteral("关于Plicora"));
        const QString version = QString::fromLatin1(platform::program_version());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(version).hasMatch());
        QCOMPARE(box.versionLabel()->text(),
                 QStringLiteral("Plicora Version ") + version + QStringLiteral(" Unicode版"));
        QVERIFY(box.versionLabel()->alignment() & Qt::AlignHCenter);
        box.show();
        // Counting the suffix after show() fails if show-time code appends it again to the text
        // the constructor already set.
        QCOMPARE(box.versionLabel()->text().count(QStringLiteral("Unicode版")), 1);
        // The icon label is found by object name, so renaming it in the dialog breaks this lookup
        // with a null dereference rather than a clean failure.
        QVERIFY(!box.findChild<QLabel*>("iconLabel")->pixmap().isNull());
    }

    // The mail link shows the bare address while its URL adds the mailto: scheme; the home and
    // libtiff links carry the constants from the about namespace.
    void aboutBoxLinks()
    {
        CAboutDlg box;
        const QString mail = QString::fromUtf8(about::mail);
        QCOMPARE(box.mailLink()->text(), mail);
        QCOMPARE(box.mailLink()->url(), QStringLiteral("mailto:") + mail);
        QCOMPARE(box.homeLink()->url(), QString::fromUtf8(about::home_page));
        QCOMPARE(box.libtiffLink()->text(), QStringLiteral("libtiff"));
        QCOMPARE(box.libtiffLink()->url(), QString::fromUtf8(about::libtiff_home_page));
        // The libtiff line reads as one sentence.
        QCOMPARE(box.findChild<QLabel*>("thanksBefore")->text() + box.libtiffLink()->text() +
                     box.findChild<QLabel*>("thanksAfter")->text(),
                 QStringLiteral("TIFF文件处理基于libtiff，在此表示诚挚的谢意！"));
        // The click goes through the link's own mouse handling, so openedUrls holding exactly one
        // mailto URL shows one click opened it once and opened nothing else.
        QTest::mouseClick(box.mailLink(), Qt::LeftButton);
        QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl(QStringLiteral("mailto:") + mail)});
        // The box is shown before OK is clicked so the button acts on a visible dialog as a user's
        // would; accepting sets result() to Accepted.
        box.show();
        QTest::mouseClick(box.findChild<QPushButton*>("okButton"), Qt::LeftButton);
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    // The about button opens the box modally, so click() does not return until the box closes.
    void theSheetsAboutButtonOpensTheBox()
    {
        CMainSheet sheet;
        sheet.show();
        QString title;
        // The zero-delay timer fires inside the modal loop started by click(): it records the
        // active modal window's title and closes it so click() can return; with no modal window
        // the title stays empty and the comparison fails.
        QTimer::singleShot(0, [&title] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                title = modal->windowTitle();
                modal->close();
            }
        });
        sheet.findChild<QPushButton*>("aboutButton")->click();
        QCOMPARE(title, QStringLiteral("关于Plicora"));
    }

    // A link built from a text alone uses that text as its URL, and one built with an empty text
    // shows its URL.
    void linkTextAndUrlStandInForEachOther()
    {
        CHyperLink without_url(QStringLiteral("https://a.test/"));
        QCOMPARE(without_url.url(), QStringLiteral("https://a.test/"));
        CHyperLink without_text(QString(), QStringLiteral("https://b.test/"));
        QCOMPARE(without_text.text(), QStringLiteral("https://b.test/"));
        QCOMPARE(without_text.toolTip(), QStringLiteral("https://b.test/"));
        // The URL also becomes the tooltip, the font is underlined and the cursor is a pointing
        // hand.
        QVERIFY(without_text.font().underline());
        QCOMPARE(without_text.cursor().shape(), Qt::PointingHandCursor);
        // setUrl refreshes the tooltip but not the shown text, so the text is filled from the URL
        // only at construction.
        without_text.setUrl(QStringLiteral("https://c.test/longer/"));
        QCOMPARE(without_text.toolTip(), QStringLiteral("https://c.test/longer/"));
        QCOMPARE(without_text.text(), QStringLiteral("https://b.test/"));
    }

    // Colour rules: unvisited is (0,0,238), hovering uses the palette's Highlight whatever the
    // visited state, and visited out of hover is (85,26,139).
    void linkColoursFollowHoverAndVisit()
    {
        CHyperLink link(QStringLiteral("站点"), QStringLiteral("https://a.test/"));
        link.show();
        const QColor highlight = link.palette().color(QPalette::Highlight);
        QCOMPARE(link.textColour(), QColor(0, 0, 238));
        hover(link, true);
        QVERIFY(link.isHovering());
        QCOMPARE(link.textColour(), highlight);
        // Clicking while hovering marks the link visited, yet the colour stays the highlight
        // because hover wins over visited.
        QTest::mouseClick(&link, Qt::LeftButton);
        QVERIFY(link.isVisited());
        QCOMPARE(link.textColour(), highlight);
        hover(link, false);
        QCOMPARE(link.textColour(), QColor(85, 26, 139));
        // One successful open reaches the opener once and shows no message box.
        QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://a.test/"))});
        QVERIFY(m_harness->messages().isEmpty());

        // A later failure clears the visited state again.
        setUrlOpener([](const QUrl&) { return false; });
        // The opener now reports failure, so this click resets the visited state and the colour
        // falls back to the unvisited blue although the link had been visited.
        QTest::mouseClick(&link, Qt::LeftButton);
        QVERIFY(!link.isVisited());
        QCOMPARE(link.textColour(), QColor(0, 0, 238));
    }

    // On a dark window the classic blue would not read: the theme's own link colour does.
    void linksTakeADarkThemesColour()
    {
        // The application palette is saved and put back before the comparison, so a failing
        // QCOMPARE, which returns at once, cannot leave the dark palette for later tests.
        const QPalette saved = QApplication::palette();
        QPalette dark = saved;
        // Window (45,45,48) is dark, so the link must take the palette's Link colour (110,170,255)
        // instead of the classic blue.
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::Link, QColor(110, 170, 255));
        QApplication::setPalette(dark);
        // The colour is read while the dark palette is the application palette.
        const CHyperLink link(QStringLiteral("x"), QStringLiteral("https://a.test/"));
        const QColor colour = link.textColour();
        QApplication::setPalette(saved);
        QCOMPARE(colour, QColor(110, 170, 255));
    }

    // What the user reads after clicking a link that cannot be opened, for each way it fails.
    void failedLinkSaysWhy_data()
    {
        // Columns: the URL clicked, whether the opener is expected to be asked at all, and the
        // reason expected after the fixed prefix.
        QTest::addColumn<QString>("url"); // "unreadable": a file of the test that may not be read
        QTest::addColumn<bool>("opener_answers");
        QTest::addColumn<QString>("reason");
        // File rows point into the temp folder under names the test never creates.
        const QString folder = QDir::tempPath();
        // Only the web URL reaches the opener, which fails; local files that are missing or
        // unreadable are reported without asking it.
        QTest::newRow("nothing to open it with")
            << "https://a.test/" << true << "系统中没有可以打开它的程序。";
        QTest::newRow("missing file")
            << QUrl::fromLocalFile(folder + "/plicora-no-such-file.htm").toString() << false
            << "找不到指定的文件。";
        QTest::newRow("missing folder")
            << QUrl::fromLocalFile(folder + "/plicora-no-such-folder/a.htm").toString() << false
            << "找不到指定的路径。";
        // "unreadable" is a marker the test body replaces with a real file stripped of all
        // permissions.
        QTest::newRow("file that may not be read")
            << "unreadable" << false << "系统拒绝访问指定的文件。";
    }
    void failedLinkSaysWhy()
    {
        QFETCH(QString, url);
        QFETCH(bool, opener_answers);
        QFETCH(QString, reason);
        // The locked file is made at run time in the harness folder and every permission is
        // removed.
        if (url == QStringLiteral("unreadable")) {
            const QString path = m_harness->writeFile(QStringLiteral("locked.htm"), "<html/>");
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
            // A root user reads a file whatever its permissions, so the access failure cannot
            // appear and the row is skipped.
            if (QFileInfo(path).isReadable())
                QSKIP("this user reads every file (root)");
            url = QUrl::fromLocalFile(path).toString();
        }
        // asked counts opener calls; the opener always fails.
        int asked = 0;
        setUrlOpener([&asked](const QUrl&) {
            ++asked;
            return false;
        });
        CHyperLink link(QStringLiteral("x"), url);
        link.show();
        QTest::mouseClick(&link, Qt::LeftButton);
        // Rows with opener_answers false expect the local file's problem to be found before the
        // opener is called, so asked stays 0.
        QCOMPARE(asked, opener_answers ? 1 : 0);
        QVERIFY(!link.isVisited());
        // Exactly one warning: the fixed prefix, a blank line, then the row's reason.
        QCOMPARE(m_harness->messageTexts(),
                 QStringList{QStringLiteral("无法打开链接：\n\n") + reason});
        QCOMPARE(m_harness->messages().first().icon, QMessageBox::Warning);
    }

    void helpPage_data()
    {
        // Both paths are relative to the harness folder; an empty page means no help file is
        // written.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("page"); // empty: none there
        // A page beside the program takes the program's name with .htm added.
        QTest::newRow("beside the program") << "portable/plicora"
                                            << "portable/plicora.htm";
        // For a program in usr/bin the page is expected in usr/share/<name>/.
        QTest::newRow("installed") << "usr/bin/plicora"
                                   << "usr/share/plicora/plicora.htm";
        QTest::newRow("missing") << "bare/plicora"
                                 << "";
    }
    void helpPage()
    {
        QFETCH(QString, program);
        QFETCH(QString, page);
        const QDir folder(m_harness->folder());
        // Folders are made first, then the program and page files are written at their relative
        // paths.
        QVERIFY(folder.mkpath(QFileInfo(program).path()));
        m_harness->writeFile(program, "#!/bin/sh\n");
        if (!page.isEmpty()) {
            QVERIFY(folder.mkpath(QFileInfo(page).path()));
            m_harness->writeFile(page, "<html></html>");
        }
        QWidget parent;
        // openHelpFor takes the full program path as a wide string and finds the page from it.
        openHelpFor(&parent, folder.filePath(program).toStdWString());
        // With no page only the missing-help message appears and nothing is opened; with a page
        // there is no message and exactly one file URL is opened.
        if (page.isEmpty()) {
            QCOMPARE(m_harness->messageTexts(), QStringList{help_missing});
            QVERIFY(m_harness->openedUrls().isEmpty());
        } else {
            QVERIFY(m_harness->messages().isEmpty());
            QCOMPARE(m_harness->openedUrls(),
                     QList<QUrl>{QUrl::fromLocalFile(folder.filePath(page))});
        }
    }

    // Nothing on the system opens the file: the user is told, in the window's language.
    void failedOpenSaysSo()
    {
        // Every open in this test fails, so each of the three calls below must produce its own
        // warning.
        setUrlOpener([](const QUrl&) { return false; });
        const QDir folder(m_harness->folder());
        QVERIFY(folder.mkpath("portable"));
        m_harness->writeFile("portable/plicora", "#!/bin/sh\n");
        const QString page = m_harness->writeFile("portable/plicora.htm", "<html></html>");
        const QString file = m_harness->writeFile("scan.tif", "II*\0");
        QWidget parent;
        openHelpFor(&parent, folder.filePath("portable/plicora").toStdWString());
        openChosenFile(&parent, file);
        openChosenFolder(&parent, m_harness->folder());
        // The three messages come in call order: help page, chosen file, chosen folder, each
        // worded by openFailedWords for its path.
        QCOMPARE(m_harness->messageTexts(),
                 (QStringList{openFailedWords(page), openFailedWords(file),
                              openFailedWords(m_harness->folder())}));
        for (const MessageBox::Request& message : m_harness->messages())
            QCOMPARE(message.icon, QMessageBox::Warning);
        QVERIFY(openFailedWords(file).startsWith("无法打开“"));
    }

    void restartMarker_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("restart");
        QTest::newRow("none") << QStringList{"plicora"} << false;
        QTest::newRow("marker") << QStringList{"plicora", "--Restart"} << true;
        QTest::newRow("inside an argument") << QStringList{"plicora", "a--Restartb"} << true;
        QTest::newRow("after a file") << QStringList{"plicora", "x.tif", "--Restart"} << true;
        QTest::newRow("other case") << QStringList{"plicora", "--restart"} << false;
        QTest::newRow("in the program's path") << QStringList{"/opt/--Restart/plicora"} << false;
    }
    void restartMarker()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, restart);
        // The marker counts anywhere inside any argument after the program name ("a--Restartb"
        // counts), is case-sensitive, and is ignored inside the program path itself.
        QCOMPARE(commandLineAsksRestart(arguments), restart);
    }
};

PLICORA_GUI_TEST_MAIN(AboutHelpTest)
#include "about_help_test.moc"
