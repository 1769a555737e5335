// Path fields: files dropped from a file manager, copied files pasted, text pasted as text.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "gui/app_icons.h"
#include "gui/drop_edit.h"
#include "gui/support/gui_harness.h"

namespace {

QMimeData* uri_list(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

QMimeData* gnome_copied_files(const QStringList& paths)
{
    auto* data = new QMimeData;
    QByteArray bytes = "copy";
    for (const QString& path : paths)
        bytes += '\n' + QUrl::fromLocalFile(path).toEncoded();
    data->setData("x-special/gnome-copied-files", bytes);
    // GNOME Files offers the paths as text too; the field must not paste that text.
    data->setText(paths.join('\n'));
    return data;
}

} // namespace

class DropEditTest : public QObject
{
    Q_OBJECT

  private slots:
    void dropGivesTheFirstPathWithTheFieldsId()
    {
        // The field is built with an id, 1004 here, and every pathDropped signal carries that id
        // back as its second argument.
        CDropEdit edit(1004);
        edit.setText("before");
        QSignalSpy dropped(&edit, &CDropEdit::pathDropped);
        // The first path holds non-ASCII characters, so the check below shows that the URL is
        // turned back into a local path.
        std::unique_ptr<QMimeData> data(uri_list({"/tmp/书/a.tif", "/tmp/b.tif"}));
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&edit, &enter);
        // The field must accept a drag that offers a URL list before a drop on it makes sense.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPoint(2, 2), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &drop);
        QCOMPARE(dropped.size(), 1);
        // Two paths are dropped, yet only the first one is signalled.
        QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("/tmp/书/a.tif"));
        QCOMPARE(dropped.at(0).at(1).toInt(), 1004);
        // The page decides what the field shows; no file:// text lands in it.
        QCOMPARE(edit.text(), QStringLiteral("before"));
    }

    void pasteOfCopiedFilesVersusText_data()
    {
        // kind picks how the clipboard is filled. signalled is the path expected in pathDropped,
        // or empty when no signal is expected. text is what the field holds after the paste.
        QTest::addColumn<int>("kind"); // 0 uri list, 1 GNOME Files, 2 text
        QTest::addColumn<QString>("signalled");
        QTest::addColumn<QString>("text");
        QTest::newRow("uri list") << 0 << "/tmp/x y.tif"
                                  << "ab";
        QTest::newRow("GNOME Files copy") << 1 << "/tmp/x y.tif"
                                          << "ab";
        // Plain text is inserted at the cursor, so "ab" with the cursor at 1 becomes "a" + "/tmp/x
        // y.tif" + "b".
        QTest::newRow("plain text") << 2 << ""
                                    << "a/tmp/x y.tifb";
    }
    void pasteOfCopiedFilesVersusText()
    {
        QFETCH(int, kind);
        QFETCH(QString, signalled);
        QFETCH(QString, text);
        const QStringList paths{"/tmp/x y.tif", "/tmp/z.tif"};
        // QClipboard::setMimeData takes ownership of the data, which is why nothing here deletes
        // it.
        QMimeData* data = kind == 0   ? uri_list(paths)
                          : kind == 1 ? gnome_copied_files(paths)
                                      : new QMimeData;
        if (kind == 2)
            data->setText(paths.front());
        QApplication::clipboard()->setMimeData(data);

        CDropEdit edit(1001);
        edit.setText("ab");
        // The cursor sits between "a" and "b", so any inserted text shows where it went.
        edit.setCursorPosition(1);
        QSignalSpy dropped(&edit, &CDropEdit::pathDropped);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        if (signalled.isEmpty()) {
            QCOMPARE(dropped.size(), 0);
        } else {
            QCOMPARE(dropped.size(), 1);
            QCOMPARE(dropped.at(0).at(0).toString(), signalled);
            QCOMPARE(dropped.at(0).at(1).toInt(), 1001);
        }
        QCOMPARE(edit.text(), text);
    }

    void ctrlASelectsEverything()
    {
        CDropEdit edit(1001);
        edit.setText("/a/rather/long/path/to/a/file.tif");
        edit.setCursorPosition(3);
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A must select the whole path wherever the cursor was.
        QCOMPARE(edit.selectedText(), edit.text());
    }
};

PLICORA_GUI_TEST_MAIN(DropEditTest)
#include "drop_edit_test.moc"
