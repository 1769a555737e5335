// The main sheet: pages hidden by the INI file, restore defaults, drops on the window.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "gui/app_icons.h"
#include "gui/drop_edit.h"
#include "gui/fontable_page.h"
#include "gui/main_sheet.h"
#include "gui/message_box.h"
#include "gui/startup.h"
#include "gui/support/gui_test_base.h"
#include "merge/error_log.h"
#include "platform/private_profile.h"
#include "settings/para_block.h"
#include "support/tiff_fixtures.h"

namespace {

// Writes Page_<id>=1 into the HidePage section of the harness's INI file. The callers do this
// before building a CMainSheet, because the sheet is expected to read hidden pages when it is
// built.
void hide_page(const GuiHarness& harness, int page_id)
{
    const std::wstring key = L"Page_" + std::to_wstring(page_id);
    QVERIFY(platform::write_private_profile_string(L"HidePage", key, std::wstring_view(L"1"),
                                                   harness.iniPath().toStdWString()));
}

} // namespace

class MainSheetTest : public GuiTestBase
{
    Q_OBJECT

  private slots:
    // Each row gives the page ids written as hidden and the tab titles expected, in order. The
    // last row shows that hiding every page is treated as hiding none.
    void hiddenPagesComeFromTheIni_data()
    {
        QTest::addColumn<QList<int>>("hidden");
        QTest::addColumn<QStringList>("tabs");
        const QStringList all{"文件合并", "文件拆分", "文件结构"};
        QTest::newRow("none hidden") << QList<int>{} << all;
        QTest::newRow("split hidden") << QList<int>{146} << QStringList{"文件合并", "文件结构"};
        QTest::newRow("merge and structure hidden")
            << QList<int>{129, 145} << QStringList{"文件拆分"};
        QTest::newRow("all hidden shows all") << QList<int>{129, 146, 145} << all;
    }
    void hiddenPagesComeFromTheIni()
    {
        QFETCH(QList<int>, hidden);
        QFETCH(QStringList, tabs);
        for (int id : hidden)
            hide_page(*m_harness, id);
        CMainSheet sheet;
        QCOMPARE(tab_titles(sheet), tabs);
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Plicora"));
        QVERIFY(!sheet.windowIcon().isNull());
        // Every tab shown must carry an icon, not just the first.
        for (int i = 0; i < sheet.tabs()->count(); ++i)
            QVERIFY(!sheet.tabs()->tabIcon(i).isNull());
    }

    void restoreWithoutHiddenPagesAsksOnce()
    {
        // Stores 3, so the read below can tell whether the stored value survived the reset.
        para_block().SetInt(3, PARA_SPLIT_DIGITS);
        // SetInt must already have written the INI file, or the later check that restore deletes
        // it would prove nothing.
        QVERIFY(QFile::exists(m_harness->iniPath()));
        CMainSheet sheet;
        sheet.show();
        // The harness answers the next message box with Yes instead of showing it, and it records
        // the box's text.
        m_harness->answerNext(QMessageBox::Yes);
        sheet.findChild<QPushButton*>("restoreButton")->click();
        QCOMPARE(m_harness->messageTexts(),
                 QStringList{"您确信您真的想将所有参数恢复成缺省值吗？"});
        QVERIFY(!QFile::exists(m_harness->iniPath()));
        QVERIFY(sheet.isVisible());
        // Preset to 6, the same pattern the pages use for a default. Reading 6 rather than 3 shows
        // that the stored 3 is gone.
        int32_t digits = 6;
        para_block().GetInt(digits, PARA_SPLIT_DIGITS, 0, 8);
        QCOMPARE(digits, 6);
    }

    void restoreWithHiddenPagesOffersToQuit_data()
    {
        // quit is the answer given to the second question, the one asked only when pages are
        // hidden.
        QTest::addColumn<QMessageBox::StandardButton>("quit");
        QTest::newRow("quit") << QMessageBox::Yes;
        QTest::newRow("stay") << QMessageBox::No;
    }
    void restoreWithHiddenPagesOffersToQuit()
    {
        QFETCH(QMessageBox::StandardButton, quit);
        // Hiding page 146 is what makes restore ask the second question.
        hide_page(*m_harness, 146);
        CMainSheet sheet;
        sheet.show();
        // Answers are used in the order queued: Yes to the confirmation, then quit to the second
        // question.
        m_harness->answerNext(QMessageBox::Yes);
        m_harness->answerNext(quit);
        sheet.findChild<QPushButton*>("restoreButton")->click();
        QCOMPARE(m_harness->messageTexts(),
                 (QStringList{"您确信您真的想将所有参数恢复成缺省值吗？",
                              "您所更改的设置将在下次启动本软件时生效。您现在想退出吗？"}));
        QVERIFY(!QFile::exists(m_harness->iniPath()));
        // Yes to the second question closes the window; No keeps it shown.
        QCOMPARE(sheet.isVisible(), quit != QMessageBox::Yes);
        // The next start shows every page.
        CMainSheet next;
        // All three tabs appear, because the deleted INI file no longer hides page 146.
        QCOMPARE(next.tabs()->count(), 3);
    }

    void restoreDeclinedKeepsEverything()
    {
        hide_page(*m_harness, 129);
        CMainSheet sheet;
        m_harness->answerNext(QMessageBox::No);
        // restoreDefaults is called directly on a sheet that was never shown. Declining must leave
        // one message and the INI file with its hidden page.
        sheet.restoreDefaults();
        QCOMPARE(m_harness->messages().size(), 1);
        QVERIFY(QFile::exists(m_harness->iniPath()));
    }

    void firstOfSeveralDroppedFilesReachesTheActivePage()
    {
        CMainSheet sheet;
        sheet.show();
        // Index 2 is the third tab. The two other pages are spied on, to show that the drop
        // reaches only the active one.
        sheet.tabs()->setCurrentIndex(2);
        CFontablePage* active = sheet.activePage();
        QSignalSpy received(active, &CFontablePage::dropPathReceived);
        QList<QSignalSpy*> others;
        // The spies are created with new and deleted in the checking loop at the end.
        for (int slot = 0; slot < 2; ++slot)
            others << new QSignalSpy(sheet.page(slot), &CFontablePage::dropPathReceived);

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/a.tif"), QUrl::fromLocalFile("/tmp/b.tif"),
                      QUrl::fromLocalFile("/tmp/c.tif")});
        const QPoint where(5, 5);
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The sheet itself, not a field in it, must accept the drag enter for a URL list.
        QApplication::sendEvent(&sheet, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&sheet, &drop);

        // Three files are dropped but only one signal arrives, for a.tif, with 0 as its second
        // argument.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("/tmp/a.tif"));
        QCOMPARE(received.at(0).at(1).toInt(), 0);
        for (QSignalSpy* spy : others) {
            QCOMPARE(spy->size(), 0);
            delete spy;
        }
    }

    void enterInAFieldStartsNothing()
    {
        CMainSheet sheet;
        sheet.show();
        // Waits until the window is exposed, so the key clicks reach a visible window with a
        // focused field.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.tabs()->setCurrentIndex(2);
        auto* field = sheet.findChild<QLineEdit*>("tiffPath");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
        QVERIFY(m_harness->messages().isEmpty());
        QVERIFY(sheet.isVisible());
    }

    // Esc leaves the window and what was typed; Return and Alt+letter press buttons.
    void keysOfTheWindow()
    {
        CMainSheet sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        sheet.tabs()->setCurrentIndex(2);
        auto* field = sheet.findChild<QLineEdit*>("tiffPath");
        field->setText("/typed/path.tif");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        // Escape goes first to the field and then to the window. Neither may close the sheet or
        // clear the typed path.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        QCOMPARE(field->text(), "/typed/path.tif");
        QVERIFY(m_harness->messages().isEmpty());

        // The empty field makes the start end in exactly one message. The Alt+S shortcut must then
        // repeat that message exactly.
        field->clear();
        auto* start = sheet.activePage()->findChild<QPushButton*>("startButton");
        start->setFocus();
        // Return on a focused push button presses it.
        QTest::keyClick(start, Qt::Key_Return);
        QCOMPARE(m_harness->messages().size(), 1);
        // Through the window system, as a shortcut arrives.
        QTest::keyClick(sheet.windowHandle(), Qt::Key_S, Qt::AltModifier);
        // A mnemonic presses its button a moment later, as a click shows.
        QTRY_COMPARE(m_harness->messages().size(), 2);
        // The shortcut and the Return key reach the same action, so both recorded texts match.
        QCOMPARE(m_harness->messageTexts().at(0), m_harness->messageTexts().at(1));
    }

    // At a large scale on a small screen the window still opens within the screen: a font
    // large enough that the window would want more width than the screen has, though its
    // contents fit.
    void windowFitsTheScreen()
    {
        const QFont saved = QApplication::font();
        // The loop below changes the application font. The guard restores it when the test leaves,
        // including on a failed check or a skip.
        const auto restore = qScopeGuard([&saved] { QApplication::setFont(saved); });
        const QRect screen = QApplication::primaryScreen()->availableGeometry();
        bool found = false;
        // Grows the point size one step at a time, up to four times the starting size. It stops at
        // the first size where the sheet wants more width than the screen offers while its minimum
        // still fits. For example, on a 1280-wide screen it stops at the first size whose wanted
        // width passes 1280.
        for (int size = saved.pointSize(); size <= saved.pointSize() * 4 && !found; ++size) {
            QFont large = saved;
            large.setPointSize(size);
            QApplication::setFont(large);
            CMainSheet probe;
            const int wanted =
                std::max(probe.sizeHint().width(), probe.fontMetrics().averageCharWidth() * 52);
            found = wanted > screen.width() && probe.minimumSizeHint().width() <= screen.width();
        }
        // Without such a size this screen cannot show the case, so the test is skipped rather than
        // passed.
        if (!found)
            QSKIP("no font size makes the window want more than this screen");
        // Built after the loop while the last font tried is still set, so this sheet wants more
        // width than the screen.
        CMainSheet sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY2(sheet.width() <= screen.width(), qPrintable(QString::number(sheet.width())));
        QVERIFY(sheet.height() <= screen.height());
    }

    // A short message still leaves the title "Plicora" room in the frame.
    void shortMessageBoxesAreWideEnoughForTheTitle()
    {
        // The text is a single short phrase, so its own width cannot make the box as wide as
        // minimum_text_width.
        const auto box =
            MessageBox::build(nullptr, {QMessageBox::Information, "好。", QMessageBox::Ok});
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), "Plicora");
        QVERIFY(box->width() >= MessageBox::minimum_text_width);
    }

    // The window's place and each field's recent paths come back in a new window reading the
    // same settings file; "恢复" forgets them.
    void placeAndRecentPathsSurviveARestart()
    {
        // The file name holds non-ASCII characters and a question mark, so the path must come back
        // from the settings file unchanged.
        const QString tiff = m_harness->folder() + "/问号?.tif";
        // A one-page uncompressed gray TIFF, which is enough for the third tab's start to write
        // its result.
        QVERIFY(fixtures::write_tiff(tiff.toStdString(), {fixtures::gray_page(COMPRESSION_NONE)}));
        const QString result = m_harness->folder() + "/结构.txt";
        QRect place;
        {
            // The first sheet lives only inside this block, so it is destroyed before the second
            // sheet is built. Whatever the second sheet reads back must have been stored by then.
            CMainSheet sheet;
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            // Size and position are moved away from where the sheet opened, so getting them back
            // shows they were stored.
            sheet.resize(sheet.width() + 30, sheet.height() + 20);
            sheet.move(sheet.screen()->availableGeometry().topLeft() + QPoint(25, 35));
            place = QRect(sheet.pos(), sheet.size());
            sheet.tabs()->setCurrentIndex(2);
            sheet.findChild<QLineEdit*>("tiffPath")->setText(tiff);
            sheet.findChild<QLineEdit*>("resultPath")->setText(result);
            sheet.activePage()->findChild<QPushButton*>("startButton")->click();
            // The run must succeed, as the existing result file shows, before the recent lists are
            // checked.
            QVERIFY(QFile::exists(result));
        }
        m_harness->clearMessages();
        CMainSheet again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(QRect(again.pos(), again.size()), place);
        again.tabs()->setCurrentIndex(2);
        auto* field = again.findChild<CDropEdit*>("tiffPath");
        QCOMPARE(field->recentPaths(), QStringList{tiff});
        QCOMPARE(again.findChild<CDropEdit*>("resultPath")->recentPaths(), QStringList{result});
        field->setFocus();
        // Alt+Down opens the field's list of recent paths. The popup appears a little later, hence
        // QTRY_VERIFY.
        QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(field->recentCompleter()->popup()->isVisible());
        QCOMPARE(field->recentCompleter()->completionCount(), 1);
        field->recentCompleter()->popup()->hide();

        m_harness->answerNext(QMessageBox::Yes);
        again.findChild<QPushButton*>("restoreButton")->click();
        // Restore also empties the recent paths of fields in the window that is already open.
        QVERIFY(field->recentPaths().isEmpty());
    }

    void startUpPreparesSettingsAndLog()
    {
        // The INI file is removed and the block reset, so start-up must create the file from
        // nothing.
        QFile::remove(m_harness->iniPath());
        para_block().ResetAll();
        {
            // StartupScope does the start-up with these arguments for the life of the block. The
            // checks inside see its effects, and those after it see it undone.
            const StartupScope startup(QStringList{"plicora", "--Restart"});
            QFile ini(m_harness->iniPath());
            QVERIFY(ini.open(QIODevice::ReadOnly));
            // The new INI file must hold exactly these 28 bytes and nothing more.
            QCOMPARE(ini.readAll(),
                     QByteArray("\xFF\xFE[\0P\0a\0r\0a\0B\0l\0o\0c\0k\0]\0\r\0\n\0", 28));
            // The error log is expected in the same folder as the INI file.
            QCOMPARE(QFileInfo(QString::fromStdWString(error_log_path())).absolutePath(),
                     QFileInfo(m_harness->iniPath()).absolutePath());
            QVERIFY(!app_icons::browse().isNull());
        }
        QVERIFY(app_icons::browse().isNull());
        // Leaving the scope dropped the icons, so they are loaded again for the tests that follow.
        app_icons::Load();
    }

    void busyPageMakesTheWindowInert()
    {
        CMainSheet sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.tabs()->setCurrentIndex(2);
        CFontablePage* page = sheet.activePage();
        auto* browse = page->findChild<QToolButton*>("browseResult");
        // Disabled by the page before the busy spell, so the check at the end shows that busy mode
        // restores each control's own state rather than enabling everything.
        browse->setEnabled(false); // disabled by the page itself
        auto* restore = sheet.findChild<QPushButton*>("restoreButton");

        page->setBusy(true);
        QVERIFY(!restore->isEnabled());
        QVERIFY(!sheet.tabs()->tabBar()->isEnabled());
        QVERIFY(!page->findChild<QLineEdit*>("tiffPath")->isEnabled());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        // close() returns false, meaning the window refuses to close while busy.
        QVERIFY(!sheet.close());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        // Neither Escape nor F1 may act while busy, so no message appears and the window stays
        // open.
        QTest::keyClick(&sheet, Qt::Key_F1);
        QVERIFY(sheet.isVisible());
        QVERIFY(m_harness->messages().isEmpty());

        page->setBusy(false);
        QVERIFY(restore->isEnabled());
        QVERIFY(sheet.tabs()->tabBar()->isEnabled());
        QVERIFY(page->findChild<QLineEdit*>("tiffPath")->isEnabled());
        QVERIFY(!browse->isEnabled());
        // The cursor override pushed by setBusy(true) must be gone again.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

PLICORA_GUI_TEST_MAIN(MainSheetTest)
#include "main_sheet_test.moc"
