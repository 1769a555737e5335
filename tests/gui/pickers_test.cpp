// The file and folder pickers and the path checks, with their messages.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "gui/app_icons.h"
#include "gui/file_pickers.h"
#include "gui/path_checks.h"
#include "gui/shell_open.h"
#include "gui/support/gui_test_base.h"

namespace {

// Answers the file dialog that the next exec() opens by choosing `path`, checking its title.
void choose_in_titled_file_dialog(const QString& path)
{
    // The zero-delay timer fires inside the modal loop that the next run() starts, so this must be
    // called before run(). A failing QVERIFY or QCOMPARE here returns from the lambda only.
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择文件"));
        dialog->selectFile(path);
        // accept is a slot of QDialog, so it can be invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace

class PickersTest : public GuiTestBase
{
    Q_OBJECT

  private slots:
    // Each filter string becomes Qt's list form, one "Name (patterns)" entry per type with the
    // catch-all last.
    void filtersInQtsForm()
    {
        QCOMPARE(CSingleFileSel::nameFilters(QString::fromUtf8(tiff_filter)),
                 (QStringList{"TIFF Files (*.tif *.tiff)", "All Files (*)"}));
        QCOMPARE(CSingleFileSel::nameFilters(QString::fromUtf8(text_filter)),
                 (QStringList{"Text Files (*.txt)", "All Files (*)"}));
    }

    // Open needs the file to exist and reports a missing one, while Save accepts a missing file
    // silently. The last three rows use characters some file systems refuse; here each is accepted
    // because this file system holds the name.
    void chosenPathChecks_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("open existing") << true << "a.tif" << true << true << "";
        QTest::newRow("open missing")
            << true << "b.tif" << false << false << "指定的文件不存在或文件名异常。";
        QTest::newRow("save missing") << false << "c.txt" << false << true << "";
        // Any name the file system holds.
        QTest::newRow("question mark, open") << true << "问号?.tif" << true << true << "";
        QTest::newRow("colon and backslash, save") << false << "a:b\\c.txt" << false << true << "";
        QTest::newRow("final full stop, open") << true << "scan." << true << true << "";
    }
    void chosenPathChecks()
    {
        QFETCH(bool, open);
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        const QString path = QDir(m_harness->folder()).filePath(name);
        if (exists)
            m_harness->writeFile(name, "x");
        const auto mode = open ? CSingleFileSel::Mode::Open : CSingleFileSel::Mode::Save;
        QCOMPARE(CSingleFileSel::acceptPath(nullptr, mode, path), accepted);
        // A message holding "%1" gets the path filled in. An empty message means no dialog is
        // expected at all.
        const QStringList expected =
            message.isEmpty() ? QStringList{}
                              : QStringList{message.contains("%1") ? message.arg(path) : message};
        QCOMPARE(m_harness->messageTexts(), expected);
    }

    void fileDialogReturnsTheCheckedPath()
    {
        // Each picker runs its own modal dialog, so a fresh choose call is queued before each
        // run().
        const QString existing = m_harness->writeFile("scan.tif", "x");
        CSingleFileSel open(CSingleFileSel::Mode::Open, ".tif", tiff_filter, nullptr);
        choose_in_titled_file_dialog(existing);
        QVERIFY(open.run());
        QCOMPARE(open.path(), existing);

        // The default extension goes on a name typed without one.
        CSingleFileSel save(CSingleFileSel::Mode::Save, ".txt", text_filter, nullptr);
        choose_in_titled_file_dialog(QDir(m_harness->folder()).filePath("result"));
        QVERIFY(save.run());
        // "result" is typed without an extension, so the Save picker appends its default ".txt".
        QCOMPARE(save.path(), QDir(m_harness->folder()).filePath("result.txt"));

        // A name that only this file system allows is picked like any other.
        const QString odd = m_harness->writeFile("问号?.tif", "x");
        CSingleFileSel picked(CSingleFileSel::Mode::Open, ".tif", tiff_filter, nullptr);
        choose_in_titled_file_dialog(odd);
        QVERIFY(picked.run());
        QCOMPARE(picked.path(), odd);
        QVERIFY(m_harness->messages().isEmpty());
    }

    // Without a desktop that offers its own dialogs (the offscreen platform has no theme
    // with them), Qt's dialogs are used even when the application allows the desktop's, and
    // the checks apply to what they return.
    void qtDialogsWhereTheDesktopHasNone()
    {
        // Native dialogs are allowed for this test only; the attribute is set back to true at the
        // end.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
        QVERIFY(!desktopPickersAvailable());
        bool widgets = false;
        // Queued before the picker's timer, this one fires first in the same modal loop. It
        // records whether the open dialog has a QLineEdit, which Qt's own file dialog has.
        QTimer::singleShot(0, [&widgets] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            widgets = dialog != nullptr && dialog->findChild<QLineEdit*>() != nullptr;
        });
        // A name with "?" is a name this system holds: it comes back as chosen.
        const QString odd = m_harness->writeFile("odd?.tif", "x");
        choose_in_titled_file_dialog(odd);
        CSingleFileSel open(CSingleFileSel::Mode::Open, ".tif", tiff_filter, nullptr);
        QVERIFY(open.run());
        QCOMPARE(open.path(), odd);
        QVERIFY(widgets);
        QVERIFY(m_harness->messageTexts().isEmpty());

        QStringList seen;
        choose_in_next_folder_dialog(m_harness->folder(), seen);
        CFolderDlg folder(QStringLiteral("选择文件夹"), QStringLiteral("请选择："), QString(),
                          false, nullptr);
        // The folder dialog reports success as 1 and returns the folder chosen.
        QCOMPARE(folder.run(), 1);
        QCOMPARE(folder.path(), m_harness->folder());
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    }

    void folderDialogValidatesWhatIsTyped_data()
    {
        QTest::addColumn<QString>("typed"); // relative to the harness folder; "/" alone is root
        QTest::addColumn<bool>("accepted");
        QTest::newRow("existing folder") << "sub" << true;
        QTest::newRow("existing file, returned as it is") << "sub/file.txt" << true;
        QTest::newRow("root") << "/" << true;
        QTest::newRow("missing folder") << "none" << false;
        QTest::newRow("trailing slash") << "sub/" << true;
        QTest::newRow("component ending in a full stop") << "dot./x" << true;
        QTest::newRow("component beginning with a blank") << " lead" << true;
        QTest::newRow("colon, backslash, question mark") << "a:b\\c?" << true;
        QTest::newRow("home folder") << "~/sub" << true;
        QTest::newRow("missing network path") << "//server/share" << false;
    }
    void folderDialogValidatesWhatIsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QDir(m_harness->folder()).mkpath("sub");
        QDir(m_harness->folder()).mkpath("dot./x");
        QDir(m_harness->folder()).mkpath(" lead");
        QDir(m_harness->folder()).mkpath("a:b\\c?");
        m_harness->writeFile("sub/file.txt", "x");
        // HOME is pointed at the harness folder so that "~/sub" resolves inside it. The scope
        // guard restores it even when a check returns early.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", m_harness->folder().toUtf8());
        const auto restore_home = qScopeGuard([&home] { qputenv("HOME", home); });
        const bool at_home = typed.startsWith('~');
        // Text starting with '/' or '~' is used as typed, so root and "//server/share" stay
        // absolute, and everything else is made absolute under the harness folder. Only "~"
        // expects a different path back: "~/sub" returns as the harness folder plus "/sub".
        const QString candidate =
            typed.startsWith('/') || at_home ? typed : m_harness->folder() + '/' + typed;
        const QString expected = at_home ? m_harness->folder() + typed.mid(1) : candidate;

        CFolderDlg dialog("选择存放 TIFF 文件的文件夹", "请选择文件夹：", m_harness->folder(),
                          false, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* edit = dialog.findChild<QLineEdit*>("folderPath");
        auto* ok = dialog.findChild<QPushButton*>("okButton");
        // OK starts enabled, with the initial folder in place.
        QVERIFY(ok->isEnabled());
        edit->setText(candidate);
        ok->click();
        if (accepted) {
            QVERIFY(m_harness->messages().isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.path(), expected);
        } else {
            QCOMPARE(
                m_harness->messageTexts(),
                QStringList{
                    QStringLiteral("您所指定的文件夹\n\n%1\n\n无效。请重新指定。").arg(candidate)});
            QCOMPARE(m_harness->messages().front().icon, QMessageBox::Warning);
            QVERIFY(dialog.isVisible());
            QCOMPARE(QApplication::focusWidget(), edit);
            QVERIFY(dialog.path().isEmpty());
        }
    }

    void folderDialogFollowsTheTree()
    {
        QDir(m_harness->folder()).mkpath("a/b");
        const QString initial = m_harness->folder() + "/a";
        // A fourth argument of true gives the dialog a new-folder button; the plain dialog below,
        // built with false, has none.
        CFolderDlg dialog("选择存放 TIFF 文件的文件夹", "请选择源文件夹：", initial, true, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("选择存放 TIFF 文件的文件夹"));
        QVERIFY(dialog.findChild<QPushButton*>("newFolderButton") != nullptr);
        auto* edit = dialog.findChild<QLineEdit*>("folderPath");
        QCOMPARE(edit->text(), initial);
        auto* tree = dialog.findChild<QTreeView*>("folderTree");
        // Focus starts on the tree rather than on the path field.
        QCOMPARE(QApplication::focusWidget(), tree);
        const auto* model = static_cast<const QFileSystemModel*>(tree->model());
        // Selecting in the tree writes the selection's path into the field. Clearing the selection
        // empties the field and disables OK.
        tree->setCurrentIndex(model->index(initial + "/b"));
        QCOMPARE(edit->text(), initial + "/b");
        QVERIFY(dialog.findChild<QPushButton*>("okButton")->isEnabled());
        tree->setCurrentIndex(QModelIndex());
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!dialog.findChild<QPushButton*>("okButton")->isEnabled());

        CFolderDlg plain("c", "p", initial, false, nullptr);
        QVERIFY(plain.findChild<QPushButton*>("newFolderButton") == nullptr);
    }

    // Opened on a deep folder, the dialog shows it expanded and in view; a new folder renamed
    // in place is chosen under its new name.
    void folderDialogShowsItsFolderAndTakesARenamedNewOne()
    {
        // The start folder is four levels deep and has a child, so the dialog must expand it and
        // scroll to it.
        const QString initial = m_harness->folder() + "/书库/甲/乙/丙";
        QVERIFY(QDir().mkpath(initial + "/子"));
        CFolderDlg dialog("c", "p", initial, true, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* tree = dialog.findChild<QTreeView*>("folderTree");
        const auto* model = static_cast<const QFileSystemModel*>(tree->model());
        const QModelIndex start = model->index(initial);
        // QFileSystemModel loads folders in the background, so expansion and scrolling are awaited
        // with QTRY rather than checked at once.
        QTRY_VERIFY(tree->isExpanded(start));
        QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(start)));
        QCOMPARE(tree->currentIndex(), start);

        dialog.findChild<QPushButton*>("newFolderButton")->click();
        QLineEdit* editor = nullptr;
        // The in-place rename editor is a QLineEdit on the tree's viewport, and it appears only
        // after the click has been processed.
        QTRY_VERIFY((editor = tree->viewport()->findChild<QLineEdit*>()) != nullptr);
        editor->setText("第一册");
        // Return commits the new name. The path field then follows the renamed folder, which is
        // again awaited.
        QTest::keyClick(editor, Qt::Key_Return);
        auto* edit = dialog.findChild<QLineEdit*>("folderPath");

        QTRY_COMPARE(edit->text(), initial + "/第一册");
        dialog.findChild<QPushButton*>("okButton")->click();
        QVERIFY(m_harness->messages().isEmpty());
        QCOMPARE(dialog.path(), initial + "/第一册");
        QVERIFY(QFileInfo(initial + "/第一册").isDir());
    }

    // An empty extension asks for a TIFF, matched without regard to case for .tif and .TIFF;
    // ".txt" likewise matches "d.TXT". A missing file fails even with the right extension.
    void droppedPathChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("valid");
        QTest::newRow("tif") << "a.tif"
                             << "" << true;
        QTest::newRow("TIFF in capitals") << "b.TIFF"
                                          << "" << true;
        QTest::newRow("txt for a TIFF") << "c.txt"
                                        << "" << false;
        QTest::newRow("missing tif") << "none.tif"
                                     << "" << false;
        QTest::newRow("txt asked") << "d.TXT"
                                   << ".txt" << true;
        QTest::newRow("tif where txt asked") << "a.tif"
                                             << ".txt" << false;
    }
    void droppedPathChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(bool, valid);
        for (const char* file : {"a.tif", "b.TIFF", "c.txt", "d.TXT"})
            m_harness->writeFile(file, "x");
        const QString path = QDir(m_harness->folder()).filePath(name);
        // With the third argument true the check is silent. Only the call with false adds a
        // message, naming the extension asked for, or TIFF when none was given.
        QCOMPARE(IsValidTiffPath(nullptr, path, true, extension), valid);
        QVERIFY(m_harness->messages().isEmpty());
        QCOMPARE(IsValidTiffPath(nullptr, path, false, extension), valid);
        const QString message =
            "请选择一个有效的" + (extension.isEmpty() ? "TIFF" : extension) + "文件。";
        QCOMPARE(m_harness->messageTexts(), valid ? QStringList{} : QStringList{message});
    }

    void folderChecks()
    {
        const QString file = m_harness->writeFile("f.tif", "x");
        // A file is not a folder. True as the third argument again suppresses the message, so only
        // the two failing calls with false add one each.
        QVERIFY(IsValidFolder(nullptr, m_harness->folder(), false));
        QVERIFY(!IsValidFolder(nullptr, file, true));
        QVERIFY(m_harness->messages().isEmpty());
        QVERIFY(!IsValidFolder(nullptr, file, false));
        QVERIFY(!IsValidFolder(nullptr, m_harness->folder() + "/none", false));
        QCOMPARE(m_harness->messageTexts(),
                 (QStringList{"请选择一个有效的文件夹。", "请选择一个有效的文件夹。"}));
    }

    void openButtonsOfFolders()
    {
        // An empty path and a missing folder each give their own message and open nothing; only
        // the existing folder is handed to the harness's URL opener.
        openChosenFolder(nullptr, QString());
        openChosenFolder(nullptr, m_harness->folder() + "/none");
        openChosenFolder(nullptr, m_harness->folder());
        QCOMPARE(m_harness->messageTexts(),
                 (QStringList{"请先选择需要查看的文件夹。", "抱歉，此文件夹不存在或尚未创建。"}));
        QCOMPARE(m_harness->openedUrls(), QList<QUrl>{QUrl::fromLocalFile(m_harness->folder())});
    }
};

PLICORA_GUI_TEST_MAIN(PickersTest)
#include "pickers_test.moc"
