// The split page driven as a user drives it: the start checks in their order, page naming,
// the JPEG modes, the outcomes that end in "拆分完成。", the unwritten pages, the settings,
// drops, and a close request during a run.
#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <memory>

#include "gui/app_icons.h"
#include "gui/dlg_split.h"
#include "gui/drop_edit.h"
#include "gui/file_pickers.h"
#include "gui/path_static.h"
#include "gui/support/gui_test_base.h"
#include "platform/private_profile.h"
#include "settings/para_block.h"
#include "support/engine_fixtures.h"
#include "support/tiff_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Goes through toStdString, so the path reaches std::filesystem as UTF-8 bytes; the fixture
// helpers take fs::path while the widgets and harness work in QString.
fs::path to_path(const QString& path)
{
    return fs::path(path.toStdString());
}

// Writes one TIFF holding count copies of the given page spec, so every page has the same size and
// compression but its own content.
void write_pages(const QString& path, int count,
                 fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE))
{
    std::vector<fixtures::PageSpec> pages;
    // Seeds run from 1 upward, so page n carries seed n; for example, count 3 gives seeds 1, 2 and
    // 3, and no two pages have the same pixels.
    for (int i = 0; i < count; ++i) {
        page.pattern_seed = uint32_t(i + 1);
        pages.push_back(page);
    }
    // QVERIFY returns from this helper on failure, not from the calling test, so a caller goes on
    // after a failed write and its later checks then fail too.
    QVERIFY(fixtures::write_tiff(to_path(path), pages));
}

// Sorted by name rather than number, and folders and hidden entries are listed as well, so a
// folder left where a page should be, or a hidden leftover, also shows up in the comparisons.
QStringList files_in(const QString& folder)
{
    QDir dir(folder);
    dir.setSorting(QDir::Name);
    // A folder that does not exist gives an empty list, which the tests that expect nothing
    // written rely on.
    return dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The default is L"", so a key that was never written and a key written empty both compare equal
// to an empty QString.
QString ini_value(const GuiHarness& harness, const wchar_t* key)
{
    return QString::fromStdWString(platform::get_private_profile_string(
        para_block_section, key, L"", harness.iniPath().toStdWString()));
}

} // namespace

// initWidgets builds and shows a new page and finds its four fields by object name; cleanupWidgets
// destroys the page, and its child widgets with it.
class DlgSplitTest : public GuiTestBase
{
    Q_OBJECT

  protected:
    void initWidgets() override
    {
        m_page = std::make_unique<CDlgSplit>();
        QVERIFY(showAndWait(*m_page));
        m_source = m_page->findChild<CDropEdit*>("sourcePath");
        m_folder = m_page->findChild<CDropEdit*>("outputFolder");
        m_digits = m_page->findChild<QLineEdit*>("digits");
        m_mode = m_page->findChild<QComboBox*>("jpegMode");
        // Every later test dereferences these pointers without checking them, so all four object
        // names must match.
        QVERIFY(m_source && m_folder && m_digits && m_mode);
    }
    // The raw field pointers dangle from here until initWidgets assigns them again.
    void cleanupWidgets() override { m_page.reset(); }

  private slots:
    void controlsAfterSetUp()
    {
        // These are the values right after setUp: six digits and the middle one of the three JPEG
        // modes.
        QCOMPARE(m_digits->text(), "6");
        QCOMPARE(m_mode->count(), 3);
        QCOMPARE(m_mode->itemText(0), "合并成单一图像");
        QCOMPARE(m_mode->itemText(2), "保持原样");
        QCOMPARE(m_mode->currentIndex(), 1);
        // The "&S" makes Alt+S the shortcut; QPushButton::text returns the ampersand along with
        // the label.
        QCOMPARE(m_page->findChild<QPushButton*>("startButton")->text(), "4、开始拆分(&S)");
    }

    // Each row breaks one check while all later fields stay empty or valid, which pins the order.
    // The first three rows leave everything else empty and still get the digits message. "no
    // source" has a folder and gets the source message, and "source gone" has no folder and still
    // gets the source message.
    void startChecksInTheirOrder_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("source"); // "@" stands for the harness folder
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // Both 9 and -1 get this text, so the range is 0 to 8 with both ends allowed.
        const QString range = "文件名位数必须在0到8之间，请更正。";
        QTest::newRow("digits 9, all else empty") << "9"
                                                  << ""
                                                  << "" << range;
        QTest::newRow("digits -1, all else empty") << "-1"
                                                   << ""
                                                   << "" << range;
        QTest::newRow("digits not a number") << "x"
                                             << ""
                                             << ""
                                             << "请键入一个整数。";
        QTest::newRow("no source") << "6"
                                   << ""
                                   << "@/out"
                                   << "请先选择需要拆分的TIFF文件。";
        QTest::newRow("source gone") << "6"
                                     << "@/gone.tif"
                                     << ""
                                     << "原先选择的TIFF文件已经不存在，请重新选择。";
        QTest::newRow("no folder") << "6"
                                   << "@/in.tif"
                                   << ""
                                   << "请先选择存放拆分后TIFF文件的文件夹。";
        // in.tif is a regular file written by the test, so no folder can be made below it.
        QTest::newRow("folder under a file") << "6"
                                             << "@/in.tif"
                                             << "@/in.tif/out"
                                             << "不能创建指定的TIFF文件夹，请重新选择。";
    }
    void startChecksInTheirOrder()
    {
        QFETCH(QString, digits);
        QFETCH(QString, source);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // Written in every row, so rows naming @/in.tif get past the existence check and reach the
        // folder checks.
        write_pages(m_harness->folder() + "/in.tif", 2);
        m_digits->setText(digits);
        m_source->setText(source.replace("@", m_harness->folder()));
        m_folder->setText(folder.replace("@", m_harness->folder()));
        m_page->findChild<QPushButton*>("startButton")->click();
        // Exactly one message, so the first failing check stops the run before any later check can
        // speak.
        QCOMPARE(m_harness->messageTexts(), QStringList{message});
        // No failing check may create the output folder.
        QVERIFY(!QFile::exists(m_harness->folder() + "/out"));
        // The counter stays blank when the run never starts.
        QVERIFY(m_page->findChild<QLabel*>("pageCounter")->text().isEmpty());
    }

    void pageNames_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QStringList>("names");
        // With 0 digits there is no padding, and files_in sorts by name, so "10.tif" falls between
        // "1.tif" and "2.tif".
        QTest::newRow("0 digits") << 10 << 0
                                  << QStringList{"1.tif", "10.tif", "2.tif", "3.tif", "4.tif",
                                                 "5.tif", "6.tif",  "7.tif", "8.tif", "9.tif"};
        QTest::newRow("2 digits") << 3 << 2 << QStringList{"01.tif", "02.tif", "03.tif"};
        QTest::newRow("6 digits") << 2 << 6 << QStringList{"000001.tif", "000002.tif"};
    }
    void pageNames()
    {
        QFETCH(int, pages);
        QFETCH(int, digits);
        QFETCH(QStringList, names);
        const QString input = m_harness->folder() + "/book.tif";
        write_pages(input, pages);
        // Field 0 fills the source and sets the folder to the input path without its extension:
        // book.tif becomes <folder>/book.
        m_page->receiveDropPath(input, 0);
        // The folder, which does not exist yet, is made with its parents.
        QCOMPARE(m_folder->text(), m_harness->folder() + "/book");
        m_digits->setText(QString::number(digits));
        m_page->findChild<QPushButton*>("startButton")->click();

        QCOMPARE(m_harness->messageTexts(), QStringList{"拆分完成。"});
        QCOMPARE(files_in(m_folder->text()), names);
        // This is page 1's file, unpadded "1.tif" when digits is 0.
        const QString first = m_folder->text() + "/" + (digits == 0 ? "1.tif" : names.front());
        // The first page's raw data must equal the input's, so an uncompressed page is copied
        // rather than re-encoded.
        QCOMPARE(fixtures::raw_chunks(to_path(first), 0), fixtures::raw_chunks(to_path(input), 0));
        // One argument fills both %1 markers, so 10 pages must read "10/10".
        QCOMPARE(m_page->findChild<QLabel*>("pageCounter")->text(),
                 QStringLiteral("%1/%1").arg(pages));
        // After a finished run the progress line is cleared, the start button is enabled again and
        // no override cursor is left behind.
        QVERIFY(m_page->findChild<CPathStatic*>("progressLine")->text().isEmpty());
        QVERIFY(m_page->findChild<QPushButton*>("startButton")->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // The page-range field: the pages chosen, or the part that is wrong named before
    // anything is written; empty means every page.
    void pageRanges_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty: every page")
            << "" << QStringList{"01.tif", "02.tif", "03.tif", "04.tif", "05.tif"} << "拆分完成。";
        // The spaces around the list and after the comma are accepted, and "2-3" includes both of
        // its ends.
        QTest::newRow("a range and a page")
            << " 2-3, 5 " << QStringList{"02.tif", "03.tif", "05.tif"} << "拆分完成。";
        QTest::newRow("open to the last page")
            << "4-" << QStringList{"04.tif", "05.tif"} << "拆分完成。";
        // The input has only five pages, so 6 is out of range; the message must quote the wrong
        // part, and nothing is written.
        QTest::newRow("past the last page") << "5-6" << QStringList{} << "5-6";
        // A range that runs backwards is refused as a whole, even though 1 to 3 all exist.
        QTest::newRow("not a range") << "3-1" << QStringList{} << "3-1";
    }
    void pageRanges()
    {
        QFETCH(QString, ranges);
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        const QString input = m_harness->folder() + "/book.tif";
        write_pages(input, 5);
        m_page->receiveDropPath(input, 0);
        // Two digits make the expected names run from 01.tif to 05.tif.
        m_digits->setText("2");
        m_page->findChild<QLineEdit*>("pageRanges")->setText(ranges);
        m_page->findChild<QPushButton*>("startButton")->click();

        const QStringList messages = m_harness->messageTexts();
        QCOMPARE(messages.size(), 1);
        // Only the quoted part is checked, not the whole wording; on failure the actual text is
        // printed.
        QVERIFY2(messages.front().contains(message), qPrintable(messages.front()));
        // In the refused rows the book folder is never made, so the listing is empty.
        QCOMPARE(files_in(m_folder->text()), names);
    }

    void jpegModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("strips"); // of the page written; 0 for a JPEG file
        // Mode 0 writes a TIFF whose page has a single strip.
        QTest::newRow("合并成单一图像") << 0 << "000001.tif" << 1;
        // Mode 1 writes a .jpg file in place of a .tif.
        QTest::newRow("存为JPG文件") << 1 << "000001.jpg" << 0;
        // Mode 2 keeps all three strips of the input page.
        QTest::newRow("保持原样") << 2 << "000001.tif" << 3;
    }
    void jpegModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, file);
        QFETCH(int, strips);
        // A YCbCr JPEG page in three strips with shared tables.
        const QString input = m_harness->folder() + "/photo.tif";
        write_pages(input, 1, fixtures::jpeg_ycbcr_page(true));
        // Field 1003 is the drop code used for the source field in droppedPaths; it also derives
        // the output folder here.
        m_page->receiveDropPath(input, 1003);
        m_mode->setCurrentIndex(mode);
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{"拆分完成。"});
        QCOMPARE(files_in(m_folder->text()), QStringList{file});
        const fs::path written = to_path(m_folder->text() + "/" + file);
        if (strips == 0) {
            const auto bytes = fixtures::read_file(written);
            // A JPEG file starts with the SOI marker 0xFF 0xD8.
            QVERIFY(bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8);
        } else {
            // The raw chunks of page 0 are counted to get the number of strips.
            QCOMPARE(int(fixtures::raw_chunks(written, 0).size()), strips);
        }
    }

    void outcomesThatEndInTheCompletionMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("not a TIFF") << "源文件打开失败。";
        QTest::newRow("no page") << "抱歉，这是个空文件，没法拆分。";
    }
    // In both cases an error message is shown first and the completion message still follows,
    // while the out folder ends up empty.
    void outcomesThatEndInTheCompletionMessage()
    {
        QFETCH(QString, message);
        const QString input = m_harness->folder() + "/in.tif";
        // The row holds only the message, so it also selects which input to build.
        if (message == "源文件打开失败。") {
            // This lands at the same path as input, inside the harness folder.
            m_harness->writeFile("in.tif", "plain text, no TIFF header");
        } else {
            // Only a reduced-resolution image: no page to split.
            fixtures::PageSpec thumbnail = fixtures::gray_page(COMPRESSION_NONE);
            // A reduced-image subfile type marks the only directory as a thumbnail, so the split
            // finds no page in it.
            thumbnail.subfile_type = FILETYPE_REDUCEDIMAGE;
            write_pages(input, 1, thumbnail);
        }
        m_source->setText(input);
        m_folder->setText(m_harness->folder() + "/out");
        m_page->findChild<QPushButton*>("startButton")->click();
        // The parentheses keep the braced list with its comma as one macro argument; the order of
        // the two messages matters.
        QCOMPARE(m_harness->messageTexts(), (QStringList{message, "拆分完成。"}));
        QCOMPARE(files_in(m_harness->folder() + "/out"), QStringList{});
    }

    // Pages named like the input in its own folder: refused before anything is written.
    void splitOverItsInputIsRefused()
    {
        // With 0 digits page 1 would be named "1.tif" in the same folder, the very input file.
        const QString input = m_harness->folder() + "/1.tif";
        write_pages(input, 2);
        const auto before = fixtures::read_file(to_path(input));
        m_source->setText(input);
        m_folder->setText(m_harness->folder());
        m_digits->setText("0");
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(),
                 QStringList{"拆分后的文件会覆盖需要拆分的TIFF文件，请选择其他文件夹。"});
        // The input must be unchanged byte for byte, and no page 2 may exist, so the refusal comes
        // before any write.
        QCOMPARE(fixtures::read_file(to_path(input)), before);
        QVERIFY(!QFile::exists(m_harness->folder() + "/2.tif"));
    }

    void unwrittenPagesAreNamed()
    {
        const QString input = m_harness->folder() + "/in.tif";
        write_pages(input, 4);
        m_source->setText(input);
        m_folder->setText(m_harness->folder() + "/out");
        // Folders in the way of pages 2 and 4.
        QVERIFY(QDir(m_harness->folder()).mkpath("out/000002.tif"));
        QVERIFY(QDir(m_harness->folder()).mkpath("out/000004.tif"));
        m_page->findChild<QPushButton*>("startButton")->click();
        // strerror gives text in the local 8-bit encoding, so the expected reason matches the
        // system locale.
        const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
        // Both failed pages are listed, but only the first failure's reason (page 2) is given, and
        // the completion message still follows.
        QCOMPARE(m_harness->messageTexts(),
                 (QStringList{"第2、4页未能写入（第2页：" + reason + "）。", "拆分完成。"}));
        // Pages 1 and 3 are written all the same, so one failed page does not stop the run.
        QVERIFY(QFile::exists(m_harness->folder() + "/out/000001.tif"));
        QVERIFY(QFile::exists(m_harness->folder() + "/out/000003.tif"));
    }

    // "~" typed in a field is the home folder, and a trailing slash is allowed.
    void typedPathsFromTheHomeFolder()
    {
        const QByteArray home = qgetenv("HOME");
        // HOME is pointed at the harness folder so that "~" resolves there.
        qputenv("HOME", m_harness->folder().toUtf8());
        write_pages(m_harness->folder() + "/in.tif", 1);
        m_source->setText("~/in.tif");
        m_folder->setText("~/out/");
        m_page->findChild<QPushButton*>("startButton")->click();
        // HOME is restored before any check, because a failing QCOMPARE returns at once and would
        // leave HOME changed for later tests.
        qputenv("HOME", home);
        QCOMPARE(m_harness->messageTexts(), QStringList{"拆分完成。"});
        QVERIFY(QFile::exists(m_harness->folder() + "/out/000001.tif"));
    }

    // The count of the previous run does not stay beside the next file.
    void counterStartsEmpty()
    {
        write_pages(m_harness->folder() + "/in.tif", 2);
        m_source->setText(m_harness->folder() + "/in.tif");
        m_folder->setText(m_harness->folder() + "/out");
        m_page->findChild<QPushButton*>("startButton")->click();
        auto* counter = m_page->findChild<QLabel*>("pageCounter");
        // The first run leaves "2/2" on the counter.
        QCOMPARE(counter->text(), "2/2");
        // writeFile returns the path of the file it made, which becomes the new source; the folder
        // field is kept.
        m_source->setText(m_harness->writeFile("not.tif", "not a TIFF"));
        m_page->findChild<QPushButton*>("startButton")->click();
        QVERIFY(m_harness->messageTexts().contains("源文件打开失败。"));
        // The counter is cleared even though this run stops when the file fails to open.
        QVERIFY(counter->text().isEmpty());
    }

    // Nothing written: the reason, and no word of completion.
    void aRunThatWritesNothingSaysWhy()
    {
        const QString input = m_harness->folder() + "/in.tif";
        write_pages(input, 3);
        m_source->setText(input);
        m_folder->setText(m_harness->folder() + "/out");
        // Every page's path is blocked by a folder, so no page can be written.
        for (const char* page : {"out/000001.tif", "out/000002.tif", "out/000003.tif"})
            QVERIFY(QDir(m_harness->folder()).mkpath(page));
        m_page->findChild<QPushButton*>("startButton")->click();
        const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
        // A single message with the reason, and no completion message after it.
        QCOMPARE(m_harness->messageTexts(), QStringList{"没有写入任何页面（" + reason + "）。"});
    }

    // A next-directory offset past the end of the file after page 2: those two are written,
    // and the damage is named before the completion message.
    void brokenChainIsNamed()
    {
        const QString input = m_harness->folder() + "/in.tif";
        write_pages(input, 3);
        // Directory index 1 counts from 0, so this is the second page's next-directory pointer,
        // set to 1u << 20 (1,048,576 bytes), far past the end of this small file.
        QVERIFY(fixtures::point_next_directory(to_path(input), 1, 1u << 20));
        m_source->setText(input);
        m_folder->setText(m_harness->folder() + "/out");
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(
            m_harness->messageTexts(),
            (QStringList{"文件损坏：第2页之后的目录无法读取，其后的页面没有拆分。", "拆分完成。"}));
        // The first two pages are still split before the broken pointer is reached.
        QCOMPARE(files_in(m_harness->folder() + "/out"), (QStringList{"000001.tif", "000002.tif"}));
    }

    void longListsOfUnwrittenPagesAreCut()
    {
        std::vector<int> pages;
        for (int i = 1; i <= 25; ++i)
            pages.push_back(i);
        // This calls the message builder directly with pages 1 to 25, without running a split.
        const QString text = unwrittenPagesMessage(pages);
        // The list starts at page 1 and stops at 20, then gives the total of 25, so pages 21 to 25
        // are left out of the list.
        QVERIFY(text.startsWith("第1、2、3、"));
        QVERIFY(text.endsWith("、19、20页等共25页未能写入。"));
    }

    void pickersSetTheFields()
    {
        const QString input = m_harness->folder() + "/scan.tif";
        write_pages(input, 1);
        // The choice is arranged before the click, since click() runs the browse handler, dialog
        // included, before it returns.
        choose_in_next_file_dialog(input);
        m_page->findChild<QToolButton*>("browseSource")->click();
        QCOMPARE(m_source->text(), input);
        // Choosing a source also sets the folder to the path without its extension, as a drop
        // does.
        QCOMPARE(m_folder->text(), m_harness->folder() + "/scan");

        QStringList seen;
        // seen collects the texts shown by the folder dialog: its title, its prompt and a
        // new-folder label.
        choose_in_next_folder_dialog(m_harness->folder(), seen);
        m_page->findChild<QToolButton*>("browseFolder")->click();
        QVERIFY(seen.contains("选择存放 TIFF 文件的文件夹"));
        QVERIFY(seen.contains("请选择文件夹："));
        QVERIFY(seen.contains("new folder"));
        QCOMPARE(m_folder->text(), m_harness->folder());
        // Choosing a folder leaves the source untouched and shows no message box.
        QCOMPARE(m_source->text(), input);
        QVERIFY(m_harness->messages().isEmpty());
    }

    void settingsWrittenWhenChangedAndReadBack()
    {
        // Tearing down with nothing changed writes no digits key, so only changed values are
        // saved.
        m_page->tearDown();
        QCOMPARE(ini_value(*m_harness, L"PARA_SPLIT_DIGITS"), QString());
        // setUp has to run again before the fields are edited for the second tearDown.
        m_page->setUp();
        m_digits->setText("3");
        m_mode->setCurrentIndex(2);
        m_page->tearDown();
        QCOMPARE(ini_value(*m_harness, L"PARA_SPLIT_DIGITS"), "3");
        QCOMPARE(ini_value(*m_harness, L"PARA_SPLIT_JPG2JPG"), "2");

        // Dropping the values held in memory and reloading from the ini means the next page's
        // values can only come from the file.
        para_block().ResetAll();
        para_block().Load();
        CDlgSplit next;
        // The page is shown so that its controls are filled from the loaded settings; it is
        // destroyed when the test returns.
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.findChild<QLineEdit*>("digits")->text(), "3");
        QCOMPARE(next.findChild<QComboBox*>("jpegMode")->currentIndex(), 2);
    }

    void droppedPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // The field codes follow the row names: 0 is elsewhere on the page, 1003 the source field,
        // 1001 the folder field. An empty source means the source stays empty, and "earlier" means
        // the folder was left as it was.
        QTest::newRow("TIFF elsewhere replaces the folder") << "b.tiff" << 0 << "b.tiff"
                                                            << "b"
                                                            << "";
        QTest::newRow("TIFF on the source field") << "b.tiff" << 1003 << "b.tiff"
                                                  << "b"
                                                  << "";
        QTest::newRow("folder on the folder field") << "dir" << 1001 << ""
                                                    << "dir"
                                                    << "";
        // A file dropped on the folder field changes neither field and shows nothing.
        QTest::newRow("file on the folder field, quietly") << "b.tiff" << 1001 << ""
                                                           << "earlier"
                                                           << "";
        // A folder dropped anywhere but the folder field is refused with a message.
        QTest::newRow("folder elsewhere") << "dir" << 0 << ""
                                          << "earlier"
                                          << "请选择一个有效的TIFF文件。";
    }
    void droppedPaths()
    {
        QFETCH(QString, name);
        QFETCH(int, field);
        QFETCH(QString, source);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // b.tiff holds only "x", yet the TIFF rows accept it, so a drop is not refused for its
        // content.
        m_harness->writeFile("b.tiff", "x");
        const QDir home(m_harness->folder());
        home.mkdir("dir");
        // The folder is preset so that a drop which leaves it alone can be told apart from one
        // that clears it.
        m_folder->setText(home.filePath("earlier"));
        m_page->receiveDropPath(home.filePath(name), field);
        QCOMPARE(m_source->text(), source.isEmpty() ? QString() : home.filePath(source));
        QCOMPARE(m_folder->text(), home.filePath(folder));
        QCOMPARE(m_harness->messageTexts(),
                 message.isEmpty() ? QStringList{} : QStringList{message});
    }

    void openButtons()
    {
        auto* open_source = m_page->findChild<QToolButton*>("openSource");
        auto* open_folder = m_page->findChild<QToolButton*>("openFolder");
        // With both fields empty, each open button shows its own message.
        open_source->click();
        open_folder->click();
        m_folder->setText(m_harness->folder() + "/missing");
        // A folder that does not exist is refused with a message, not opened.
        open_folder->click();
        m_folder->setText(m_harness->folder());
        open_folder->click();
        QCOMPARE(m_harness->messageTexts(),
                 (QStringList{"请先选择需要查看的文件。", "请先选择需要查看的文件夹。",
                              "抱歉，此文件夹不存在或尚未创建。"}));
        // Only the existing folder is opened, once, as a local-file URL.
        QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl::fromLocalFile(m_harness->folder())});
    }

    // A close request while the third of four pages is written: asked, stopped after that
    // page, the window closed, the pages written so far kept.
    void closeRequestStopsTheRun()
    {
        const QString input = m_harness->folder() + "/in.tif";
        write_pages(input, 4);
        m_source->setText(input);
        m_folder->setText(m_harness->folder() + "/out");
        // Set inside the hook and read by the test after the click; std::atomic keeps that read
        // well defined.
        std::atomic<bool> asked{false};
        // The hook gets the position of each page; 2 is the third page counting from 0.
        m_page->setWorkerHook([&](int position) {
            if (position != 2)
                return;
            // BlockingQueuedConnection runs the lambda in the page's thread and makes the hook
            // wait until it has finished, so the close request lands while the third page is under
            // way.
            QMetaObject::invokeMethod(
                m_page.get(),
                [&] {
                    // The Yes answer is queued before the question is asked, so the close prompt
                    // does not wait for a user.
                    m_harness->answerNext(QMessageBox::Yes);
                    m_page->closeRequestedWhileBusy();
                    asked = true;
                },
                Qt::BlockingQueuedConnection);
        });
        QLabel* counter = m_page->findChild<QLabel*>("pageCounter");
        m_page->findChild<QPushButton*>("startButton")->click();
        // asked shows the hook actually reached position 2 before the run ended.
        QVERIFY(asked);
        QCOMPARE(m_harness->messageTexts(),
                 QStringList{"拆分尚未完成。您想停止拆分并关闭窗口吗？已经写好的文件保持不变。"});
        // The third page is finished before the run stops, and the fourth is never written.
        QCOMPARE(files_in(m_harness->folder() + "/out"),
                 (QStringList{"000001.tif", "000002.tif", "000003.tif"}));
        // The counter keeps the point reached: three of four.
        QCOMPARE(counter->text(), "3/4");
        // Pending events are processed so the close takes effect before visibility is checked.
        QCoreApplication::processEvents();
        QVERIFY(!m_page->isVisible());
    }

  private:
    // Owns the page; the four pointers below are its children and are not owned by the test.
    std::unique_ptr<CDlgSplit> m_page;
    CDropEdit* m_source = nullptr;
    CDropEdit* m_folder = nullptr;
    QLineEdit* m_digits = nullptr;
    QComboBox* m_mode = nullptr;
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included at the end, which the
// next line does.
PLICORA_GUI_TEST_MAIN(DlgSplitTest)
#include "dlg_split_test.moc"
