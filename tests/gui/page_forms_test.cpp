// The pages as their forms build them: the order Tab walks, the field each label's shortcut
// lands on, an icon on every small button, and a file dropped on a path field reaching the
// page with that field's id.
#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "gui/app_icons.h"
#include "gui/dlg_dump.h"
#include "gui/dlg_merge_file.h"
#include "gui/dlg_split.h"
#include "gui/drop_edit.h"
#include "gui/support/gui_test_base.h"

namespace {

using Buddies = QList<QPair<QString, QString>>; // label text, the field it leads to
using FieldIds = QList<QPair<QString, int>>;    // path field, its control id

// Any kind other than "merge" or "split" builds the dump page, which is why the "structure" row
// passes "dump".
std::unique_ptr<CFontablePage> make_page(const QString& kind)
{
    if (kind == "merge")
        return std::make_unique<CDlgMergeFile>();
    if (kind == "split")
        return std::make_unique<CDlgSplit>();
    return std::make_unique<CDlgDump>();
}

// The controls Tab reaches, in order, starting from the page.
QStringList tab_chain(QWidget& page)
{
    QStringList names;
    // The focus chain is circular, so walking from the page's successor until the page itself
    // comes back visits each widget once. Only visible widgets that take focus by Tab count, and a
    // widget with no object name appears as an empty string.
    for (QWidget* widget = page.nextInFocusChain(); widget != &page;
         widget = widget->nextInFocusChain())
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
            names << widget->objectName();
    return names;
}

} // namespace

class PageFormsTest : public GuiTestBase
{
    Q_OBJECT

  private slots:
    // Each row gives the page kind, the Tab order by object name, each label's text with its
    // buddy's name, and each drop field with the control id expected next to the dropped path.
    void formsBuildThePages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<Buddies>("buddies");
        QTest::addColumn<FieldIds>("fields");
        QTest::newRow("merge") << "merge"
                               << QStringList{"sourceFolder",  "browseFolder",   "sortOrder",
                                              "previewButton", "addJpg",         "addBmp",
                                              "addPng",        "addGif",         "verifyJpeg",
                                              "limitCheck",    "filesPerOutput", "eachFolderCheck",
                                              "outputPath",    "browseOutput",   "openOutput",
                                              "startButton",   "openLog"}
                               << Buddies{{"1、需要合并的TIFF文件存放在文件夹(&F):",
                                           "sourceFolder"},
                                          {"2、合并前先排序(&O):", "sortOrder"},
                                          {"3、合并后的TIFF存为(&T):", "outputPath"}}
                               << FieldIds{{"sourceFolder", 1003}, {"outputPath", 1001}};
        QTest::newRow("split") << "split"
                               << QStringList{"sourcePath",   "browseSource", "openSource",
                                              "digits",       "jpegMode",     "pageRanges",
                                              "outputFolder", "browseFolder", "openFolder",
                                              "startButton"}
                               << Buddies{{"1、需要拆分的TIFF文件(&F):", "sourcePath"},
                                          {"2、拆分后的文件名(&D):", "digits"},
                                          {"JPEG压缩页(&M):", "jpegMode"},
                                          {"页码范围(&R):", "pageRanges"},
                                          {"3、拆分后的TIFF存到文件夹(&O):", "outputFolder"}}
                               << FieldIds{{"sourcePath", 1003}, {"outputFolder", 1001}};
        QTest::newRow("structure")
            << "dump" << QStringList{"tiffPath",     "browseTiff", "openTiff",   "resultPath",
                                     "browseResult", "openResult", "startButton"}
            << Buddies{{"需要查看的TIFF文件(&F):", "tiffPath"},
                       {"导出TIFF文件结构，存为文本文件(&T):", "resultPath"}}
            << FieldIds{{"tiffPath", 1004}, {"resultPath", 1001}};
    }
    void formsBuildThePages()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, tabs);
        QFETCH(Buddies, buddies);
        QFETCH(FieldIds, fields);
        const std::unique_ptr<CFontablePage> page = make_page(kind);
        // tab_chain skips hidden widgets, so the page must be on screen before the chain is read.
        QVERIFY(showAndWait(*page));
        QCOMPARE(tab_chain(*page), tabs);

        Buddies found;
        // The list is compared as a whole, so the labels must come in the order findChildren
        // yields them as well as lead to the right buddies.
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->buddy() != nullptr)
                found.append({label->text(), label->buddy()->objectName()});
        QCOMPARE(found, buddies);

        // Alt and a letter reaches each labelled field and each button with text, no letter
        // twice on a page.
        QStringList keys;
        // QKeySequence::mnemonic gives an empty sequence for text without an ampersand, so the
        // contains check catches a label or button with no letter. Comparing the set's size with
        // the list's size catches a letter used twice.
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->buddy() != nullptr)
                keys << QKeySequence::mnemonic(label->text()).toString();
        // Tool buttons are left out of the letter check; the loop below requires an icon and a
        // tooltip on each of them instead.
        for (const QAbstractButton* button : page->findChildren<QAbstractButton*>())
            if (!button->text().isEmpty() && qobject_cast<const QToolButton*>(button) == nullptr)
                keys << QKeySequence::mnemonic(button->text()).toString();
        QVERIFY(!keys.contains(QString()));
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

        for (const QToolButton* button : page->findChildren<QToolButton*>()) {
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
        }

        // The page is told which field a file landed on; a field without its id would pass
        // the drop off as one on the window.
        QSignalSpy received(page.get(), &CFontablePage::dropPathReceived);
        // The dropped path is never created; only its arrival in the signal, unchanged, is
        // checked.
        const QString path = m_harness->folder() + "/dropped";
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        for (const auto& [name, id] : fields) {
            auto* field = page->findChild<CDropEdit*>(name);
            QVERIFY2(field != nullptr, qPrintable(name));
            // Each field gets a drag-enter before the drop, the order in which a real drag
            // delivers them.
            QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(field, &enter);
            QDropEvent drop(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &drop);
            // The emptiness check comes first because takeLast on an empty spy is invalid. Taking
            // the entry also removes it before the next field is tried.
            QVERIFY2(!received.isEmpty(), qPrintable(name));
            QCOMPARE(received.takeLast(), (QList<QVariant>{path, id}));
        }
        // Messages recorded during the drops are discarded before the test ends.
        m_harness->clearMessages();
    }
};

PLICORA_GUI_TEST_MAIN(PageFormsTest)
#include "page_forms_test.moc"
