/*
 * Runs the split page. The constructor takes the widgets from the designer form and wires them,
 * and `exchange` copies the source, folder, digits and JPEG mode between controls and members.
 * `LoadParams`/`SaveParams` keep digits and mode in the settings block. `start` reads the controls
 * and calls `split_prepare` on the page's own thread, so a refused request only shows a warning.
 * Otherwise it marks the run begun and runs `split_execute` through `runAndWait`, with each page's
 * number reaching the counter label through the queued `pageStarted` signal. The page-range field
 * is read only by `start` and is not saved.
 */
#include "gui/dlg_split.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "gui/app_icons.h"
#include "gui/control_ids.h"
#include "gui/drop_edit.h"
#include "gui/file_pickers.h"
#include "gui/message_box.h"
#include "gui/path_checks.h"
#include "gui/path_static.h"
#include "gui/run_and_wait.h"
#include "gui/run_bar.h"
#include "gui/shell_open.h"
#include "settings/para_block.h"
#include "split/split_request.h"
#include "ui_dlg_split.h"

namespace {

// Kept in the "controlId" property of the digits field, the mode combo and the counter, which are
// not `CDropEdit` fields.
constexpr int digits_id = 1006;
constexpr int mode_id = 1011;
constexpr int counter_id = 1008;

} // namespace

QString unwrittenPagesMessage(const std::vector<int>& pages)
{
    // Returns the engine's own wording, converted to a `QString`.
    return QString::fromStdWString(split_unwritten_pages_words(pages));
}

CDlgSplit::CDlgSplit(QWidget* parent) : CFontablePage(parent)
{
    Ui::CDlgSplit ui;
    ui.setupUi(this);
    m_source_edit = ui.sourcePath;
    m_digits_edit = ui.digits;
    m_pages_edit = ui.pageRanges;
    m_mode_combo = ui.jpegMode;
    m_folder_edit = ui.outputFolder;
    m_progress = ui.progressLine;
    m_counter = ui.pageCounter;
    // The run bar goes into row 10 of the form's grid, spanning three columns.
    ui.grid->addWidget(runBar(), 10, 0, 1, 3, Qt::AlignTop);

    // These ids travel with a drop to `onDropPath`, which applies a TIFF-file or folder rule by
    // them.
    m_source_edit->setControlId(control_id::input_path);
    m_folder_edit->setControlId(control_id::output_path);
    m_digits_edit->setProperty("controlId", digits_id);
    m_mode_combo->setProperty("controlId", mode_id);
    m_counter->setProperty("controlId", counter_id);
    ui.browseSource->setIcon(app_icons::browse());
    ui.openSource->setIcon(app_icons::open());
    ui.browseFolder->setIcon(app_icons::browse());
    ui.openFolder->setIcon(app_icons::open());
    // Wide enough for four digits plus 12 pixels of frame.
    m_digits_edit->setFixedWidth(
        m_digits_edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    // Room for the widest count, so that the line does not shift while the pages go by.
    m_counter->setMinimumWidth(
        m_counter->fontMetrics().horizontalAdvance(QStringLiteral("65536/65536")));

    connect(ui.startButton, &QPushButton::clicked, this, &CDlgSplit::start);
    connect(ui.browseSource, &QToolButton::clicked, this, &CDlgSplit::chooseSource);
    connect(ui.browseFolder, &QToolButton::clicked, this, &CDlgSplit::chooseFolder);
    connect(ui.openSource, &QToolButton::clicked, this, &CDlgSplit::openSource);
    connect(ui.openFolder, &QToolButton::clicked, this, &CDlgSplit::openFolder);
    for (CDropEdit* edit : {m_source_edit, m_folder_edit})
        connect(edit, &CDropEdit::pathDropped, this, &CFontablePage::receiveDropPath);
    // Progress arrives from the worker thread; the page's thread shows it.
    connect(
        this, &CDlgSplit::pageStarted, this,
        [this](int number, int count) {
            // The first page switches the progress line from the reading text to the running text;
            // later pages only update the counter, for example "3/40".
            if (number == 1)
                m_progress->setText(QString::fromStdWString(split_running_words()));
            m_counter->setText(QStringLiteral("%1/%2").arg(number).arg(count));
        },
        Qt::QueuedConnection);
}

int CDlgSplit::GetPageId() const
{
    return page_id::split;
}

QString CDlgSplit::title() const
{
    return QStringLiteral("文件拆分");
}

QIcon CDlgSplit::tabIcon() const
{
    return app_icons::splitTab();
}

void CDlgSplit::exchange(Exchange direction)
{
    if (direction == Exchange::ToVariables) {
        // Source and folder pass through `expandHome`; the page-range field is not part of the
        // exchange.
        m_source_path = expandHome(m_source_edit->text());
        m_folder = expandHome(m_folder_edit->text());
        // A field without an integer keeps the previous value.
        m_digits_invalid = !parseIntegerField(m_digits_edit->text(), m_digits);
        m_mode = m_mode_combo->currentIndex();
    } else {
        m_source_edit->setText(m_source_path);
        m_folder_edit->setText(m_folder);
        m_digits_edit->setText(QString::number(m_digits));
        m_digits_invalid = false;
        m_mode_combo->setCurrentIndex(m_mode);
    }
}

bool CDlgSplit::takeControls()
{
    // On an invalid digits field, the field gets the focus with its text selected and false stops
    // `start`.
    exchange(Exchange::ToVariables);
    if (!m_digits_invalid)
        return true;
    MessageBox::warn(this, QString::fromUtf8(integer_field_message));
    m_digits_edit->setFocus();
    m_digits_edit->selectAll();
    return false;
}

void CDlgSplit::LoadParams()
{
    // Defaults are set before reading, so they remain wherever `GetInt` does not assign. Mode is
    // read in 0..2, one value per combo entry.
    m_digits = 6;
    m_mode = 1;
    CParaBlock& settings = para_block();
    settings.GetInt(m_digits, PARA_SPLIT_DIGITS, 0, split_max_digits);
    settings.GetInt(m_mode, PARA_SPLIT_JPG2JPG, 0, 2);
}

void CDlgSplit::SaveParams()
{
    CParaBlock& settings = para_block();
    settings.SetInt(m_digits, PARA_SPLIT_DIGITS);
    settings.SetInt(m_mode, PARA_SPLIT_JPG2JPG);
}

void CDlgSplit::takeSource(const QString& path)
{
    // The output folder is always recomputed from the new source. Callers read the controls first,
    // because `ToControls` rewrites every field from the members.
    m_source_path = path;
    m_folder = QString::fromStdWString(split_default_folder(path.toStdWString()));
    exchange(Exchange::ToControls);
}

void CDlgSplit::onDropPath(const QString& path, int control_id)
{
    // The output field takes a folder. The source field, or a drop elsewhere on the page, takes a
    // TIFF file; other ids are ignored.
    if (control_id == control_id::output_path) {
        if (!IsValidFolder(this, path, true))
            return;
        exchange(Exchange::ToVariables);
        m_folder = path;
        exchange(Exchange::ToControls);
        return;
    }
    if (control_id != control_id::input_path && control_id != control_id::elsewhere)
        return;
    if (!IsValidTiffPath(this, path, false))
        return;
    exchange(Exchange::ToVariables);
    takeSource(path);
}

void CDlgSplit::chooseSource()
{
    // Open mode with `.tif` as the default extension; the picker is not seeded with the current
    // source.
    CSingleFileSel picker(CSingleFileSel::Mode::Open, QStringLiteral(".tif"),
                          QString::fromUtf8(tiff_filter), this);
    if (!picker.run())
        return;
    exchange(Exchange::ToVariables);
    takeSource(picker.path());
}

void CDlgSplit::chooseFolder()
{
    exchange(Exchange::ToVariables);
    CFolderDlg picker(QString::fromUtf8(tiff_folder_picker_title), QStringLiteral("请选择文件夹："),
                      m_folder, true, this);
    // Any result other than 1 keeps the current folder.
    if (picker.run() != 1)
        return;
    exchange(Exchange::ToVariables);
    m_folder = picker.path();
    exchange(Exchange::ToControls);
}

void CDlgSplit::openSource()
{
    exchange(Exchange::ToVariables);
    openChosenFile(this, m_source_path);
}

void CDlgSplit::openFolder()
{
    exchange(Exchange::ToVariables);
    openChosenFolder(this, m_folder);
}

QString CDlgSplit::stopQuestion() const
{
    return QStringLiteral("拆分尚未完成。您想停止拆分并关闭窗口吗？");
}

void CDlgSplit::start()
{
    if (!takeControls())
        return;
    SplitRequest request;
    request.input = m_source_path.toStdWString();
    request.folder = m_folder.toStdWString();
    request.digits = m_digits;
    request.jpeg_mode = m_mode;
    // The page ranges are trimmed and passed as text for the engine to parse.
    request.pages = m_pages_edit->text().trimmed().toStdWString();
    // Preparation runs before `beginRun`, so a refusal leaves the page out of the running state.
    const SplitPreparedRun run = split_prepare(request);
    if (run.refusal != SplitRefusal::None) {
        MessageBox::warn(this, QString::fromStdWString(split_words(run)));
        return;
    }

    beginRun();
    SplitOutcome outcome;
    {
        BusyScope busy(*this);
        m_progress->setText(QString::fromStdWString(split_reading_words()));
        // The last run's count would stand beside the new file while it is read.
        m_counter->clear();
        outcome = runAndWait([&]() {
            return split_execute(
                run,
                [this](int number, int count, const std::wstring&) {
                    emit pageStarted(number, count);
                    workerStep(number, count);
                    workerReached(number - 1);
                },
                {}, stopFlag());
        });
        flushRunProgress();
        m_progress->setText(QString());
    }

    // The run bar shows the completion text, else the first warning, else the stopped text. Every
    // warning then gets its own box.
    const SplitWords words = split_words(outcome);
    if (!words.completion.empty())
        endRun(QString::fromStdWString(words.completion));
    else if (!words.warnings.empty())
        endRun(QString::fromStdWString(words.warnings.front()));
    else
        endRun(QStringLiteral("拆分已停止。"));
    for (const std::wstring& warning : words.warnings)
        MessageBox::warn(this, QString::fromStdWString(warning));
    // The window closes on the user's request without further messages.
    if (!words.completion.empty())
        MessageBox::show(this, QString::fromStdWString(words.completion));
    // Comes after all message boxes have been answered.
    closeIfAskedDuringRun();
}
