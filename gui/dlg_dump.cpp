#include "gui/dlg_dump.h"

#include <QGridLayout>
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

CDlgDump::CDlgDump(QWidget* parent) : CFontablePage(parent)
{
    setObjectName(QStringLiteral("dumpPage"));
    auto* tiff_label = new QLabel(QStringLiteral("需要查看的TIFF文件:"), this);
    m_tiff_edit = new CDropEdit(control_id::tiff_path, this);
    m_tiff_edit->setObjectName(QStringLiteral("tiffPath"));
    tiff_label->setBuddy(m_tiff_edit);
    QToolButton* browse_tiff =
        MakeIconButton(app_icons::browse(), "browseTiff", QStringLiteral("选择文件"), this);
    QToolButton* open_tiff =
        MakeIconButton(app_icons::open(), "openTiff", QStringLiteral("打开文件"), this);

    auto* result_label = new QLabel(QStringLiteral("导出TIFF文件结构，存为文本文件:"), this);
    m_result_edit = new CDropEdit(control_id::output_path, this);
    m_result_edit->setObjectName(QStringLiteral("resultPath"));
    result_label->setBuddy(m_result_edit);
    QToolButton* browse_result =
        MakeIconButton(app_icons::browse(), "browseResult", QStringLiteral("选择文件"), this);
    QToolButton* open_result =
        MakeIconButton(app_icons::open(), "openResult", QStringLiteral("打开文件"), this);

    QPushButton* start_button = MakePushButton(QStringLiteral("开始导出"), "startButton", this);
    auto* working_label = new QLabel(QStringLiteral("正在处理:"), this);
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("progressLine"));
    m_progress->setTextFormat(Qt::PlainText);

    auto* grid = new QGridLayout(this);
    grid->addWidget(tiff_label, 0, 0, 1, 3);
    grid->addWidget(m_tiff_edit, 1, 0);
    grid->addWidget(browse_tiff, 1, 1);
    grid->addWidget(open_tiff, 1, 2);
    grid->addItem(new QSpacerItem(0, 12), 2, 0);
    grid->addWidget(result_label, 3, 0, 1, 3);
    grid->addWidget(m_result_edit, 4, 0);
    grid->addWidget(browse_result, 4, 1);
    grid->addWidget(open_result, 4, 2);
    grid->addItem(new QSpacerItem(0, 12), 5, 0);
    grid->addWidget(start_button, 6, 0, 1, 3, Qt::AlignHCenter);
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(working_label);
    progress_row->addWidget(m_progress, 1);
    grid->addLayout(progress_row, 7, 0, 1, 3);
    grid->setRowStretch(8, 1);

    setTabOrder(m_tiff_edit, browse_tiff);
    setTabOrder(browse_tiff, open_tiff);
    setTabOrder(open_tiff, m_result_edit);
    setTabOrder(m_result_edit, browse_result);
    setTabOrder(browse_result, open_result);
    setTabOrder(open_result, start_button);

    connect(start_button, &QPushButton::clicked, this, &CDlgDump::start);
    connect(browse_tiff, &QToolButton::clicked, this, &CDlgDump::chooseTiff);
    connect(browse_result, &QToolButton::clicked, this, &CDlgDump::chooseResult);
    connect(open_tiff, &QToolButton::clicked, this, &CDlgDump::openTiff);
    connect(open_result, &QToolButton::clicked, this, &CDlgDump::openResult);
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
    return app_icons::structure_tab();
}

void CDlgDump::exchange(Exchange direction)
{
    if (direction == Exchange::ToVariables) {
        m_tiff_path = m_tiff_edit->text();
        m_result_path = m_result_edit->text();
    } else {
        m_tiff_edit->setText(m_tiff_path);
        m_result_edit->setText(m_result_path);
    }
}

void CDlgDump::takeTiffPath(const QString& path)
{
    m_tiff_path = path;
    m_result_path = QString::fromStdWString(dump_default_output(path.toStdWString()));
    m_tiff_edit->setText(m_tiff_path);
    m_result_edit->setText(m_result_path);
}

void CDlgDump::onDropPath(const QString& path, int control_id)
{
    exchange(Exchange::ToVariables);
    if (control_id == control_id::output_path) {
        if (!IsValidTiffPath(this, path, false, QStringLiteral(".txt")))
            return;
        m_result_path = path;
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
        exchange(Exchange::ToVariables);
        m_result_path = picker.path();
        m_result_edit->setText(m_result_path);
    }
}

void CDlgDump::openTiff()
{
    exchange(Exchange::ToVariables);
    OpenChosenFile(this, m_tiff_path);
}

void CDlgDump::openResult()
{
    exchange(Exchange::ToVariables);
    OpenChosenFile(this, m_result_path);
}

void CDlgDump::start()
{
    exchange(Exchange::ToVariables);
    const DumpRequest request{m_tiff_path.toStdWString(), m_result_path.toStdWString()};
    const DumpRefusal refusal = dump_check(request);
    if (refusal != DumpRefusal::None) {
        MessageBox::warn(this, QString::fromStdWString(dump_words(refusal)));
        return;
    }

    DumpOutcome outcome;
    {
        BusyScope busy(*this);
        m_progress->setText(QString::fromStdWString(dump_running_words()));
        outcome = RunAndWait([request] { return dump_execute(request); });
        m_progress->clear();
    }

    const QString words = QString::fromStdWString(dump_words(outcome));
    switch (outcome.status) {
    case DumpStatus::CannotCreate:
    case DumpStatus::NotTiff:
    case DumpStatus::WriteFailed:
        MessageBox::warn(this, words);
        return;
    case DumpStatus::Damaged:
        ShellOpen(m_result_path);
        MessageBox::warn(this, words);
        return;
    case DumpStatus::Complete:
        ShellOpen(m_result_path);
        MessageBox::show(this, words);
        return;
    }
}
