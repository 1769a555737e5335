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
#include "gui/shell_open.h"
#include "platform/path.h"
#include "settings/para_block.h"
#include "split/split_run.h"
#include "tiffio/folder_path.h"
#include "ui_dlg_split.h"

namespace {

constexpr int max_digits = 8;
constexpr int digits_id = 1006;
constexpr int mode_id = 1011;
constexpr int counter_id = 1008;
// Past this many, the message names the first ones and the number of them all.
constexpr size_t pages_named = 20;

} // namespace

QString UnwrittenPagesMessage(const std::vector<int>& pages)
{
    QStringList numbers;
    for (size_t i = 0; i < pages.size() && i < pages_named; ++i)
        numbers << QString::number(pages[i]);
    QString text = QStringLiteral("第") + numbers.join(QStringLiteral("、")) + QStringLiteral("页");
    if (pages.size() > pages_named)
        text += QStringLiteral("等共%1页").arg(pages.size());
    return text + QStringLiteral("未能写入。");
}

CDlgSplit::CDlgSplit(QWidget* parent) : CFontablePage(parent)
{
    Ui::CDlgSplit ui;
    ui.setupUi(this);
    m_source_edit = ui.sourcePath;
    m_digits_edit = ui.digits;
    m_mode_combo = ui.jpegMode;
    m_folder_edit = ui.outputFolder;
    m_progress = ui.progressLine;
    m_counter = ui.pageCounter;

    m_source_edit->setControlId(control_id::input_path);
    m_folder_edit->setControlId(control_id::output_path);
    m_digits_edit->setProperty("controlId", digits_id);
    m_mode_combo->setProperty("controlId", mode_id);
    m_counter->setProperty("controlId", counter_id);
    ui.browseSource->setIcon(app_icons::browse());
    ui.openSource->setIcon(app_icons::open());
    ui.browseFolder->setIcon(app_icons::browse());
    ui.openFolder->setIcon(app_icons::open());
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
            if (number == 1)
                m_progress->setText(QStringLiteral("正在拆分..."));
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
    return app_icons::split_tab();
}

void CDlgSplit::exchange(Exchange direction)
{
    if (direction == Exchange::ToVariables) {
        m_source_path = m_source_edit->text();
        m_folder = m_folder_edit->text();
        // A field without an integer keeps the previous value.
        m_digits_invalid = !ParseIntegerField(m_digits_edit->text(), m_digits);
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
    m_digits = 6;
    m_mode = 1;
    CParaBlock& settings = para_block();
    settings.GetInt(m_digits, PARA_SPLIT_DIGITS, 0, max_digits);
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
    m_source_path = path;
    m_folder = RemoveExtension(path);
    exchange(Exchange::ToControls);
}

void CDlgSplit::onDropPath(const QString& path, int control_id)
{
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
    CFolderDlg picker(QStringLiteral("选择存放 TIFF 文件的文件夹"),
                      QStringLiteral("请选择文件夹："), m_folder, true, this);
    if (picker.run() != 1)
        return;
    exchange(Exchange::ToVariables);
    m_folder = picker.path();
    exchange(Exchange::ToControls);
}

void CDlgSplit::openSource()
{
    exchange(Exchange::ToVariables);
    OpenChosenFile(this, m_source_path);
}

void CDlgSplit::openFolder()
{
    exchange(Exchange::ToVariables);
    OpenChosenFolder(this, m_folder);
}

void CDlgSplit::closeRequestedWhileBusy()
{
    if (m_close_after_run)
        return;
    if (!MessageBox::ask(this, QStringLiteral("拆分尚未完成。您想停止拆分并关闭窗口吗？"
                                              "已经写好的文件保持不变。")))
        return;
    m_stop = true;
    m_close_after_run = true;
}

void CDlgSplit::start()
{
    if (!takeControls())
        return;
    if (m_digits < 0 || m_digits > max_digits) {
        MessageBox::warn(this, QStringLiteral("文件名位数必须在0到8之间，请更正。"));
        return;
    }
    if (m_source_path.isEmpty()) {
        MessageBox::warn(this, QStringLiteral("请先选择需要拆分的TIFF文件。"));
        return;
    }
    if (!PathExists(m_source_path)) {
        MessageBox::warn(this, QStringLiteral("原先选择的TIFF文件已经不存在，请重新选择。"));
        return;
    }
    if (m_folder.isEmpty()) {
        MessageBox::warn(this, QStringLiteral("请先选择存放拆分后TIFF文件的文件夹。"));
        return;
    }
    const std::wstring base = platform::add_trailing_separator(m_folder.toStdWString());
    if (!create_folder_path(base)) {
        MessageBox::warn(this, QStringLiteral("不能创建指定的TIFF文件夹，请重新选择。"));
        return;
    }

    m_stop = false;
    m_close_after_run = false;
    SplitOutcome outcome;
    {
        BusyScope busy(*this);
        m_progress->setText(QStringLiteral("获取文件结构..."));
        const std::wstring source = m_source_path.toStdWString();
        const int digits = m_digits;
        const int mode = m_mode;
        outcome = RunAndWait([&]() {
            return split_file(
                source, base, digits, mode,
                [this](int number, int count, const std::wstring&) {
                    emit pageStarted(number, count);
                    if (m_worker_hook)
                        m_worker_hook(number - 1);
                },
                {}, &m_stop);
        });
        // Progress still queued belongs to the run that has ended.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        m_progress->setText(QString());
    }

    switch (outcome.status) {
    case SplitOutcome::Status::OpenFailed:
        MessageBox::warn(this, QStringLiteral("源文件打开失败。"));
        break;
    case SplitOutcome::Status::Empty:
        MessageBox::warn(this, QStringLiteral("抱歉，这是个空文件，没法拆分。"));
        break;
    case SplitOutcome::Status::Refused:
        // A check, as those before the run: nothing was written, and no completion follows.
        MessageBox::warn(
            this, QStringLiteral("拆分后的文件会覆盖需要拆分的TIFF文件，请选择其他文件夹。"));
        break;
    case SplitOutcome::Status::Stopped:
        break;
    case SplitOutcome::Status::Done:
        if (outcome.chain_broken)
            MessageBox::warn(
                this, QString::fromStdWString(split_damaged_chain_message(outcome.page_count)));
        if (!outcome.failed_pages.empty())
            MessageBox::warn(this, UnwrittenPagesMessage(outcome.failed_pages));
        break;
    }
    // The window closes on the user's request without further messages.
    if (outcome.status != SplitOutcome::Status::Stopped &&
        outcome.status != SplitOutcome::Status::Refused)
        MessageBox::show(this, QStringLiteral("拆分完成。"));
    if (m_close_after_run)
        QMetaObject::invokeMethod(window(), "close", Qt::QueuedConnection);
}
