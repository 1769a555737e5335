// Pictures of the merge and split pages in the middle of a run: a folder of scanned pages is
// merged (the picture taken while the fifth file goes in), then the merged book is split (the
// picture taken at its fifth page). Saves mergePage-running.png and splitPage-running.png into
// the folder given as the first argument. Exit 0 when both were saved and every character the
// pages show has a glyph. Before the merge, the preview of its sources with their pictures is
// saved as mergePreview.png.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <tiffio.h>
#include <vector>

#include "gui/dlg_merge_file.h"
#include "gui/dlg_split.h"
#include "gui/drop_edit.h"
#include "gui/main_sheet.h"
#include "gui/merge_preview.h"
#include "gui/message_box.h"
#include "gui/path_static.h"
#include "gui/startup.h"
#include "merge/error_log.h"

namespace {

constexpr int page_count = 12;
constexpr int pictured = 4; // 0-based: the fifth file or page
// With --paced, the files before the pictured one take this long each, so that the picture
// shows the time left as a run of real scans would.
bool paced = false;
constexpr int paced_milliseconds = 600;

// A page of a scanned book: 1-bit, a few text-like bars, Group 4.
bool write_scan(const QString& path, int seed)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (tiff == nullptr)
        return false;
    const uint32_t width = 256;
    const uint32_t height = 360;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<uint8_t> row(width / 8);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        const bool text_line = (y / 6) % 3 != 0 && y > 30 && y < height - 30;
        for (uint32_t x = 0; x < row.size(); ++x)
            row[x] = text_line && x > 2 && x + 3 < row.size() && (x * 7 + y / 18 + seed) % 5 != 0
                         ? 0xEE
                         : 0x00;
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return ok;
}

QString missing_glyphs(const QWidget& page)
{
    QString missing;
    auto check = [&missing](const QWidget& widget, const QString& text) {
        const QFontMetrics metrics(widget.font());
        for (const char32_t c : text.toUcs4())
            if (c > 0x7f && !metrics.inFontUcs4(c))
                missing += QString::fromUcs4(&c, 1);
    };
    for (const QLabel* label : page.findChildren<QLabel*>())
        check(*label, label->text());
    for (const QAbstractButton* button : page.findChildren<QAbstractButton*>())
        check(*button, button->text());
    for (const CPathStatic* line : page.findChildren<CPathStatic*>())
        check(*line, line->text());
    return missing;
}

// Presses the page's start button; when the worker waits at the pictured position and the
// page shows it (`shown`), saves the window into `file`, then lets the run go on.
int picture_run(CMainSheet& sheet, CFontablePage& page,
                const std::function<void(WorkerHook)>& set_hook, const std::function<bool()>& shown,
                const QString& file)
{
    std::atomic<bool> waiting{false};
    std::atomic<bool> released{false};
    set_hook([&](int position) {
        if (paced && position < pictured)
            std::this_thread::sleep_for(std::chrono::milliseconds(paced_milliseconds));
        if (position != pictured)
            return;
        waiting = true;
        for (int i = 0; i < 30000 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    int faults = 0;
    bool saved = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &page, [&] {
        if (!waiting || released || !shown())
            return;
        saved = sheet.grab().save(file);
        const QString missing = missing_glyphs(page);
        if (!missing.isEmpty()) {
            std::fprintf(stderr, "no glyph for \"%s\"\n", qPrintable(missing));
            ++faults;
        }
        released = true;
    });
    probe.start(1);
    page.findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    probe.stop();
    set_hook({});
    if (!saved) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
        ++faults;
    }
    return faults;
}

// Opens the merge page's preview, waits until every row in view has its picture, saves it.
int picture_preview(CDlgMergeFile& page, const QString& file)
{
    page.findChild<QPushButton*>(QStringLiteral("previewButton"))->click();
    auto* preview = page.findChild<CMergePreview*>();
    if (preview == nullptr)
        return 1;
    preview->resize(560, 430);
    CSourceListModel* model = preview->model();
    QTableView* view = preview->view();
    QElapsedTimer waited;
    waited.start();
    auto all_shown = [&] {
        const int first = view->rowAt(0);
        const int last = view->rowAt(view->viewport()->height() - 1);
        return first >= 0 && model->hasPicture(first) &&
               model->hasPicture(last < 0 ? model->rowCount() - 1 : last);
    };
    while (!all_shown() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    int faults = all_shown() ? 0 : 1;
    if (!preview->grab().save(file)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
        ++faults;
    }
    const QString missing = missing_glyphs(*preview);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "no glyph for \"%s\"\n", qPrintable(missing));
        ++faults;
    }
    preview->close();
    return faults;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QTemporaryDir> home;
    if (std::getenv("PLICORA_HOME") == nullptr) {
        home = std::make_unique<QTemporaryDir>();
        qputenv("PLICORA_HOME", home->path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--paced]\n", argv[0]);
        return 2;
    }
    paced = arguments.contains(QStringLiteral("--paced"));
    const QDir folder(arguments.at(1));
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/书库-XXXXXX"));
    const QString scans = work.filePath(QStringLiteral("古籍扫描"));
    if (!folder.mkpath(QStringLiteral(".")) || !QDir().mkpath(scans)) {
        std::fprintf(stderr, "cannot create the folders\n");
        return 2;
    }
    for (int i = 1; i <= page_count; ++i)
        if (!write_scan(scans + QStringLiteral("/第%1页.tif").arg(i, 3, 10, QLatin1Char('0')), i)) {
            std::fprintf(stderr, "cannot write the scans\n");
            return 2;
        }
    setUpLanguageAndFont(app);
    const StartupScope startup(arguments);
    // The closing messages are answered at once.
    MessageBox::setResponder([](const MessageBox::Request&) { return QMessageBox::Ok; });

    CMainSheet sheet;
    int faults = 0;
    QTimer::singleShot(0, &sheet, [&] {
        auto* merge = qobject_cast<CDlgMergeFile*>(sheet.page(0));
        auto* split = qobject_cast<CDlgSplit*>(sheet.page(1));
        if (merge == nullptr || split == nullptr) {
            ++faults;
            sheet.close();
            return;
        }
        sheet.tabs()->setCurrentWidget(merge);
        merge->receiveDropPath(scans, 0);
        faults += picture_preview(*merge, folder.filePath(QStringLiteral("mergePreview.png")));
        auto* merge_line = merge->findChild<CPathStatic*>(QStringLiteral("progressLine"));
        auto* merge_bar = merge->findChild<QProgressBar*>(QStringLiteral("runProgress"));
        faults += picture_run(
            sheet, *merge, [merge](WorkerHook hook) { merge->setWorkerHook(std::move(hook)); },
            [&] {
                return merge_line->text().endsWith(QStringLiteral("第005页.tif")) &&
                       merge_bar->text() == QStringLiteral("5/12");
            },
            folder.filePath(QStringLiteral("mergePage-running.png")));

        sheet.tabs()->setCurrentWidget(split);
        split->receiveDropPath(scans + QStringLiteral(".tif"), 0);
        auto* counter = split->findChild<QLabel*>(QStringLiteral("pageCounter"));
        faults += picture_run(
            sheet, *split, [split](WorkerHook hook) { split->setWorkerHook(std::move(hook)); },
            [&] { return counter->text() == QStringLiteral("5/12"); },
            folder.filePath(QStringLiteral("splitPage-running.png")));
        sheet.close();
    });
    sheet.exec();
    MessageBox::setResponder({});
    return faults == 0 ? 0 : 1;
}
