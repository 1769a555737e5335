// The page display chooser: the column text, the dialog's choice and its refusal,
// and what the sheet writes and asks afterwards.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <climits>
#include <functional>
#include <memory>

#include "gui/app_icons.h"
#include "gui/main_sheet.h"
#include "gui/page_chooser.h"
#include "gui/support/gui_test_base.h"
#include "platform/private_profile.h"

Q_DECLARE_METATYPE(std::vector<ReportColumn>)

namespace {

// Expected texts, compared exactly against what the harness records. The question follows a
// changed page choice, the failure notice follows a restart that does not succeed, and
// empty_choice is the refusal when OK is pressed with no row checked.
const QString restart_question =
    QStringLiteral("您所更改的设置将在下次启动本软件时生效。您现在想重新启动吗？");
const QString restart_failed =
    QStringLiteral("由于种种原因，重新启动失败，请在退出后重新运行本软件。");
const QString empty_choice = QStringLiteral("抱歉，一个不选是不行的，总得选点什么。");
// Row titles in the order three_pages gives them, which is also the sheet's full tab order.
const QStringList all_titles{"文件合并", "文件拆分", "文件结构"};

// Marks a page hidden by writing the key "Page_<id>" with value 1 under [HidePage] in the
// harness's INI file. A failed write fails the test, but QVERIFY returns only from this helper, so
// the calling test runs on.
void hide_page(const GuiHarness& harness, int page_id)
{
    const std::wstring key = L"Page_" + std::to_wstring(page_id);
    QVERIFY(platform::write_private_profile_string(L"HidePage", key, std::wstring_view(L"1"),
                                                   harness.iniPath().toStdWString()));
}

// A file that cannot be opened reads as an empty array, so a missing INI file and an empty one
// compare the same.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The INI file as text, without its byte-order mark.
QString ini_text(const GuiHarness& harness)
{
    // Without the UTF-16 little-endian mark this returns an empty string. Otherwise it skips the
    // two mark bytes and reads the rest as 16-bit units, and the integer division drops a trailing
    // odd byte.
    const QByteArray bytes = file_bytes(harness.iniPath());
    if (!bytes.startsWith("\xff\xfe"))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                              (bytes.size() - 2) / 2);
}

// Collects each row's check state in row order, the form every expectation here compares against.
QList<bool> checks(const CReportList& list)
{
    QList<bool> checked;
    for (int row = 0; row < list.rowCount(); ++row)
        checked << list.isChecked(row);
    return checked;
}

// Three pages with ids 0, 1 and 2 in title order; with these, bit i of the hidden mask corresponds
// to row i, as rowsFollowTheHiddenMask shows.
std::vector<CDlgPageSel::Page> three_pages()
{
    return {{0, all_titles[0]}, {1, all_titles[1]}, {2, all_titles[2]}};
}

// Runs `drive` on the chooser once the sheet's "显示设置" has opened it; a modal window
// that is not the chooser is closed so that the test cannot hang.
bool drive_chooser(CMainSheet& sheet, std::function<void(CDlgPageSel&)> drive)
{
    // The zero-delay timer is queued before the click, so it fires inside the modal event loop the
    // click starts, once the dialog is active. The lambda therefore runs before this function
    // returns, while the reference to found is still live. If no modal window is up when it fires,
    // nothing happens and found stays false.
    bool found = false;
    QTimer::singleShot(0, [&found, drive] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* chooser = qobject_cast<CDlgPageSel*>(modal)) {
            found = true;
            drive(*chooser);
        } else if (modal != nullptr) {
            modal->close();
        }
    });
    // The click returns only after the modal window has closed, so found is read after drive has
    // run.
    sheet.findChild<QPushButton*>("choosePagesButton")->click();
    return found;
}

} // namespace

class PageChooserTest : public GuiTestBase
{
    Q_OBJECT

  private slots:
    // Each row is layout text and the columns parseColumnLayout should give. Entries split on ';'
    // and fields on ','. With two fields the second is the width; with three, the middle one is
    // the alignment.
    void columnLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<ReportColumn>>("columns");
        using C = ReportColumn;
        const Qt::Alignment left = Qt::AlignLeft, centre = Qt::AlignHCenter, right = Qt::AlignRight;
        // The chooser's own layout: one left-aligned column 335 wide, matching what
        // rowsFollowTheHiddenMask checks on the dialog.
        QTest::newRow("the chooser's")
            << "显示页面, 335" << std::vector<C>{{"显示页面", left, 335}};
        // Alignment codes: 1 centres, 2 aligns right, and 0 or any other value (7 here, with
        // blanks around it) aligns left.
        QTest::newRow("alignments")
            << "A,1,50;B,2,60;C,0,70;D, 7 ,80"
            << std::vector<C>{
                   {"A", centre, 50}, {"B", right, 60}, {"C", left, 70}, {"D", left, 80}};
        // A width of zero, a negative width or one with no digits becomes 1.
        QTest::newRow("width below one")
            << "A,0;B,-5;C,abc" << std::vector<C>{{"A", left, 1}, {"B", left, 1}, {"C", left, 1}};
        // Leading blanks, tabs and a plus sign are skipped, and reading stops at the first
        // non-digit, so "+25px" gives 25. Fields after the third are ignored, so "2,3,4" gives
        // right alignment and width 3.
        QTest::newRow("digits up to the first other character")
            << "A,\t +25px;B,2,3,4" << std::vector<C>{{"A", left, 25}, {"B", right, 3}};
        // Parsing stops at the first entry with no comma and drops the well-formed entries after
        // it, so only A survives.
        QTest::newRow("an entry without a comma ends it")
            << "A,10;B;C,30" << std::vector<C>{{"A", left, 10}};
        QTest::newRow("trailing separator") << "A,10;" << std::vector<C>{{"A", left, 10}};
        QTest::newRow("empty") << "" << std::vector<C>{};
        // An empty first entry stops parsing at once, so nothing is returned even though a valid
        // entry follows.
        QTest::newRow("empty first entry") << ";A,10" << std::vector<C>{};
        QTest::newRow("empty title") << ",80" << std::vector<C>{{"", left, 80}};
        // The title keeps its blanks, while the width " 9" still reads as 9.
        QTest::newRow("title kept as written")
            << " 页 ,1, 9" << std::vector<C>{{" 页 ", centre, 9}};
        // A width past int's range is clamped to INT_MAX; a negative one past it falls below one
        // and becomes 1.
        QTest::newRow("overflow stays in range")
            << "A,99999999999999999999;B,1,-99999999999999999999"
            << std::vector<C>{{"A", left, INT_MAX}, {"B", centre, 1}};
    }
    // The sizes are compared first, so a wrong count fails before any element is indexed.
    void columnLayout()
    {
        QFETCH(QString, text);
        QFETCH(std::vector<ReportColumn>, columns);
        const std::vector<ReportColumn> parsed = parseColumnLayout(text);
        QCOMPARE(parsed.size(), columns.size());
        for (size_t i = 0; i < parsed.size(); ++i) {
            QCOMPARE(parsed[i].title, columns[i].title);
            QCOMPARE(parsed[i].alignment, columns[i].alignment);
            QCOMPARE(parsed[i].width, columns[i].width);
        }
    }

    // "X" has no comma, so parsing stops there and addColumns reports 2 columns. The second header
    // is right-aligned from its code 2, while rows added to the first column take its code 1 and
    // are centred.
    void reportListBuildsItsColumns()
    {
        CReportList list;
        QCOMPARE(list.addColumns("名称,1,120;大小,2,60;X"), 2);
        QCOMPARE(list.columnCount(), 2);
        QCOMPARE(list.horizontalHeaderItem(0)->text(), QStringLiteral("名称"));
        QCOMPARE(list.columnWidth(0), 120);
        QCOMPARE(list.columnWidth(1), 60);
        QCOMPARE(list.horizontalHeaderItem(1)->textAlignment() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignRight));
        list.addRow("a", true);
        list.addRow("b", false);
        QCOMPARE(checks(list), (QList<bool>{true, false}));
        QCOMPARE(list.item(0, 0)->textAlignment() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignHCenter));
        // A row that does not exist reads as unchecked rather than failing.
        QVERIFY(!list.isChecked(5));
    }

    // Bit i of the mask hides row i: 2 hides only the second row, and 5 (binary 101) hides the
    // first and third.
    void rowsFollowTheHiddenMask_data()
    {
        QTest::addColumn<uint>("hidden");
        QTest::addColumn<QList<bool>>("checked");
        QTest::newRow("none hidden") << 0u << QList<bool>{true, true, true};
        QTest::newRow("split hidden") << 2u << QList<bool>{true, false, true};
        QTest::newRow("merge and structure hidden") << 5u << QList<bool>{false, true, false};
    }
    void rowsFollowTheHiddenMask()
    {
        QFETCH(uint, hidden);
        QFETCH(QList<bool>, checked);
        // The titles, their order and the column layout are the same for every mask; only the
        // check states change.
        CDlgPageSel chooser(three_pages(), hidden);
        QCOMPARE(chooser.windowTitle(), QStringLiteral("页面设置"));
        CReportList* list = chooser.list();
        QCOMPARE(list->columnCount(), 1);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("显示页面"));
        QCOMPARE(list->columnWidth(0), 335);
        QStringList rows;
        for (int row = 0; row < list->rowCount(); ++row)
            rows << list->item(row, 0)->text();
        QCOMPARE(rows, all_titles);
        QCOMPARE(checks(*list), checked);
    }

    void okReturnsTheUncheckedRowsAsHidden()
    {
        CDlgPageSel chooser(three_pages(), 0);
        chooser.show();
        chooser.list()->setChecked(2, false);
        chooser.findChild<QPushButton*>("okButton")->click();
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
        // Only row 2 is unchecked, so the mask returned is 1 << 2 = 4, and accepting raises no
        // message.
        QCOMPARE(chooser.hiddenMask(), 4u);
        QVERIFY(m_harness->messages().isEmpty());
    }

    // The dialog opens with mask 2. "checkNoneButton" clears every row, and OK is then refused
    // with one message, leaving the dialog open and the rows still unchecked.
    void checkNoneThenOkIsRefused()
    {
        CDlgPageSel chooser(three_pages(), 2);
        chooser.show();
        chooser.findChild<QPushButton*>("checkNoneButton")->click();
        chooser.findChild<QPushButton*>("okButton")->click();
        QCOMPARE(m_harness->messageTexts(), QStringList{empty_choice});
        QVERIFY(chooser.isVisible());
        QCOMPARE(checks(*chooser.list()), (QList<bool>{false, false, false}));
        // "全选" then OK is accepted with nothing hidden.
        chooser.findChild<QPushButton*>("checkAllButton")->click();
        QCOMPARE(checks(*chooser.list()), (QList<bool>{true, true, true}));
        chooser.findChild<QPushButton*>("okButton")->click();
        QVERIFY(!chooser.isVisible());
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
        QCOMPARE(chooser.hiddenMask(), 0u);
    }

    void cancelReturnsNothing()
    {
        CDlgPageSel chooser(three_pages(), 0);
        chooser.show();
        chooser.list()->setChecked(0, false);
        chooser.findChild<QPushButton*>("cancelButton")->click();
        QCOMPARE(chooser.result(), int(QDialog::Rejected));
        // Cancelling reports a mask of 0 even though row 0 was unchecked, so nothing of the edited
        // choice is returned after Rejected.
        QCOMPARE(chooser.hiddenMask(), 0u);
    }

    // The harness's answer is queued before the click because the restart question is asked inside
    // it.
    void hidingAPageWritesItsKeyAndRestarts()
    {
        CMainSheet sheet;
        sheet.show();
        m_harness->answerNext(QMessageBox::Yes);
        const bool found = drive_chooser(sheet, [](CDlgPageSel& chooser) {
            chooser.list()->setChecked(2, false);
            chooser.findChild<QPushButton*>("okButton")->click();
        });
        QVERIFY(found);
        QCOMPARE(m_harness->messageTexts(), QStringList{restart_question});
        // Unchecking the third row writes exactly one key, Page_145, in CRLF lines under
        // [HidePage]. Answering Yes then requests one restart and closes the sheet.
        QCOMPARE(ini_text(*m_harness).count(QStringLiteral("Page_")), 1);
        QVERIFY(ini_text(*m_harness).contains(QStringLiteral("[HidePage]\r\nPage_145=1\r\n")));
        QCOMPARE(m_harness->restartRequests(), 1);
        QVERIFY(!sheet.isVisible());
        // The next start.
        CMainSheet next;
        // A fresh sheet reads the INI when it is built, so it shows only the first two tabs.
        QCOMPARE(tab_titles(next), (QStringList{"文件合并", "文件拆分"}));
    }

    // Page 146 is hidden before the sheet is built, so the sheet's tabs lack the second title.
    // Page 129 is hidden afterwards and leaves the tabs alone, yet the chooser opens with both
    // first rows unchecked, because it reads the file each time.
    void theChooserReadsTheFileNotTheTabs()
    {
        hide_page(*m_harness, 146);
        CMainSheet sheet;
        sheet.show();
        hide_page(*m_harness, 129);
        m_harness->answerNext(QMessageBox::No);
        QList<bool> shown;
        const bool found = drive_chooser(sheet, [&shown](CDlgPageSel& chooser) {
            shown = checks(*chooser.list());
            chooser.findChild<QPushButton*>("checkAllButton")->click();
            chooser.findChild<QPushButton*>("okButton")->click();
        });
        QVERIFY(found);
        // Rows 0 and 1 unchecked match the two keys now in the file, not the one tab missing from
        // the sheet.
        QCOMPARE(shown, (QList<bool>{false, false, true}));
        // Every page shown again: the section goes, no key is written; No keeps the tabs.
        QCOMPARE(m_harness->messageTexts(), QStringList{restart_question});
        QVERIFY(!ini_text(*m_harness).contains(QStringLiteral("HidePage")));
        QVERIFY(!ini_text(*m_harness).contains(QStringLiteral("Page_")));
        // Even with No the INI is left without the section; only the restart is skipped.
        QCOMPARE(m_harness->restartRequests(), 0);
        QVERIFY(sheet.isVisible());
        QCOMPARE(tab_titles(sheet), (QStringList{"文件合并", "文件结构"}));
    }

    // Both rows end with the mask the sheet started with: OK on the unchanged choice, or a change
    // discarded by reject.
    void unchangedChoiceWritesAndAsksNothing_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled after a change") << false;
    }
    void unchangedChoiceWritesAndAsksNothing()
    {
        QFETCH(bool, confirm);
        hide_page(*m_harness, 146);
        // The INI's bytes are taken before the sheet exists and compared byte for byte afterwards,
        // so any change to the file fails the test.
        const QByteArray before = file_bytes(m_harness->iniPath());
        CMainSheet sheet;
        sheet.show();
        const bool found = drive_chooser(sheet, [confirm](CDlgPageSel& chooser) {
            if (confirm) {
                chooser.findChild<QPushButton*>("okButton")->click();
            } else {
                chooser.list()->setChecked(0, false);
                // reject() closes the chooser as Rejected without pressing any button.
                chooser.reject();
            }
        });
        QVERIFY(found);
        QVERIFY(m_harness->messages().isEmpty());
        QCOMPARE(file_bytes(m_harness->iniPath()), before);
        QVERIFY(sheet.isVisible());
    }

    void failedRestartIsToldAndTheSheetStillCloses()
    {
        CMainSheet sheet;
        sheet.show();
        m_harness->setRestartSucceeds(false);
        m_harness->answerNext(QMessageBox::Yes);
        // applyPageChoice is called directly with old mask 0 and new mask 1, skipping the chooser.
        // The new bit hides the first page, which is written as Page_129.
        applyPageChoice(sheet, 0, 1);
        // A failed restart adds a second message with only an OK button. The sheet still closes
        // and the key stays written.
        QCOMPARE(m_harness->messageTexts(), (QStringList{restart_question, restart_failed}));
        QCOMPARE(m_harness->messages().last().buttons,
                 QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(m_harness->restartRequests(), 1);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(platform::get_private_profile_string(L"HidePage", L"Page_129", L"",
                                                      m_harness->iniPath().toStdWString()),
                 std::wstring(L"1"));
    }
};

PLICORA_GUI_TEST_MAIN(PageChooserTest)
#include "page_chooser_test.moc"
