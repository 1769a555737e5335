/*
 * Runs the merge page. The constructor takes the widgets from the designer form and wires them.
 * `exchange` copies every control into the member variables or back, and `LoadParams`/`SaveParams`
 * keep those members in the settings block. `start` either merges the folder into one output
 * through `run`, or hands each subfolder to `startShelf`. In both cases, preparation and execution
 * go through `runAndWait`, and the engine's callback reports progress through the queued
 * `sourceStarted` signal. Handlers read the controls with `exchange(Exchange::ToVariables)` before
 * touching members, because any later `ToControls` writes every member back into its widget.
 */
#include "gui/dlg_merge_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include "gui/app_icons.h"
#include "gui/control_ids.h"
#include "gui/drop_edit.h"
#include "gui/error_log_view.h"
#include "gui/file_pickers.h"
#include "gui/merge_preview.h"
#include "gui/message_box.h"
#include "gui/path_checks.h"
#include "gui/path_static.h"
#include "gui/run_and_wait.h"
#include "gui/run_bar.h"
#include "gui/shell_open.h"
#include "merge/error_log.h"
#include "merge/merge_request.h"
#include "merge/shelf_run.h"
#include "platform/text.h"
#include "settings/para_block.h"
#include "ui_dlg_merge_file.h"

CDlgMergeFile::CDlgMergeFile(QWidget* parent) : CFontablePage(parent)
{
    // The Ui struct holds only pointers and ends with the constructor, so each widget the page
    // needs later is copied into a member; `setupUi` parents the widgets to the page.
    Ui::CDlgMergeFile ui;
    ui.setupUi(this);
    m_folder_edit = ui.sourceFolder;
    m_sort_combo = ui.sortOrder;
    m_each_check = ui.eachFolderCheck;
    m_jpg_check = ui.addJpg;
    m_bmp_check = ui.addBmp;
    m_png_check = ui.addPng;
    m_gif_check = ui.addGif;
    m_verify_check = ui.verifyJpeg;
    m_limit_check = ui.limitCheck;
    m_n_edit = ui.filesPerOutput;
    m_output_edit = ui.outputPath;
    m_progress = ui.progressLine;
    // The run bar goes into row 11 of the form's grid, spanning all three columns.
    ui.grid->addWidget(runBar(), 11, 0, 1, 3, Qt::AlignTop);

    // These ids travel with a drop to `onDropPath`, which picks a source-folder or output-file
    // rule by them.
    m_folder_edit->setControlId(control_id::input_path);
    m_output_edit->setControlId(control_id::output_path);
    ui.browseFolder->setIcon(app_icons::browse());
    ui.browseOutput->setIcon(app_icons::browse());
    ui.openOutput->setIcon(app_icons::open());
    ui.openLog->setIcon(app_icons::open());
    // Digits only, as the number field of the dialog; an empty field is still possible.
    m_n_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_n_edit));
    // Wide enough for six digits plus 12 pixels of frame.
    m_n_edit->setFixedWidth(m_n_edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                            12);

    connect(ui.startButton, &QPushButton::clicked, this, &CDlgMergeFile::start);
    connect(ui.browseFolder, &QToolButton::clicked, this, &CDlgMergeFile::chooseFolder);
    connect(ui.browseOutput, &QToolButton::clicked, this, &CDlgMergeFile::chooseOutput);
    connect(ui.openOutput, &QToolButton::clicked, this, &CDlgMergeFile::openOutput);
    connect(ui.openLog, &QToolButton::clicked, this, &CDlgMergeFile::openLog);
    connect(ui.previewButton, &QPushButton::clicked, this, &CDlgMergeFile::showPreview);
    // An open preview follows the order and the kinds chosen.
    connect(m_sort_combo, &QComboBox::currentIndexChanged, this, &CDlgMergeFile::refreshPreview);
    // Each kind toggle also re-lists an open preview; `refreshPreview` returns at once while no
    // preview exists.
    for (QCheckBox* check : {m_jpg_check, m_bmp_check, m_png_check, m_gif_check})
        connect(check, &QCheckBox::toggled, this, &CDlgMergeFile::refreshPreview);
    // Drops on either path field reach the base page's `receiveDropPath` together with the field's
    // control id.
    for (CDropEdit* edit : {m_folder_edit, m_output_edit})
        connect(edit, &CDropEdit::pathDropped, this, &CFontablePage::receiveDropPath);
    // Progress arrives from the worker thread; the page's thread shows it.
    connect(
        this, &CDlgMergeFile::sourceStarted, this,
        [this](const QString& path) { m_progress->setText(path); }, Qt::QueuedConnection);
}

int CDlgMergeFile::GetPageId() const
{
    return page_id::merge;
}

QString CDlgMergeFile::title() const
{
    return QStringLiteral("文件合并");
}

QIcon CDlgMergeFile::tabIcon() const
{
    return app_icons::mergeTab();
}

void CDlgMergeFile::exchange(Exchange direction)
{
    // Paths pass through `expandHome`. Check boxes become 0 or 1 because the settings store them
    // as integers limited to 0..1.
    if (direction == Exchange::ToVariables) {
        m_output_path = expandHome(m_output_edit->text());
        m_sort = m_sort_combo->currentIndex();
        m_folder = expandHome(m_folder_edit->text());
        m_limit = m_limit_check->isChecked() ? 1 : 0;
        // A field without an integer keeps the previous value.
        m_n_invalid = !parseIntegerField(m_n_edit->text(), m_n);
        m_add_jpg = m_jpg_check->isChecked() ? 1 : 0;
        m_add_bmp = m_bmp_check->isChecked() ? 1 : 0;
        m_add_png = m_png_check->isChecked() ? 1 : 0;
        m_add_gif = m_gif_check->isChecked() ? 1 : 0;
        m_verify = m_verify_check->isChecked() ? 1 : 0;
    } else {
        m_output_edit->setText(m_output_path);
        m_sort_combo->setCurrentIndex(m_sort);
        m_folder_edit->setText(m_folder);
        m_limit_check->setChecked(m_limit != 0);
        // The field now shows `m_n` itself, so the invalid flag from an earlier read no longer
        // applies.
        m_n_edit->setText(QString::number(m_n));
        m_n_invalid = false;
        m_jpg_check->setChecked(m_add_jpg != 0);
        m_bmp_check->setChecked(m_add_bmp != 0);
        m_png_check->setChecked(m_add_png != 0);
        m_gif_check->setChecked(m_add_gif != 0);
        m_verify_check->setChecked(m_verify != 0);
    }
}

// The invalid field gets the focus with its text selected, so the user can type over it; false
// makes `start` stop before anything runs.
bool CDlgMergeFile::takeControls()
{
    exchange(Exchange::ToVariables);
    if (!m_n_invalid)
        return true;
    MessageBox::warn(this, QString::fromUtf8(integer_field_message));
    m_n_edit->setFocus();
    m_n_edit->selectAll();
    return false;
}

void CDlgMergeFile::LoadParams()
{
    // The defaults are set before reading, so they remain wherever `GetInt` does not assign. Sort
    // is read in 0..5, and N between the engine's minimum and maximum files per output.
    m_sort = 1;
    m_limit = 0;
    m_n = 100;
    m_add_jpg = m_add_bmp = m_add_png = m_add_gif = 0;
    m_verify = 0;
    CParaBlock& settings = para_block();
    settings.GetInt(m_sort, PARA_MERGE_SORT, 0, 5);
    settings.GetInt(m_limit, PARA_MERGE_LIMIT_PAGE, 0, 1);
    settings.GetInt(m_n, PARA_MERGE_LIMIT_PAGE_N, merge_min_files_per_output,
                    merge_max_files_per_output);
    settings.GetInt(m_add_jpg, PARA_MERGE_ADD_JPG, 0, 1);
    settings.GetInt(m_add_bmp, PARA_MERGE_ADD_BMP, 0, 1);
    settings.GetInt(m_add_png, PARA_MERGE_ADD_PNG, 0, 1);
    settings.GetInt(m_add_gif, PARA_MERGE_ADD_GIF, 0, 1);
    settings.GetInt(m_verify, PARA_MERGE_VERIFY, 0, 1);
}

void CDlgMergeFile::SaveParams()
{
    // Writes the members as last taken from the controls, under the same keys `LoadParams` reads.
    CParaBlock& settings = para_block();
    settings.SetInt(m_sort, PARA_MERGE_SORT);
    settings.SetInt(m_limit, PARA_MERGE_LIMIT_PAGE);
    settings.SetInt(m_n, PARA_MERGE_LIMIT_PAGE_N);
    settings.SetInt(m_add_jpg, PARA_MERGE_ADD_JPG);
    settings.SetInt(m_add_bmp, PARA_MERGE_ADD_BMP);
    settings.SetInt(m_add_png, PARA_MERGE_ADD_PNG);
    settings.SetInt(m_add_gif, PARA_MERGE_ADD_GIF);
    settings.SetInt(m_verify, PARA_MERGE_VERIFY);
}

void CDlgMergeFile::takeFolder(const QString& folder)
{
    // The new output name depends on whether the current one is a PDF, so a chosen `.pdf` output
    // stays a PDF beside the new folder. Callers read the controls first, because the final
    // `ToControls` overwrites every field from the members.
    m_folder = folder;
    // A new folder keeps the kind of output chosen before.
    m_output_path = QString::fromStdWString(merge_default_output(
        folder.toStdWString(), merge_output_is_pdf(m_output_path.toStdWString())));
    exchange(Exchange::ToControls);
}

void CDlgMergeFile::onDropPath(const QString& path, int control_id)
{
    // The output field takes a TIFF file path. The source field, or a drop elsewhere on the page,
    // takes a folder; drops with any other id are ignored.
    if (control_id == control_id::output_path) {
        if (!IsValidTiffPath(this, path, false))
            return;
        // Reading first keeps edits in the other fields, which the following `ToControls` would
        // otherwise replace with stale members.
        exchange(Exchange::ToVariables);
        m_output_path = path;
        exchange(Exchange::ToControls);
        return;
    }
    if (control_id != control_id::input_path && control_id != control_id::elsewhere)
        return;
    if (!IsValidFolder(this, path, false))
        return;
    exchange(Exchange::ToVariables);
    takeFolder(path);
}

void CDlgMergeFile::chooseFolder()
{
    // This first read seeds the picker with the folder currently typed.
    exchange(Exchange::ToVariables);
    CFolderDlg picker(QString::fromUtf8(tiff_folder_picker_title),
                      QStringLiteral("请选择源文件夹："), m_folder, false, this);
    // Any result other than 1 leaves the page unchanged. The controls are read again after the
    // modal picker, so `takeFolder` writes back what they hold then.
    if (picker.run() != 1)
        return;
    exchange(Exchange::ToVariables);
    takeFolder(picker.path());
}

void CDlgMergeFile::chooseOutput()
{
    // The merge writes a PDF when the name ends in .pdf.
    CSingleFileSel picker(CSingleFileSel::Mode::Save, QStringLiteral(".tif"),
                          QString::fromUtf8(merge_output_filter), this);
    if (!picker.run())
        return;
    exchange(Exchange::ToVariables);
    m_output_path = picker.path();
    exchange(Exchange::ToControls);
}

void CDlgMergeFile::openOutput()
{
    // Reads the field first, so the file opened is the one the field shows now.
    exchange(Exchange::ToVariables);
    openChosenFile(this, m_output_path);
}

void CDlgMergeFile::openLog()
{
    error_log_view(this);
}

QString CDlgMergeFile::stopQuestion() const
{
    return QStringLiteral("合并尚未完成。您想停止合并并关闭窗口吗？");
}

MergeRequest CDlgMergeFile::request() const
{
    MergeRequest request;
    request.folder = m_folder.toStdWString();
    // The combo index is cast directly, so the combo's entries must stay in the order of
    // `SourceSortOrder`.
    request.order = static_cast<SourceSortOrder>(m_sort);
    request.add_jpg = m_add_jpg != 0;
    request.add_bmp = m_add_bmp != 0;
    request.add_png = m_add_png != 0;
    request.add_gif = m_add_gif != 0;
    request.verify_jpeg = m_verify != 0;
    request.output = m_output_path.toStdWString();
    request.limit = m_limit != 0;
    request.files_per_output = m_n;
    return request;
}

void CDlgMergeFile::showPreview()
{
    // The preview is created once, parented to the page, and reused by later calls; it is
    // re-listed before it is shown.
    if (m_preview == nullptr)
        m_preview = new CMergePreview(this);
    refreshPreview();
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
}

void CDlgMergeFile::refreshPreview()
{
    if (m_preview == nullptr)
        return;
    // The list follows the controls as they stand, including unsaved edits.
    exchange(Exchange::ToVariables);
    const MergeRequest listed = request();
    std::vector<std::wstring> names;
    try {
        // Running out of memory while listing shows the folder with no names, instead of letting
        // the exception leave the slot.
        names = merge_source_names(listed);
    } catch (const std::bad_alloc&) {
        names.clear();
    }
    m_preview->setSources(m_folder, names);
}

void CDlgMergeFile::start()
{
    if (!takeControls())
        return;
    // The each-folder option sends the same request to the shelf run, which treats it as the
    // template for every subfolder.
    if (m_each_check->isChecked()) {
        startShelf(request());
        return;
    }
    beginRun();
    const RunResult result = run(request());
    const MergeOutcome& outcome = result.outcome;
    // The run bar gets the refusal text, the stopped text, or the outcome in command-line wording.
    // `endRun` comes before any message box, so the bar already shows the result while the box
    // waits.
    if (result.refusal != MergeRefusal::None)
        endRun(QString::fromStdWString(merge_words(result.refusal)));
    else if (merge_end(outcome) == MergeEnd::Stopped)
        endRun(QString::fromStdWString(merge_stopped_words()));
    else
        endRun(QString::fromStdWString(merge_words(outcome, FrontEnd::CommandLine)));
    if (result.refusal != MergeRefusal::None) {
        // A stop asked for while the list was made ends without words.
        if (result.refusal != MergeRefusal::Stopped)
            MessageBox::warn(this, QString::fromStdWString(result.refusal_words));
    } else {
        // The message boxes use the window wording of the same outcome.
        const QString words = QString::fromStdWString(merge_words(outcome, FrontEnd::Window));
        switch (merge_end(outcome)) {
        case MergeEnd::Stopped:
            // The window closes on the user's request without further messages.
            break;
        case MergeEnd::OutputFailed:
        case MergeEnd::Refused:
            MessageBox::warn(this, words);
            break;
        case MergeEnd::Complete:
            MessageBox::show(this, words);
            break;
        case MergeEnd::WithErrors:
            // Ending with errors asks whether to open the log; a yes opens the error log view.
            if (MessageBox::ask(this, words))
                error_log_view(this);
            break;
        }
    }
    // Comes after every message box has been answered.
    closeIfAskedDuringRun();
}

void CDlgMergeFile::startShelf(const MergeRequest& book)
{
    ShelfRequest request;
    // The whole request is copied into `book` as the settings for each subfolder's merge.
    request.shelf = book.folder;
    // The name proposed for a single output stands for the default folder.
    if (book.output != merge_default_output(book.folder))
        request.output_folder = book.output;
    request.book = book;

    beginRun();
    ShelfPreparedRun prepared;
    ShelfOutcome outcome;
    bool ran = false;
    {
        // The busy scope covers both listing and execution; the progress line is cleared before
        // the scope ends.
        BusyScope busy(*this);
        m_progress->setText(QString::fromStdWString(merge_listing_words()));
        // Execution follows only when preparation refused nothing. `prepared` is moved into
        // `shelf_execute`, and after that only its refusal, already checked, is read.
        prepared = runAndWait([&] { return shelf_prepare(request, stopFlag()); });
        if (prepared.refusal == ShelfRefusal::None) {
            ran = true;
            outcome = runAndWait([&] {
                return shelf_execute(
                    std::move(prepared),
                    [this](const std::wstring& name, const std::wstring& source, size_t, size_t) {
                        // Shows "[subfolder] source" for each file; unlike `run`, this callback
                        // reports no step count to the run bar.
                        emit sourceStarted(QString::fromStdWString(L"[" + name + L"] " + source));
                    },
                    stopFlag());
            });
            flushRunProgress();
        }
        m_progress->setText(QString());
    }
    // A stopped preparation or a stopped execution ends silently. A finished shelf shows its
    // summary, or asks about the log when any subfolder had failures.
    if (!ran) {
        if (prepared.refusal != ShelfRefusal::Stopped)
            MessageBox::warn(this, QString::fromStdWString(shelf_words(prepared)));
    } else if (!outcome.stopped) {
        const QString words = QString::fromStdWString(shelf_words(outcome));
        if (outcome.books_with_failures() == 0)
            MessageBox::show(this, words);
        else if (MessageBox::ask(this, words + QString::fromStdWString(merge_log_question_words())))
            error_log_view(this);
    }
    closeIfAskedDuringRun();
}

CDlgMergeFile::RunResult CDlgMergeFile::run(const MergeRequest& request)
{
    BusyScope busy(*this);
    RunResult result;
    // The listing text stands while `merge_prepare` gathers the sources on the worker.
    m_progress->setText(QString::fromStdWString(merge_listing_words()));
    MergePreparedRun prepared = runAndWait([&] { return merge_prepare(request, {}, stopFlag()); });
    result.refusal = prepared.refusal;
    // The words are taken even when nothing was refused, before `prepared` is moved away.
    result.refusal_words = merge_words(prepared);
    if (result.refusal != MergeRefusal::None) {
        m_progress->setText(QString());
        return result;
    }
    result.outcome = runAndWait([&]() {
        return merge_execute(
            std::move(prepared),
            [this](const std::wstring& source, size_t position, size_t count) {
                emit sourceStarted(QString::fromStdWString(platform::visible_name(source)));
                workerStep(static_cast<int>(position) + 1, static_cast<int>(count));
                workerReached(static_cast<int>(position));
            },
            stopFlag());
    });
    flushRunProgress();
    // The progress line is cleared whatever the outcome, before the caller shows its result.
    m_progress->setText(QString());
    return result;
}
