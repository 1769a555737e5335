// The merge page driven as a user drives it: the start checks in their order, a mixed folder
// merged through the window with the log question, numbered outputs, the settings, drops, and
// a window that stays alive during a run and stops it on a close request.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "gui/app_icons.h"
#include "gui/dlg_merge_file.h"
#include "gui/drop_edit.h"
#include "gui/error_log_view.h"
#include "gui/file_pickers.h"
#include "gui/main_sheet.h"
#include "gui/path_static.h"
#include "gui/support/gui_test_base.h"
#include "merge/error_log.h"
#include "platform/private_profile.h"
#include "settings/para_block.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Converts through toStdString, which Qt encodes as UTF-8, because the fixtures take filesystem
// paths.
fs::path to_path(const QString& path)
{
    return fs::path(path.toStdString());
}

// A one-page gray TIFF whose pixels depend on `seed`.
void write_tiff(const QString& path, uint32_t seed)
{
    // A gray LZW page; the seed changes its pixels, so raw_chunks comparisons can tell one
    // source's page from another's.
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_LZW);
    page.pattern_seed = seed;
    // QVERIFY inside a void helper returns only from the helper, recording the failure; the
    // calling test runs on.
    QVERIFY(fixtures::write_tiff(to_path(path), {page}));
}

QStringList files_in(const QString& folder)
{
    // Hidden files are listed so temporaries starting with a dot are counted, and names are sorted
    // so lists compare in a fixed order.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A log left by an earlier merge, or another file at the log's path.
QString write_previous_log(const QByteArray& bytes = "\xFF\xFE")
{
    // The default two bytes are the content the start checks accept as an earlier log; the "not a
    // log" row passes other text instead.
    const QString log = QString::fromStdWString(error_log_path());
    QFile file(log);
    // qFatal stops the whole run, since a test without its planted log would prove nothing.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(log));
    return log;
}

// Reads one key of the settings section from the harness's ini file; the empty default lets an
// absent key read as an empty string, which tests take as "not written".
QString ini_value(const GuiHarness& harness, const wchar_t* key)
{
    return QString::fromStdWString(platform::get_private_profile_string(
        para_block_section, key, L"", harness.iniPath().toStdWString()));
}

} // namespace

// Each test gets a new merge page from initWidgets; the folder, output, limit and N fields are
// cached, and an empty src folder is made.
class DlgMergeFileTest : public GuiTestBase
{
    Q_OBJECT

  protected:
    void initWidgets() override
    {
        // The error-log path is set before the page is built; the tests later read and plant the
        // log at error_log_path().
        error_log_init_path();
        m_page = std::make_unique<CDlgMergeFile>();
        QVERIFY(showAndWait(*m_page));
        m_folder = m_page->findChild<CDropEdit*>("sourceFolder");
        m_output = m_page->findChild<CDropEdit*>("outputPath");
        m_limit = m_page->findChild<QCheckBox*>("limitCheck");
        m_n = m_page->findChild<QLineEdit*>("filesPerOutput");
        QVERIFY(m_folder && m_output && m_limit && m_n);
        // Rows and tests name this folder as "@/src" or folder + "/src".
        QDir(m_harness->folder()).mkdir("src");
    }
    void cleanupWidgets() override { m_page.reset(); }

  private slots:
    void controlsAfterSetUp()
    {
        const auto* sort = m_page->findChild<QComboBox*>("sortOrder");
        // Six sort orders, with index 1 the default; indices 4 and 5 are the two-sided orders used
        // by twoSidedOrders.
        QCOMPARE(sort->count(), 6);
        QCOMPARE(sort->itemText(0), "不排序");
        QCOMPARE(sort->itemText(3), "按超星顺序");
        QCOMPARE(sort->itemText(4), "双面（正反交替）");
        QCOMPARE(sort->itemText(5), "双面（反面倒序）");
        QCOMPARE(sort->currentIndex(), 1);
        QVERIFY(!m_limit->isChecked());
        QCOMPARE(m_n->text(), "100");
        for (const char* name : {"addJpg", "addBmp", "addPng", "addGif"})
            QVERIFY(!m_page->findChild<QCheckBox*>(name)->isChecked());
        // The label carries the accelerator S.
        QCOMPARE(m_page->findChild<QPushButton*>("startButton")->text(), "4、开始合并(&S)");
    }

    void numberFieldTakesDigitsOnly()
    {
        m_n->clear();
        // Typing "-1a2 5" drops the minus, the letter and the space, leaving "125".
        QTest::keyClicks(m_n, "-1a2 5");
        QCOMPARE(m_n->text(), "125");
    }

    void startChecksInTheirOrder_data()
    {
        // Check order as the rows show it: N must be an integer even with the limit off, N must
        // lie in 2..10000 only with the limit on, then the folder is given, exists and is a
        // folder, the output is given, the folder holds files of the ticked kinds, the output is
        // not a source and can be created, and the file at the log path is a log.
        QTest::addColumn<bool>("limit");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("folder"); // "@" stands for the harness folder
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("log"); // what the log file holds before the start
        QTest::addColumn<QString>("message");
        // Both limit rows share the range message.
        const QString range = "文件数限制范围为2～10000，请更正。";
        const QByteArray log = "\xFF\xFE";
        // clang-format off
        QTest::newRow("N 1 with the limit, before the empty folder")
            << true << "1" << "" << "" << log << range;
        QTest::newRow("N 10001 with the limit")
            << true << "10001" << "@/src" << "@/o.tif" << log << range;
        // Without the limit N 1 passes and the empty folder fails next.
        QTest::newRow("N 1 without the limit")
            << false << "1" << "" << "" << log << "请先选择需要处理的TIFF文件所在文件夹。";
        QTest::newRow("no integer in N") << false << "" << "" << "" << log << "请键入一个整数。";
        QTest::newRow("folder gone")
            << false << "100" << "@/gone" << "" << log << "原先选择的TIFF文件夹已经不存在，请重新选择。";
        QTest::newRow("folder is a file")
            << false << "100" << "@/src/a.tif" << "" << log << "请选择一个有效的文件夹。";
        QTest::newRow("no output") << false << "100" << "@/src" << "" << log << "请先选择合并后的TIFF文件。";
        // jpegs holds only p.jpg; with the JPG box unticked the folder counts as having no wanted
        // files.
        QTest::newRow("only JPEG files, JPG not ticked")
            << false << "100" << "@/jpegs" << "@/o.tif" << log
            << "您选择的文件夹中没有所需的TIFF文件，请重新选择。";
        QTest::newRow("output is a source")
            << false << "100" << "@/src" << "@/src/a.tif" << log
            << "合并后的TIFF文件与要合并的源文件同名，请重新选择。";
        QTest::newRow("output under a file")
            << false << "100" << "@/src" << "@/src/a.tif/o.tif" << log
            << "不能创建指定的TIFF文件，请重新选择。";
        // The only row whose planted log differs; its text must survive the refusal.
        QTest::newRow("log file that is not a log")
            << false << "100" << "@/src" << "@/o.tif" << QByteArray("notes of the user")
            << "指定的错误记录文件不是日志文件，请重新选择。";
        // clang-format on
    }
    void startChecksInTheirOrder()
    {
        QFETCH(bool, limit);
        QFETCH(QString, n);
        QFETCH(QString, folder);
        QFETCH(QString, output);
        QFETCH(QByteArray, log);
        QFETCH(QString, message);
        // Every row runs with src/a.tif, jpegs/p.jpg and a planted log, so "@/src/a.tif" names a
        // real file.
        write_tiff(m_harness->folder() + "/src/a.tif", 1);
        QDir(m_harness->folder()).mkdir("jpegs");
        fixtures::write_file(to_path(m_harness->folder() + "/jpegs/p.jpg"),
                             fixtures::make_jpeg({.width = 32, .height = 32}));
        const QString previous_log = write_previous_log(log);
        // The source bytes are read before the start to prove afterwards that nothing changed
        // them.
        const auto source_bytes = fixtures::read_file(to_path(m_harness->folder() + "/src/a.tif"));
        m_limit->setChecked(limit);
        m_n->setText(n);
        m_folder->setText(folder.replace("@", m_harness->folder()));
        m_output->setText(output.replace("@", m_harness->folder()));

        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{message});
        // Nothing written: no output, the source and the previous log as they were.
        QVERIFY(!QFile::exists(m_harness->folder() + "/o.tif"));
        QCOMPARE(files_in(m_harness->folder() + "/src"), QStringList{"a.tif"});
        QCOMPARE(fixtures::read_file(to_path(m_harness->folder() + "/src/a.tif")), source_bytes);
        QFile kept(previous_log);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), log);
        QVERIFY(m_page->findChild<CPathStatic*>("progressLine")->text().isEmpty());
        QVERIFY(m_page->findChild<QPushButton*>("startButton")->isEnabled());
    }

    void mixedFolderWithTheLogQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes opens the log") << true;
        QTest::newRow("No leaves it") << false;
    }
    void mixedFolderWithTheLogQuestion()
    {
        QFETCH(bool, yes);
        const QString src = m_harness->folder() + "/src";
        // Five readable sources of five kinds, with all four extra formats ticked, and 6.tif
        // holding plain text.
        write_tiff(src + "/1.tif", 1);
        fixtures::write_file(to_path(src + "/2.jpg"),
                             fixtures::make_jpeg({.width = 32, .height = 32}));
        const auto pixels = fixtures::pattern_pixels(8, 6, 3);
        fixtures::write_file(to_path(src + "/3.png"), fixtures::make_png(8, 6, pixels));
        fixtures::write_file(to_path(src + "/4.bmp"), fixtures::make_bmp(8, 6, pixels));
        fixtures::write_file(to_path(src + "/5.gif"), fixtures::make_gif(8, 6, pixels));
        m_harness->writeFile("src/6.tif", "not an image at all");
        // Dropping the folder on field 0 fills the folder field and derives the output beside it
        // as folder + ".tif".
        m_page->receiveDropPath(src, 0);
        QCOMPARE(m_output->text(), src + ".tif");
        for (const char* name : {"addJpg", "addBmp", "addPng", "addGif"})
            m_page->findChild<QCheckBox*>(name)->setChecked(true);
        QStringList shown;
        // Delivered where the page's own progress goes.
        connect(
            m_page.get(), &CDlgMergeFile::sourceStarted, m_page.get(),
            [&shown](const QString& path) { shown << path; }, Qt::QueuedConnection);

        // The queued answer goes to the question shown after the merge.
        m_harness->answerNext(yes ? QMessageBox::Yes : QMessageBox::No);
        m_page->findChild<QPushButton*>("startButton")->click();
        // The question is the only message.
        QCOMPARE(m_harness->messageTexts(), QStringList{"转换完毕。您想查看错误记录吗？"});
        const QString log = QString::fromStdWString(error_log_path());
        // The log is shown in a window of the program, not handed to a text editor.
        QVERIFY(m_harness->openedUrls().isEmpty());
        // The log window is found by type under the top window and exists only after Yes.
        auto* shown_log = m_page->window()->findChild<CErrorLogWindow*>();
        QCOMPARE(shown_log != nullptr, yes);
        if (yes) {
            QTableWidget* table = shown_log->table();
            QCOMPARE(table->rowCount(), 1);
            // One row: the path in column 0, the reason in column 1.
            QCOMPARE(table->item(0, 0)->text(), src + "/6.tif");
            QCOMPARE(table->item(0, 1)->text(), "文件类型无法识别");
            // The folder button opens the folder holding the logged file, not the log itself.
            shown_log->findChild<QPushButton*>("showInFolderButton")->click();
            QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl::fromLocalFile(src)});
            shown_log->close();
        }
        // Five pages: 6.tif adds none.
        QCOMPARE(fixtures::tiff_page_count(to_path(src + ".tif")), 5);
        // read_error_log returns (path, reason) pairs.
        const auto entries = fixtures::read_error_log(to_path(log));
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(QString::fromStdWString(entries[0].first), src + "/6.tif");
        QCOMPARE(QString::fromStdWString(entries[0].second), "文件类型无法识别");
        QCOMPARE(shown, (QStringList{src + "/1.tif", src + "/2.jpg", src + "/3.png", src + "/4.bmp",
                                     src + "/5.gif", src + "/6.tif"}));
        QVERIFY(m_page->findChild<CPathStatic*>("progressLine")->text().isEmpty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void cleanMergeAndTheLogButton()
    {
        const QString src = m_harness->folder() + "/src";
        // b.tif is written before a.tif; the output's first page holding a.tif's data shows the
        // default order sorts by name, not by creation.
        write_tiff(src + "/b.tif", 2);
        write_tiff(src + "/a.tif", 1);
        // A planted log from an earlier run must be gone after a clean merge.
        const QString log = write_previous_log();
        m_folder->setText(src);
        // A folder that does not exist yet on the way to the output is made.
        const QString output = m_harness->folder() + "/new/sub/book.tif";
        m_output->setText(output);
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{"合并完成。"});
        QCOMPARE(fixtures::tiff_page_count(to_path(output)), 2);
        QCOMPARE(fixtures::raw_chunks(to_path(output), 0),
                 fixtures::raw_chunks(to_path(src + "/a.tif"), 0));
        QVERIFY(!QFile::exists(log));

        // Earlier messages are cleared so only the two buttons' results are compared.
        m_harness->clearMessages();
        m_page->findChild<QToolButton*>("openLog")->click();
        m_page->findChild<QToolButton*>("openOutput")->click();
        // With the log deleted, openLog shows a sorry message while openOutput opens the book.
        QCOMPARE(m_harness->messageTexts(), QStringList{"抱歉，目前没有日志可看。"});
        QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl::fromLocalFile(output)});
    }

    // The two-sided orders: fronts a, b and backs c, d scanned as two halves of a stack; an
    // odd count is refused before anything is written.
    void twoSidedOrders_data()
    {
        // Sources a, b are fronts and c, d backs; the order index is the combo entry.
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        // Alternately: a c b d.
        QTest::newRow("alternately") << 4 << 4 << "acbd"
                                     << "合并完成。";
        // Backs from the last: the back scan runs backwards, so a pairs with d: a d b c.
        QTest::newRow("backs from the last") << 5 << 4 << "adbc"
                                             << "合并完成。";
        // An odd count is refused with the count in the message and no output written.
        QTest::newRow("odd count, alternately") << 4 << 3 << ""
                                                << "双面顺序需要偶数个文件：该文件夹中有3个文件。";
        QTest::newRow("odd count, backs from the last")
            << 5 << 3 << ""
            << "双面顺序需要偶数个文件：该文件夹中有3个文件。";
    }
    void twoSidedOrders()
    {
        QFETCH(int, order);
        QFETCH(int, sources);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        const QString src = m_harness->folder() + "/src";
        // Names a, b, c, ... get seeds 1, 2, 3, ... so every page's data differs.
        for (int i = 0; i < sources; ++i)
            write_tiff(src + "/" + QChar('a' + i) + ".tif", uint32_t(i + 1));
        const QString output = m_harness->folder() + "/book.tif";
        m_folder->setText(src);
        m_output->setText(output);
        m_page->findChild<QComboBox*>("sortOrder")->setCurrentIndex(order);
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{message});
        if (expected.isEmpty()) {
            QVERIFY(!QFile::exists(output));
            return;
        }
        QCOMPARE(fixtures::tiff_page_count(to_path(output)), expected.size());
        // Page k of the output must equal page 0 of source expected[k], e.g. "adbc" puts d.tif
        // second.
        for (int page = 0; page < expected.size(); ++page)
            QCOMPARE(fixtures::raw_chunks(to_path(output), page),
                     fixtures::raw_chunks(to_path(src + "/" + expected[page] + ".tif"), 0));
    }

    // The check box merges every folder below the source folder into its own output in the
    // folder the output field names; a refusal names the book and writes nothing.
    void eachFolderIntoItsOwnOutput()
    {
        // vol1 holds a and b; vol2 holds no file itself, only x with c.
        const QString src = m_harness->folder() + "/src";
        QDir(src).mkpath("vol1");
        QDir(src).mkpath("vol2/x");
        write_tiff(src + "/vol1/a.tif", 1);
        write_tiff(src + "/vol1/b.tif", 2);
        write_tiff(src + "/vol2/x/c.tif", 3);
        m_folder->setText(src);
        // An output folder inside vol1 would put vol1's book inside its own source, so the start
        // refuses, names vol1 and creates nothing.
        m_output->setText(src + "/vol1/books");
        m_page->findChild<QCheckBox*>("eachFolderCheck")->setChecked(true);
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(
            m_harness->messageTexts(),
            QStringList{"子文件夹“vol1”的合并文件会写入子文件夹“vol1”中，请重新选择输出文件夹。"});
        QVERIFY(!QFile::exists(src + "/vol1/books"));

        m_harness->clearMessages();
        const QString books = m_harness->folder() + "/books";
        m_output->setText(books);
        // With the books folder outside src: two books and three pages in all.
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts().size(), 1);
        QVERIFY2(m_harness->messageTexts().front().startsWith("合并完成。已生成2本书，共3页"),
                 qPrintable(m_harness->messageTexts().front()));
        QCOMPARE(fixtures::tiff_page_count(to_path(books + "/vol1.tif")), 2);
        // The nested folder's book mirrors its relative path: vol2/x gives books/vol2/x.tif.
        QCOMPARE(fixtures::raw_chunks(to_path(books + "/vol2/x.tif"), 0),
                 fixtures::raw_chunks(to_path(src + "/vol2/x/c.tif"), 0));
        QVERIFY(m_page->findChild<CPathStatic*>("progressLine")->text().isEmpty());
    }

    void numberedOutputs_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<QStringList>("outputs");
        // Five sources with N 2 need three outputs, numbered with two digits: 2 + 2 + 1 pages.
        QTest::newRow("5 files, N 2")
            << 5 << QStringList{"book_01.tif", "book_02.tif", "book_03.tif"};
        // Sources that fit in one output keep the name as entered, without a number.
        QTest::newRow("3 files, N 3: the name as entered") << 3 << QStringList{"book.tif"};
    }
    void numberedOutputs()
    {
        QFETCH(int, sources);
        QFETCH(QStringList, outputs);
        for (int i = 0; i < sources; ++i)
            write_tiff(m_harness->folder() + QStringLiteral("/src/%1.tif").arg(i), uint32_t(i));
        QDir(m_harness->folder()).mkdir("out");
        m_folder->setText(m_harness->folder() + "/src");
        m_output->setText(m_harness->folder() + "/out/book.tif");
        m_limit->setChecked(true);
        m_n->setText(sources == 5 ? "2" : "3");
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{"合并完成。"});
        QCOMPARE(files_in(m_harness->folder() + "/out"), outputs);

        // The view button opens the name as entered, which a numbered series does not have.
        m_harness->clearMessages();
        // The view button opens the name as entered, which exists only when the outputs were not
        // numbered.
        m_page->findChild<QToolButton*>("openOutput")->click();
        if (outputs.size() > 1) {
            QCOMPARE(m_harness->messageTexts(), QStringList{"抱歉，此文件不存在或尚未创建。"});
            QVERIFY(m_harness->openedUrls().isEmpty());
        } else {
            QVERIFY(m_harness->messages().isEmpty());
            QCOMPARE(m_harness->openedUrls().size(), 1);
        }
    }

    void pickersSetTheFields()
    {
        const QString src = m_harness->folder() + "/src";
        QStringList seen;
        // The dialog answer is queued and the texts shown in the dialog are collected into seen;
        // the test expects the title, the prompt and a "no new folder" marker.
        choose_in_next_folder_dialog(src, seen);
        m_page->findChild<QToolButton*>("browseFolder")->click();
        QVERIFY(seen.contains("选择存放 TIFF 文件的文件夹"));
        QVERIFY(seen.contains("请选择源文件夹："));
        QVERIFY(seen.contains("no new folder"));
        QCOMPARE(m_folder->text(), src);
        // Picking the folder derives the output beside it as folder + ".tif".
        QCOMPARE(m_output->text(), src + ".tif");

        const QString other = m_harness->folder() + "/other.tif";
        choose_in_next_file_dialog(other);
        m_page->findChild<QToolButton*>("browseOutput")->click();
        QCOMPARE(m_output->text(), other);
        QCOMPARE(m_folder->text(), src);
        QVERIFY(m_harness->messages().isEmpty());
    }

    void pdfOutputFromTheFileDialog()
    {
        const QString src = m_harness->folder() + "/src";
        write_tiff(src + "/a.tif", 1);
        write_tiff(src + "/b.tif", 2);
        m_folder->setText(src);
        const QString output = m_harness->folder() + "/book.pdf";
        QStringList filters;
        // The dialog is handled by hand to read its name filters; output is captured by value and
        // filters by reference, both used inside the modal loop of the browse click.
        QTimer::singleShot(0, [&filters, output] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            filters = dialog->nameFilters();
            dialog->selectFile(output);
            // Calling the accept slot by name closes the dialog as OK would.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        m_page->findChild<QToolButton*>("browseOutput")->click();
        QVERIFY(filters.contains(QStringLiteral("PDF文件 (*.pdf)")));
        QCOMPARE(m_output->text(), output);
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{"合并完成。"});
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // A PDF output starts with "%PDF-" and no TIFF is written in its place.
        QVERIFY(written.read(5) == "%PDF-");
        QVERIFY(!QFile::exists(m_harness->folder() + "/src.tif"));

        // Another folder keeps the kind of output chosen.
        QStringList seen;
        // Picking a folder again derives the output with the chosen .pdf extension.
        choose_in_next_folder_dialog(src, seen);
        m_page->findChild<QToolButton*>("browseFolder")->click();
        QCOMPARE(m_output->text(), src + ".pdf");
    }

    // tearDown writes only options that changed; setUp reloads the page before the options are
    // changed.
    void settingsWrittenWhenChangedAndReadBack()
    {
        // Untouched options write nothing.
        m_page->tearDown();
        // An empty value means the key is absent.
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_SORT"), QString());
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_LIMIT_PAGE_N"), QString());

        m_page->setUp();
        m_page->findChild<QComboBox*>("sortOrder")->setCurrentIndex(3);
        m_limit->setChecked(true);
        m_n->setText("250");
        m_page->findChild<QCheckBox*>("addPng")->setChecked(true);
        m_page->findChild<QCheckBox*>("verifyJpeg")->setChecked(true);
        m_page->tearDown();
        // Ticked boxes are written as "1"; the untouched JPG option stays absent.
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_VERIFY"), "1");
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_SORT"), "3");
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_LIMIT_PAGE"), "1");
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_LIMIT_PAGE_N"), "250");
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_ADD_PNG"), "1");
        QCOMPARE(ini_value(*m_harness, L"PARA_MERGE_ADD_JPG"), QString());

        // The next start reads them.
        para_block().ResetAll();
        para_block().Load();
        CDlgMergeFile next;
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.findChild<QComboBox*>("sortOrder")->currentIndex(), 3);
        QVERIFY(next.findChild<QCheckBox*>("limitCheck")->isChecked());
        QCOMPARE(next.findChild<QLineEdit*>("filesPerOutput")->text(), "250");
        QVERIFY(next.findChild<QCheckBox*>("verifyJpeg")->isChecked());
        QVERIFY(next.findChild<QCheckBox*>("addPng")->isChecked());
        QVERIFY(!next.findChild<QCheckBox*>("addGif")->isChecked());
    }

    void droppedPaths_data()
    {
        // Field ids used: 1003 is the folder field, 1001 the output field, 0 anywhere else, and
        // 1005 a field that takes no drop.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder elsewhere") << "src" << 0 << "src"
                                          << "src.tif"
                                          << "";
        QTest::newRow("folder on the folder field") << "src" << 1003 << "src"
                                                    << "src.tif"
                                                    << "";
        // A folder on the output field is refused as not a TIFF file.
        QTest::newRow("folder on the output field") << "src" << 1001 << ""
                                                    << ""
                                                    << "请选择一个有效的TIFF文件。";
        QTest::newRow("TIFF on the output field") << "t.TIF" << 1001 << ""
                                                  << "t.TIF"
                                                  << "";
        // A file dropped elsewhere is refused as not a folder.
        QTest::newRow("file elsewhere") << "t.TIF" << 0 << ""
                                        << ""
                                        << "请选择一个有效的文件夹。";
        // A drop on 1005 changes nothing and shows nothing.
        QTest::newRow("other field") << "src" << 1005 << ""
                                     << ""
                                     << "";
    }
    void droppedPaths()
    {
        QFETCH(QString, name);
        QFETCH(int, field);
        QFETCH(QString, folder);
        QFETCH(QString, output);
        QFETCH(QString, message);
        m_harness->writeFile("t.TIF", "x");
        const QDir home(m_harness->folder());
        m_page->receiveDropPath(home.filePath(name), field);
        QCOMPARE(m_folder->text(), folder.isEmpty() ? QString() : home.filePath(folder));
        QCOMPARE(m_output->text(), output.isEmpty() ? QString() : home.filePath(output));
        QCOMPARE(m_harness->messageTexts(),
                 message.isEmpty() ? QStringList{} : QStringList{message});
    }

    // The window during a run slowed at its second source: the event loop runs, the progress
    // line follows the sources, the page is inert, and a close request asks whether to stop.
    void windowAliveDuringARun_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop and close") << true;
        QTest::newRow("go on") << false;
    }
    void windowAliveDuringARun()
    {
        QFETCH(bool, stop);
        // The fixture's page is destroyed so the sheet's page is the only merge page alive.
        m_page.reset();
        const QString src = m_harness->folder() + "/src";
        for (int i = 1; i <= 3; ++i)
            write_tiff(src + QStringLiteral("/%1.tif").arg(i), uint32_t(i));
        const QString output = m_harness->folder() + "/book.tif";
        const QByteArray previous = "an earlier book, to be kept";
        // The earlier book at the output path must survive a stopped run.
        m_harness->writeFile("book.tif", previous);

        CMainSheet sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The sheet's first page must be the merge page.
        auto* page = qobject_cast<CDlgMergeFile*>(sheet.page(0));
        QVERIFY(page != nullptr);
        page->findChild<CDropEdit*>("sourceFolder")->setText(src);
        page->findChild<CDropEdit*>("outputPath")->setText(output);
        auto* progress = page->findChild<CPathStatic*>("progressLine");

        // The worker waits at each source until the window shows it: the test goes on only
        // because the event loop runs and the queued progress arrives.
        std::atomic<int> waiting_at{-1};
        // waiting_at is the source the worker waits at; released is the highest position the probe
        // has let go. Both are atomic because the worker thread writes one and reads the other.
        std::atomic<int> released{-1};
        // Runs on the worker at each source and blocks until released reaches its position,
        // sleeping 1 ms at a time for at most 30000 turns, about 30 seconds, so a failing test
        // cannot hang forever.
        page->setWorkerHook([&](int position) {
            waiting_at = position;
            for (int i = 0; i < 30000 && released < position; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QStringList seen;
        bool inert = false;
        bool temporary_beside = false;
        QTimer probe;
        // Runs on the GUI thread every millisecond and acts only when the worker waits at a
        // position not yet released and the progress line already shows that source (position 0
        // shows 1.tif), so the queued progress must arrive before the worker goes on.
        connect(&probe, &QTimer::timeout, this, [&] {
            const int position = waiting_at;
            if (position < 0 || released >= position ||
                progress->text() != src + QStringLiteral("/%1.tif").arg(position + 1))
                return;
            seen << progress->text();
            // At the second source: start disabled, tab bar disabled and the wait cursor set,
            // exactly one temporary in the output folder; then the answer is queued and closing
            // the sheet puts the stop question.
            if (position == 1) {
                inert = !page->findChild<QPushButton*>("startButton")->isEnabled() &&
                        !sheet.tabs()->tabBar()->isEnabled() &&
                        QApplication::overrideCursor() != nullptr;
                temporary_beside = files_in(m_harness->folder()).filter(".plicora-").size() == 1;
                m_harness->answerNext(stop ? QMessageBox::Yes : QMessageBox::No);
                sheet.close();
            }
            // Released only after the checks, so the worker moves on to the next source.
            released = position;
        });
        probe.start(1);
        // click() returns when the run ends; the probe fires meanwhile only because the event loop
        // runs inside it.
        page->findChild<QPushButton*>("startButton")->click();
        probe.stop();

        QVERIFY(inert);
        QVERIFY(temporary_beside);
        // A stopped run never reaches the third source.
        QStringList expected_seen{src + "/1.tif", src + "/2.tif"};
        if (!stop)
            expected_seen << src + "/3.tif";
        QCOMPARE(seen, expected_seen);
        const QString question = "合并尚未完成。您想停止合并并关闭窗口吗？已经写好的文件保持不变。";
        QStringList expected{question};
        if (!stop)
            expected << "合并完成。";
        QCOMPARE(m_harness->messageTexts(), expected);
        // No temporary is left in either case.
        QCOMPARE(files_in(m_harness->folder()).filter(".plicora-"), QStringList{});
        QFile book(output);
        QVERIFY(book.open(QIODevice::ReadOnly));
        if (stop) {
            // A stopped run leaves the earlier book byte for byte.
            QCOMPARE(book.readAll(), previous);
        } else {
            book.close();
            QCOMPARE(fixtures::tiff_page_count(to_path(output)), 3);
        }
        // The window closes once the run has stopped, and only then.
        QCoreApplication::processEvents();
        // After the pending events are handled the sheet is hidden only when the user chose to
        // stop.
        QCOMPARE(sheet.isVisible(), !stop);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

  private:
    std::unique_ptr<CDlgMergeFile> m_page;
    CDropEdit* m_folder = nullptr;
    CDropEdit* m_output = nullptr;
    QCheckBox* m_limit = nullptr;
    QLineEdit* m_n = nullptr;
};

PLICORA_GUI_TEST_MAIN(DlgMergeFileTest)
#include "dlg_merge_file_test.moc"
