// The merge page's preview: the sources in the order the merge takes them for every order the
// page offers, following the order and kinds while open, and pictures held for the rows in
// view only, even for a folder of a thousand files.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <memory>

#include "gui/app_icons.h"
#include "gui/dlg_merge_file.h"
#include "gui/drop_edit.h"
#include "gui/merge_preview.h"
#include "gui/support/gui_test_base.h"
#include "merge/error_log.h"
#include "merge/merge_request.h"
#include "support/jpeg_encoder.h"
#include "support/scratch_files.h"
#include "support/tiff_fixtures.h"

namespace {

// Writes a one-page uncompressed gray TIFF into a scratch folder and returns its bytes. This lets
// tests copy one file under many names without encoding it each time. qFatal ends the run if the
// write fails.
QByteArray small_tiff()
{
    fixtures::ScratchFolder scratch;
    fixtures::PageSpec page = fixtures::gray_page(COMPRESSION_NONE);
    if (!fixtures::write_tiff(scratch.file("page.tif"), {page}))
        qFatal("cannot write a TIFF");
    const std::vector<uint8_t> bytes = fixtures::read_file(scratch.file("page.tif"));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Reads the names row by row, giving the order the preview shows.
QStringList listed(const CSourceListModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.name(row);
    return names;
}

} // namespace

class MergePreviewTest : public GuiTestBase
{
    Q_OBJECT

  protected:
    // Shows a fresh merge page with its source field pointing at an empty src folder inside the
    // harness folder and its output set to book.tif.
    void initWidgets() override
    {
        error_log_init_path();
        m_page = std::make_unique<CDlgMergeFile>();
        QVERIFY(showAndWait(*m_page));
        m_src = m_harness->folder() + "/src";
        QDir(m_harness->folder()).mkdir("src");
        m_page->findChild<CDropEdit*>("sourceFolder")->setText(m_src);
        m_page->findChild<CDropEdit*>("outputPath")->setText(m_harness->folder() + "/book.tif");
    }
    // Destroying the page also destroys any preview, since openPreview finds the preview among the
    // page's children.
    void cleanupWidgets() override { m_page.reset(); }

    // Clicks the preview button and looks for the preview among the page's children. Returns null
    // if there is no preview or if it never gets exposed.
    CMergePreview* openPreview()
    {
        m_page->findChild<QPushButton*>("previewButton")->click();
        auto* preview = m_page->findChild<CMergePreview*>();
        if (preview != nullptr && !QTest::qWaitForWindowExposed(preview))
            return nullptr;
        return preview;
    }

    // The names the merge itself would take, in its order, from what the page holds now.
    QStringList mergeOrder()
    {
        MergeRequest request;
        request.folder = m_src.toStdWString();
        // The combo box index is cast straight to SourceSortOrder, so the items must follow the
        // enum's order.
        request.order = static_cast<SourceSortOrder>(
            m_page->findChild<QComboBox*>("sortOrder")->currentIndex());
        request.add_jpg = m_page->findChild<QCheckBox*>("addJpg")->isChecked();
        request.output = (m_harness->folder() + "/book.tif").toStdWString();
        // run.names is the list the merge would take, in its order, which is what the preview must
        // match.
        const MergePreparedRun run = merge_prepare(request);
        QStringList names;
        for (const std::wstring& name : run.names)
            names << QString::fromStdWString(name);
        return names;
    }

    std::unique_ptr<CDlgMergeFile> m_page;
    QString m_src;

  private slots:
    void theOrderIsTheMergesAndFollowsThePage()
    {
        const QByteArray tiff = small_tiff();
        // The names mix numbers of different widths, prefixes, letter case, spaces and a leading
        // "!", so different orders give different lists.
        for (const char* name : {"p10.tif", "p2.tif", "cov001.tif", "bok002.tif", "leg3.tif",
                                 "A 7 b.tif", "a 12.TIF", "!1.tif"})
            m_harness->writeFile(QStringLiteral("src/") + name, tiff);
        fixtures::JpegSpec spec;
        const std::vector<uint8_t> jpeg = fixtures::make_jpeg(spec);
        // The JPEG is listed only when addJpg is checked: 8 rows without it and 9 with it.
        m_harness->writeFile("src/p5.jpg", QByteArray(reinterpret_cast<const char*>(jpeg.data()),
                                                      qsizetype(jpeg.size())));
        CMergePreview* preview = openPreview();
        QVERIFY(preview != nullptr);
        auto* sort = m_page->findChild<QComboBox*>("sortOrder");
        QSet<QStringList> orders;
        // The preview is left open: changing the order on the page sorts it again.
        for (int order = 0; order < sort->count(); ++order) {
            sort->setCurrentIndex(order);
            const QStringList shown = listed(*preview->model());
            QCOMPARE(shown.size(), 8);
            QCOMPARE(shown, mergeOrder());
            orders.insert(shown);
        }
        // The names tell the orders apart, or the comparison above would prove little.
        QVERIFY(orders.size() >= 3);
        // Ticking addJpg while the preview is open must put the JPEG where the merge would take
        // it.
        m_page->findChild<QCheckBox*>("addJpg")->setChecked(true);
        QCOMPARE(listed(*preview->model()).size(), 9);
        QCOMPARE(listed(*preview->model()), mergeOrder());
    }

    void picturesOnlyForTheRowsInView()
    {
        const QByteArray tiff = small_tiff();
        // The names run from 0001.tif to 1000.tif, zero-padded to four digits.
        for (int i = 1; i <= 1000; ++i)
            m_harness->writeFile(QStringLiteral("src/%1.tif").arg(i, 4, 10, QChar('0')), tiff);
        CMergePreview* preview = openPreview();
        QVERIFY(preview != nullptr);
        preview->resize(500, 400);
        CSourceListModel* model = preview->model();
        QTableView* view = preview->view();
        // Listed at once; what the files hold is read later, and only for rows in view.
        QCOMPARE(model->rowCount(), 1000);
        // Row 999 is far out of view, so its page count has not been read and the placeholder
        // shows.
        QCOMPARE(
            model->data(model->index(999, CSourceListModel::Pages), Qt::DisplayRole).toString(),
            QStringLiteral("…"));

        // Gives the first and last rows that touch the viewport. rowAt returns -1 below the last
        // row, in which case the model's last row is used.
        auto in_view = [&] {
            const int first = view->rowAt(0);
            const int last = view->rowAt(view->viewport()->height() - 1);
            return std::make_pair(first, last < 0 ? model->rowCount() - 1 : last);
        };
        auto check_pictures = [&] {
            const auto [first, last] = in_view();
            // Pictures arrive later, so QTRY_VERIFY waits for both ends of the visible range.
            QTRY_VERIFY(model->hasPicture(first) && model->hasPicture(last));
            // First no more pictures than rows in view, then exactly as many, so pictures of rows
            // outside the view are not held.
            QVERIFY(model->pictureCount() <= last - first + 1);
            QCOMPARE(model->pictureCount(), last - first + 1);
            // Once its picture is loaded, the first visible row shows 1 page and an image as its
            // decoration.
            QCOMPARE(model->data(model->index(first, CSourceListModel::Pages), Qt::DisplayRole),
                     QVariant(1));
            QVERIFY(model->data(model->index(first, CSourceListModel::Name), Qt::DecorationRole)
                        .canConvert<QImage>());
        };
        check_pictures();
        const int top_last = in_view().second;
        // At 500 by 400, the first screenful holds more than one row and fewer than 50.
        QVERIFY(top_last > 0 && top_last < 50);

        // Scrolling to the bottom must load the new rows and let go of the earlier pictures, row 0
        // among them.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        check_pictures();
        QVERIFY(!model->hasPicture(0));
        QVERIFY(in_view().first > top_last);
        // Row 500 was in neither view, so it still shows the placeholder.
        QCOMPARE(
            model->data(model->index(500, CSourceListModel::Pages), Qt::DisplayRole).toString(),
            QStringLiteral("…"));

        // A closed preview holds no pictures.
        preview->close();
        QCOMPARE(model->pictureCount(), 0);
    }

    void fileSizeWords_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("words");
        QTest::newRow("bytes") << qint64(1023) << "1023 字节";
        // Below 1024 the count is given in bytes. From 1024 up it is given in KB with one decimal,
        // so 1536 / 1024 gives 1.5 KB; MB and GB follow at each further factor of 1024.
        QTest::newRow("kilobytes") << qint64(1536) << "1.5 KB";
        QTest::newRow("megabytes") << qint64(5) * 1024 * 1024 << "5.0 MB";
        QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 << "3.0 GB";
    }
    void fileSizeWords()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, words);
        QCOMPARE(fileSizeText(bytes), words);
    }
};

PLICORA_GUI_TEST_MAIN(MergePreviewTest)
#include "merge_preview_test.moc"
