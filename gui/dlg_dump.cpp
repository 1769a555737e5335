/*
 * Drives the structure page: a TIFF field and a text result field, browse and open buttons, drops,
 * and a start button. Start checks the request, runs the dump through runAndWait and reports the
 * outcome. Paths move from the edits into m_tiff_path and m_result_path through exchange before
 * each action. m_result_chosen tells whether the result path came from the user or from the
 * default derived from the TIFF.
 */
#include "gui/dlg_dump.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "dump/dump_request.h"
#include "gui/app_icons.h"
#include "gui/control_ids.h"
#include "gui/drop_edit.h"
#include "gui/file_pickers.h"
#include "gui/message_box.h"
#include "gui/page_widgets.h"
#include "gui/path_checks.h"
#include "gui/run_and_wait.h"
#include "gui/shell_open.h"
#include "ui_dlg_dump.h"

CDlgDump::CDlgDump(QWidget* parent) : CFontablePage(parent)
{
    Ui::CDlgDump ui;
    ui.setupUi(this);
    m_tiff_edit = ui.tiffPath;
    m_result_edit = ui.resultPath;
    m_progress = ui.progressLine;

    m_tiff_edit->setControlId(control_id::tiff_path);
    m_result_edit->setControlId(control_id::output_path);
    ui.browseTiff->setIcon(app_icons::browse());
    ui.openTiff->setIcon(app_icons::open());
    ui.browseResult->setIcon(app_icons::browse());
    ui.openResult->setIcon(app_icons::open());

    connect(ui.startButton, &QPushButton::clicked, this, &CDlgDump::start);
    connect(ui.browseTiff, &QToolButton::clicked, this, &CDlgDump::chooseTiff);
    connect(ui.browseResult, &QToolButton::clicked, this, &CDlgDump::chooseResult);
    connect(ui.openTiff, &QToolButton::clicked, this, &CDlgDump::openTiff);
    connect(ui.openResult, &QToolButton::clicked, this, &CDlgDump::openResult);
    for (CDropEdit* edit : {m_tiff_edit, m_result_edit})
        connect(edit, &CDropEdit::pathDropped, this, &CDlgDump::receiveDropPath);
}

int CDlgDump::GetPageId() const
{
    return page_id::structure;
}

QString CDlgDump::title() const
{
    return QStringLiteral("文件结构");
}

QIcon CDlgDump::tabIcon() const
{
    return app_icons::structureTab();
}

// ToVariables reads both edits into the members through expandHome; the other direction writes the
// members back as they are.
void CDlgDump::exchange(Exchange direction)
{
    if (direction == Exchange::ToVariables) {
        m_tiff_path = expandHome(m_tiff_edit->text());
        m_result_path = expandHome(m_result_edit->text());
    } else {
        m_tiff_edit->setText(m_tiff_path);
        m_result_edit->setText(m_result_path);
    }
}

// A new TIFF resets the result to the default derived from it and clears m_result_chosen, so a
// result picked for an earlier TIFF is dropped.
void CDlgDump::takeTiffPath(const QString& path)
{
    m_tiff_path = path;
    m_result_path = QString::fromStdWString(dump_default_output(path.toStdWString()));
    m_result_chosen = false;
    m_tiff_edit->setText(m_tiff_path);
    m_result_edit->setText(m_result_path);
}

void CDlgDump::onDropPath(const QString& path, int control_id)
{
    // The edits are read first, so text typed into the field that is not replaced is kept.
    exchange(Exchange::ToVariables);
    // A drop on the result field is checked against the .txt extension. A drop anywhere else, the
    // window included, is taken as the TIFF.
    if (control_id == control_id::output_path) {
        if (!IsValidTiffPath(this, path, false, QStringLiteral(".txt")))
            return;
        m_result_path = path;
        m_result_chosen = true;
        m_result_edit->setText(path);
        return;
    }
    if (IsValidTiffPath(this, path, false))
        takeTiffPath(path);
}

void CDlgDump::chooseTiff()
{
    CSingleFileSel picker(CSingleFileSel::Mode::Open, QStringLiteral(".tif"),
                          QString::fromUtf8(tiff_filter), this);
    if (picker.run()) {
        exchange(Exchange::ToVariables);
        takeTiffPath(picker.path());
    }
}

void CDlgDump::chooseResult()
{
    CSingleFileSel picker(CSingleFileSel::Mode::Save, QStringLiteral(".txt"),
                          QString::fromUtf8(text_filter), this);
    if (picker.run()) {
        // Reading the edits first keeps a TIFF path typed by hand.
        exchange(Exchange::ToVariables);
        m_result_path = picker.path();
        m_result_chosen = true;
        m_result_edit->setText(m_result_path);
    }
}

void CDlgDump::openTiff()
{
    exchange(Exchange::ToVariables);
    openChosenFile(this, m_tiff_path);
}

void CDlgDump::openResult()
{
    exchange(Exchange::ToVariables);
    openChosenFile(this, m_result_path);
}

void CDlgDump::start()
{
    exchange(Exchange::ToVariables);
    DumpRequest request{m_tiff_path.toStdWString(), m_result_path.toStdWString()};
    // The output is implied only if the user never picked it and it still equals the default for
    // the current input. For example, after takeTiffPath the result edit holds the default; if the
    // user then types another TIFF path by hand, the result no longer matches that TIFF's default
    // and counts as chosen.
    request.output_implied =
        !m_result_chosen && request.output == dump_default_output(request.input);
    const DumpRefusal refusal = dump_check(request);
    // A refused request shows its reason, and nothing runs.
    if (refusal != DumpRefusal::None) {
        MessageBox::warn(this, QString::fromStdWString(dump_words(request, refusal)));
        return;
    }

    beginRun();
    DumpOutcome outcome;
    {
        // The busy scope ends after the progress line is cleared and before any message box
        // appears.
        BusyScope busy(*this);
        m_progress->setText(QString::fromStdWString(dump_running_words()));
        // The lambda holds its own copy of the request.
        outcome = runAndWait([request] { return dump_execute(request); });
        m_progress->clear();
    }

    const QString words = QString::fromStdWString(dump_words(outcome));
    switch (outcome.status) {
    // These outcomes only warn; the result file is not opened.
    case DumpStatus::CannotCreate:
    case DumpStatus::NotTiff:
    case DumpStatus::WriteFailed:
        MessageBox::warn(this, words);
        return;
    // A damaged file still yields a result, which is opened before the warning, just as a complete
    // one is opened before its message.
    case DumpStatus::Damaged:
        ShellOpen(this, m_result_path);
        MessageBox::warn(this, words);
        return;
    case DumpStatus::Complete:
        ShellOpen(this, m_result_path);
        MessageBox::show(this, words);
        return;
    }
}
