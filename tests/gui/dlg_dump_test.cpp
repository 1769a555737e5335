// The structure page driven as a user drives it: fields, drops, pickers, open buttons, the
// start checks in their order, and the dump through the window.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "gui/app_icons.h"
#include "gui/control_ids.h"
#include "gui/dlg_dump.h"
#include "gui/drop_edit.h"
#include "gui/support/gui_test_base.h"
#include "support/dump_fixtures.h"

namespace {

// Builds an in-memory TIFF with `pages` identical minimal directories and copies its bytes into a
// QByteArray that writeFile accepts.
QByteArray tiff_bytes(int pages)
{
    using namespace fixtures;
    const Bytes bytes =
        build_tiff(std::vector<Directory>(size_t(pages), Directory{minimal_image()}));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A three-page file whose third directory is cut short.
QByteArray damaged_tiff_bytes()
{
    using namespace fixtures;
    // Three whole directories are built first so their offsets are known.
    const std::vector<Directory> three(3, Directory{minimal_image()});
    const Bytes whole = build_tiff(three);
    // The file is cut 7 bytes past the start of the third directory, so the header and the first
    // two pages stay whole while the third directory cannot be read in full.
    const size_t cut = directory_offsets(three)[2] + 7;
    return QByteArray(reinterpret_cast<const char*>(whole.data()), qsizetype(cut));
}

} // namespace

// Each test gets a new structure page from initWidgets and loses it in cleanupWidgets; the two
// path fields are cached as m_tiff and m_result.
class DlgDumpTest : public GuiTestBase
{
    Q_OBJECT

  protected:
    // The page is shown and awaited before any field is touched; both fields are looked up by
    // object name and must exist or the test stops here.
    void initWidgets() override
    {
        m_page = std::make_unique<CDlgDump>();
        QVERIFY(showAndWait(*m_page));
        m_tiff = m_page->findChild<CDropEdit*>("tiffPath");
        m_result = m_page->findChild<CDropEdit*>("resultPath");
        QVERIFY(m_tiff && m_result);
    }
    // Destroying the page keeps field text and state from leaking into the next test.
    void cleanupWidgets() override { m_page.reset(); }

  private slots:
    void startChecksInTheirOrder_data()
    {
        // For "@" the test uses the exact path of in.tif; elsewhere "@" inside the text is
        // replaced by the harness folder.
        QTest::addColumn<QString>("tiff");   // "@" stands for an existing TIFF file
        QTest::addColumn<QString>("result"); // "@" for the harness folder
        QTest::addColumn<QString>("message");
        // Rows follow the order of the checks: each row passes every earlier check and fails the
        // next, e.g. "no result" has a real TIFF but an empty result field.
        QTest::newRow("no TIFF") << ""
                                 << ""
                                 << "请先选择需要处理的TIFF文件。";
        QTest::newRow("TIFF gone") << "@/gone.tif"
                                   << ""
                                   << "原先选择的TIFF文件已经不存在，请重新选择。";
        QTest::newRow("no result") << "@"
                                   << ""
                                   << "请先选择结果文件。";
        // in.tif is a file, so a result path below it cannot be created.
        QTest::newRow("result under a file") << "@"
                                             << "@/in.tif/x.txt"
                                             << "不能创建指定的结果文件，请重新选择。";
        // A result equal to the TIFF is refused with the same message, so the source cannot be
        // overwritten.
        QTest::newRow("result is the TIFF itself") << "@"
                                                   << "@/in.tif"
                                                   << "不能创建指定的结果文件，请重新选择。";
    }
    void startChecksInTheirOrder()
    {
        QFETCH(QString, tiff);
        QFETCH(QString, result);
        QFETCH(QString, message);
        // in.tif is written for every row so "@" can name it; its size is checked at the end to
        // prove the start wrote nothing into it.
        const QString existing = m_harness->writeFile("in.tif", tiff_bytes(1));
        // replace() changes tiff in place, e.g. "@/gone.tif" becomes "<folder>/gone.tif".
        m_tiff->setText(tiff == "@" ? existing : tiff.replace("@", m_harness->folder()));
        m_result->setText(result.replace("@", m_harness->folder()));
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{message});
        QVERIFY(m_harness->openedUrls().isEmpty());
        // The size must still equal a freshly built one-page file.
        QCOMPARE(QFile(existing).size(), qint64(tiff_bytes(1).size()));
    }

    void dumpThroughTheWindow()
    {
        // A two-page file with a non-ASCII name and an upper-case .TIF extension.
        const QString tiff = m_harness->writeFile("扫描.TIF", tiff_bytes(2));
        // Dropping on field 0, which is not a path field, still fills the TIFF field and derives
        // the result: same folder and base name with .txt.
        m_page->receiveDropPath(tiff, 0);
        const QString result = m_harness->folder() + "/扫描.txt";
        QCOMPARE(m_result->text(), result);
        // An earlier structure text there is replaced, not appended to.
        m_harness->writeFile("扫描.txt", "TIFF Directory at offset 0x8\r\n  Image Width: 1\r\n");

        // The test expects one completion message and the result file opened.
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{"导出完成。"});
        QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl::fromLocalFile(result)});
        QFile file(result);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The planted text began "TIFF Directory", so a dump starting with "Page " shows the file
        // was replaced rather than appended to.
        QVERIFY2(text.startsWith("Page "), text.constData());
        QVERIFY(text.endsWith("\r\n"));
        // Equal counts of '\n' and "\r\n" mean every line ends with CRLF and none with a bare LF.
        QCOMPARE(text.count('\n'), text.count("\r\n"));
        // Back to idle: controls usable, progress line empty, no wait cursor.
        QVERIFY(m_page->findChild<QPushButton*>("startButton")->isEnabled());
        QVERIFY(m_tiff->isEnabled());
        QVERIFY(m_page->findChild<QLabel*>("progressLine")->text().isEmpty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Another file at the proposed name (an OCR text of the scan) is kept and named; picked
    // or dropped as the result, it is replaced as the user asked.
    void proposedResultHoldingTheUsersTextIsKept()
    {
        const QString tiff = m_harness->writeFile("scan.tif", tiff_bytes(1));
        m_page->receiveDropPath(tiff, 0);
        // scan.txt appears only after the drop proposed it, so the result field already holds its
        // path.
        const QString result = m_harness->writeFile("scan.txt", "OCR text\r\n");
        QCOMPARE(m_result->text(), result);

        // The start refuses with one message naming that path, opens nothing and leaves the user's
        // bytes as they were.
        m_page->findChild<QPushButton*>("startButton")->click();
        const QStringList messages = m_harness->messageTexts();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(result), qPrintable(messages[0]));
        QVERIFY(m_harness->openedUrls().isEmpty());
        QFile kept(result);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("OCR text\r\n"));
        kept.close();

        // Dropping the same path on the output field makes it the user's own choice, so the next
        // start overwrites it after the earlier refusal.
        m_page->receiveDropPath(result, control_id::output_path);
        m_page->findChild<QPushButton*>("startButton")->click();
        QVERIFY(m_harness->messageTexts().endsWith("导出完成。"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().startsWith("TIFF Directory at offset"));
    }

    void fileThatIsNotTiffIsSaidSo()
    {
        // The bytes begin with the PNG signature under a .tif name: field 1004 is the TIFF field,
        // the extension passes the drop, and the content is refused at start.
        const QString fake = m_harness->writeFile("photo.tif", "\x89PNG\r\n\x1a\n0000");
        m_page->receiveDropPath(fake, 1004);
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(m_harness->messageTexts(),
                 QStringList{"无法将此文件作为TIFF文件读取，没有导出任何内容。"});
        QVERIFY(m_harness->openedUrls().isEmpty());
        // A refused file leaves no result file behind.
        QVERIFY(!QFile::exists(m_result->text()));
    }

    // The damaged chain still yields a result, opened once, holding exactly the two directories
    // read before the cut; the message names page 2 as the last readable one.
    void damagedChainIsSaidSoAfterWhatWasRead()
    {
        const QString tiff = m_harness->writeFile("cut.tif", damaged_tiff_bytes());
        m_page->receiveDropPath(tiff, 1004);
        m_page->findChild<QPushButton*>("startButton")->click();
        QCOMPARE(
            m_harness->messageTexts(),
            QStringList{"导出完成。但文件损坏：第2页之后的目录无法读取，其后的内容没有导出。"});
        QCOMPARE(m_harness->openedUrls().size(), 1);
        QFile file(m_result->text());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count("TIFF Directory at offset"), 2);
    }

    void droppedPaths_data()
    {
        // Field ids used: 1004 is the TIFF field, 1001 the result field, 0 anywhere else; empty
        // expected texts mean the field stays empty.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("tiff");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        // The extension test ignores case: "A.TIFF" is accepted and the result derived as A.txt.
        QTest::newRow("TIFF in capitals on the TIFF field") << "A.TIFF" << 1004 << "A.TIFF"
                                                            << "A.txt"
                                                            << "";
        QTest::newRow("TIFF elsewhere") << "a.tif" << 0 << "a.tif"
                                        << "a.txt"
                                        << "";
        // A .txt on the result field sets only that field.
        QTest::newRow("text on the result field") << "r.txt" << 1001 << ""
                                                  << "r.txt"
                                                  << "";
        // A file of the wrong kind for its field sets nothing and explains why.
        QTest::newRow("TIFF on the result field") << "a.tif" << 1001 << ""
                                                  << ""
                                                  << "请选择一个有效的.txt文件。";
        QTest::newRow("PNG on the TIFF field") << "p.png" << 1004 << ""
                                               << ""
                                               << "请选择一个有效的TIFF文件。";
        // none.tif is never written, so a missing file dropped anywhere is refused.
        QTest::newRow("missing TIFF elsewhere") << "none.tif" << 0 << ""
                                                << ""
                                                << "请选择一个有效的TIFF文件。";
    }
    void droppedPaths()
    {
        QFETCH(QString, name);
        QFETCH(int, field);
        QFETCH(QString, tiff);
        QFETCH(QString, result);
        QFETCH(QString, message);
        // Every file holds only "x": drops check names and existence, not content.
        for (const char* file : {"A.TIFF", "a.tif", "r.txt", "p.png"})
            m_harness->writeFile(file, "x");
        const QDir folder(m_harness->folder());
        m_page->receiveDropPath(folder.filePath(name), field);
        QCOMPARE(m_tiff->text(), tiff.isEmpty() ? QString() : folder.filePath(tiff));
        QCOMPARE(m_result->text(), result.isEmpty() ? QString() : folder.filePath(result));
        QCOMPARE(m_harness->messageTexts(),
                 message.isEmpty() ? QStringList{} : QStringList{message});
    }

    void pickersSetTheFields()
    {
        const QString tiff = m_harness->writeFile("x.tiff", tiff_bytes(1));
        // The chosen path is queued for the next file dialog, which the browse click then opens.
        choose_in_next_file_dialog(tiff);
        m_page->findChild<QToolButton*>("browseTiff")->click();
        QCOMPARE(m_tiff->text(), tiff);
        // Picking the TIFF derives the result beside it with .txt.
        QCOMPARE(m_result->text(), m_harness->folder() + "/x.txt");

        const QString other = m_harness->folder() + "/other.txt";
        choose_in_next_file_dialog(other);
        // Picking the result changes only the result field.
        m_page->findChild<QToolButton*>("browseResult")->click();
        QCOMPARE(m_result->text(), other);
        QCOMPARE(m_tiff->text(), tiff);

        // Choosing the TIFF again derives the result once more.
        choose_in_next_file_dialog(tiff);
        m_page->findChild<QToolButton*>("browseTiff")->click();
        QCOMPARE(m_result->text(), m_harness->folder() + "/x.txt");
        QVERIFY(m_harness->messages().isEmpty());
    }

    // Four clicks in order: empty TIFF field, missing file, existing file, result not yet made;
    // only the existing TIFF reaches the opener.
    void openButtons()
    {
        const QString tiff = m_harness->writeFile("o.tif", tiff_bytes(1));
        auto* open_tiff = m_page->findChild<QToolButton*>("openTiff");
        auto* open_result = m_page->findChild<QToolButton*>("openResult");
        open_tiff->click();
        m_tiff->setText(m_harness->folder() + "/gone.tif");
        open_tiff->click();
        m_tiff->setText(tiff);
        open_tiff->click();
        m_result->setText(m_harness->folder() + "/o.txt");
        open_result->click();
        QCOMPARE(m_harness->messageTexts(),
                 (QStringList{"请先选择需要查看的文件。", "抱歉，此文件不存在或尚未创建。",
                              "抱歉，此文件不存在或尚未创建。"}));
        QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl::fromLocalFile(tiff)});
    }

  private:
    std::unique_ptr<CDlgDump> m_page;
    CDropEdit* m_tiff = nullptr;
    CDropEdit* m_result = nullptr;
};

PLICORA_GUI_TEST_MAIN(DlgDumpTest)
#include "dlg_dump_test.moc"
