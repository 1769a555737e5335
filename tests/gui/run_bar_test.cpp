// A run as the user sees it on the merge and split pages: the bar counts n/N, the stop button
// ends the run after the item in hand, and the desktop hears of a long run's end only when
// the window is not the active one.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui/app_icons.h"
#include "gui/desktop_notice.h"
#include "gui/dlg_merge_file.h"
#include "gui/dlg_split.h"
#include "gui/drop_edit.h"
#include "gui/run_bar.h"
#include "gui/support/gui_test_base.h"
#include "merge/error_log.h"
#include "support/tiff_fixtures.h"

namespace {

// Goes through toStdString, so the path reaches the fixture writer as UTF-8 bytes.
std::filesystem::path to_path(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

// Each page gets seed i + 1, so four pages carry seeds 1 to 4 and differ in content; a count of
// zero yields an empty list.
std::vector<fixtures::PageSpec> gray_pages(int count)
{
    std::vector<fixtures::PageSpec> pages;
    for (int i = 0; i < count; ++i) {
        fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
        page.pattern_seed = uint32_t(i + 1);
        pages.push_back(page);
    }
    return pages;
}

// Bare names of plain and hidden files, sorted by name; a folder that does not exist gives an
// empty list.
QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class RunBarTest : public GuiTestBase
{
    Q_OBJECT

  protected:
    void initWidgets() override { error_log_init_path(); }
    // Dropping the page here means each data row builds a fresh one in makePage.
    void cleanupWidgets() override { m_page.reset(); }

    // A merge of four one-page files, or a split of a four-page file, set up on a shown page.
    void makePage(const QString& kind)
    {
        // Sources go to home/src and the merge writes home/book.tif, the same file the counting
        // test pre-fills through writeFile.
        const QString home = m_harness->folder();
        if (kind == "merge") {
            QDir(home).mkdir("src");
            for (int i = 1; i <= 4; ++i)
                QVERIFY(fixtures::write_tiff(to_path(home + QStringLiteral("/src/%1.tif").arg(i)),
                                             gray_pages(1)));
            auto page = std::make_unique<CDlgMergeFile>();
            QVERIFY(showAndWait(*page));
            page->findChild<CDropEdit*>("sourceFolder")->setText(home + "/src");
            page->findChild<CDropEdit*>("outputPath")->setText(home + "/book.tif");
            m_page = std::move(page);
        } else {
            QVERIFY(fixtures::write_tiff(to_path(home + "/in.tif"), gray_pages(4)));
            auto page = std::make_unique<CDlgSplit>();
            QVERIFY(showAndWait(*page));
            page->findChild<CDropEdit*>("sourcePath")->setText(home + "/in.tif");
            page->findChild<CDropEdit*>("outputFolder")->setText(home + "/out");
            m_page = std::move(page);
        }
    }

    // Both tests rely on the click returning only after the run has ended, because they clear the
    // hook and check the run's results on the next lines.
    void start() { m_page->findChild<QPushButton*>("startButton")->click(); }

    std::unique_ptr<CFontablePage> m_page;

  private slots:
    void theBarCountsAndTheStopButtonStops_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stop");
        QTest::newRow("merge, stopped") << "merge" << true;
        QTest::newRow("merge, to the end") << "merge" << false;
        QTest::newRow("split, stopped") << "split" << true;
        QTest::newRow("split, to the end") << "split" << false;
    }
    void theBarCountsAndTheStopButtonStops()
    {
        QFETCH(QString, kind);
        QFETCH(bool, stop);
        makePage(kind);
        const QString home = m_harness->folder();
        const QByteArray previous = "an earlier book, to be kept";
        m_harness->writeFile("book.tif", previous);
        auto* bar = m_page->findChild<QProgressBar*>("runProgress");
        auto* stop_button = m_page->findChild<QPushButton*>("stopButton");
        QVERIFY(bar && stop_button);
        QVERIFY(!bar->isVisible() && !stop_button->isVisible());

        QStringList counted;
        bool usable = true;
        // The hook runs on the worker before each item, with the position counted from 0. The
        // blocking queued call parks the worker until the GUI thread has read the bar, so each
        // text is the one shown for that item; position 0 reads "1/4".
        m_page->setWorkerHook([&](int position) {
            QMetaObject::invokeMethod(
                m_page.get(),
                [&] {
                    counted << bar->text();
                    // Once any check fails, usable stays false for the rest of the run.
                    usable = usable && bar->isVisible() && stop_button->isVisible() &&
                             stop_button->isEnabled() &&
                             !m_page->findChild<QPushButton*>("startButton")->isEnabled();
                    // A stop clicked at position 1 lets the second item finish, so the expected
                    // list ends at "2/4" and item three never starts.
                    if (stop && position == 1)
                        QTest::mouseClick(stop_button, Qt::LeftButton);
                },
                Qt::BlockingQueuedConnection);
        });
        start();
        // The hook captures this frame's locals by reference, so it must be cleared before they go
        // out of scope.
        m_page->setWorkerHook({});

        QVERIFY(usable);
        QCOMPARE(counted,
                 stop ? QStringList({"1/4", "2/4"}) : QStringList({"1/4", "2/4", "3/4", "4/4"}));
        QVERIFY(!bar->isVisible() && !stop_button->isVisible());
        QVERIFY(m_page->isVisible());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        if (kind == "merge") {
            // A stopped merge leaves the earlier book as it was and says nothing.
            QFile book(home + "/book.tif");
            QVERIFY(book.open(QIODevice::ReadOnly));
            // When stopped, the file still equals previous (true == true); when run to the end, it
            // was overwritten (false == false).
            QCOMPARE(book.readAll() == previous, stop);
            QCOMPARE(m_harness->messageTexts(), stop ? QStringList() : QStringList{"合并完成。"});
        } else {
            // The page in hand is finished, the next one never begun.
            QCOMPARE(files_in(home + "/out").size(), stop ? 2 : 4);
            QCOMPARE(m_harness->messageTexts().size(), stop ? 0 : 1);
        }
        QVERIFY(m_harness->notices().isEmpty());
    }

    // A notice is expected only when the run is long and another window is active at its end; a
    // trailing '*' means the body after the prefix may vary.
    void desktopToldOnlyOfALongRunEndingElsewhere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("long_run");
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<QString>("notice");
        QTest::newRow("merge, long, elsewhere")
            << "merge" << true << true << "文件合并: 合并完成。";
        QTest::newRow("merge, long, here") << "merge" << true << false << "";
        QTest::newRow("merge, short, elsewhere") << "merge" << false << true << "";
        QTest::newRow("split, long, elsewhere") << "split" << true << true << "文件拆分: *";
        QTest::newRow("split, short, here") << "split" << false << false << "";
    }
    void desktopToldOnlyOfALongRunEndingElsewhere()
    {
        QFETCH(QString, kind);
        QFETCH(bool, long_run);
        QFETCH(bool, elsewhere);
        QFETCH(QString, notice);
        makePage(kind);
        // A threshold no test run reaches, or none at all.
        desktop_notice::setLongRunThreshold(long_run ? 0 : 24 * 3600 * 1000);
        QWidget other;
        m_page->activateWindow();
        // Every row starts with the page active, so only the hook can move focus away.
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        if (elsewhere) {
            // The user went to another window while the run was going.
            m_page->setWorkerHook([&](int position) {
                // Only the first item switches windows, so focus moves once, well before the run
                // ends.
                if (position != 0)
                    return;
                QMetaObject::invokeMethod(
                    &other,
                    [&] {
                        other.show();
                        other.activateWindow();
                        // A failed QVERIFY here only returns from this lambda, and the worker goes
                        // on.
                        QVERIFY(QTest::qWaitForWindowActive(&other));
                    },
                    Qt::BlockingQueuedConnection);
            });
        }
        start();
        m_page->setWorkerHook({});
        // Confirms that the switch took effect, or that the page kept focus in the rows without
        // one.
        QCOMPARE(m_page->isActiveWindow(), !elsewhere);
        if (notice.isEmpty()) {
            QCOMPARE(m_harness->notices(), QStringList());
        } else {
            QCOMPARE(m_harness->notices().size(), 1);
            const QString told = m_harness->notices().front();
            // "文件拆分: *" becomes the prefix "文件拆分: ", and the notice must be longer than the
            // pattern, so at least two characters of body follow the prefix.
            if (notice.endsWith('*'))
                QVERIFY2(told.startsWith(notice.chopped(1)) && told.size() > notice.size(),
                         qPrintable(told));
            else
                QCOMPARE(told, notice);
        }
    }

    // The program's own notifier where no session bus answers: nothing happens, nothing waits.
    void withoutASessionBusNothingIsSent()
    {
        // The session bus address names a socket path in the test folder where nothing listens.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(m_harness->folder()) + "/no-bus");
        // An empty notifier removes the harness recorder, so notify takes the program's own path;
        // the test checks that the recorded list stays empty and that the call returns.
        desktop_notice::setNotifier({});
        desktop_notice::notify(QStringLiteral("文件合并"), QStringLiteral("合并完成。"));
        QVERIFY(m_harness->notices().isEmpty());
    }

    void timeLeftWords_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("words");
        QTest::newRow("nothing done yet") << qint64(60000) << 0 << 10 << "";
        QTest::newRow("too early to tell") << qint64(1500) << 3 << 10 << "";
        QTest::newRow("all done") << qint64(60000) << 10 << 10 << "";
        // Expected words fit elapsed / done × (count − done): 3000 ms for 1 of 10 leaves 9 × 3 s =
        // 27 s.
        QTest::newRow("seconds") << qint64(3000) << 1 << 10 << "剩余约 27 秒";
        // 2000 / 99 × 1 is about 20 ms, which is still shown as 1 秒.
        QTest::newRow("under a second") << qint64(2000) << 99 << 100 << "剩余约 1 秒";
        // 10000 ms for 1 of 9 leaves 8 × 10 s = 80 s, shown as 1 分 20 秒.
        QTest::newRow("minutes") << qint64(10000) << 1 << 9 << "剩余约 1 分 20 秒";
        // 2 of 1000 done in 20000 ms leaves 998 × 10 s = 9980 s, which is 2 h 46 min 20 s, shown
        // without the seconds.
        QTest::newRow("hours") << qint64(20000) << 2 << 1000 << "剩余约 2 小时 46 分";
    }
    void timeLeftWords()
    {
        QFETCH(qint64, elapsed);
        QFETCH(int, done);
        QFETCH(int, count);
        QFETCH(QString, words);
        QCOMPARE(timeLeftText(elapsed, done, count), words);
    }
};

PLICORA_GUI_TEST_MAIN(RunBarTest)
#include "run_bar_test.moc"
