#include "gui/dlg_split.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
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
#include "settings/para_block.h"
#include "split/split_request.h"

namespace {

constexpr int digits_id = 1006;
constexpr int mode_id = 1011;
constexpr int counter_id = 1008;

} // namespace

QString UnwrittenPagesMessage(const std::vector<int>& pages)
{
    return QString::fromStdWString(split_unwritten_pages_words(pages));
}

CDlgSplit::CDlgSplit(QWidget* parent) : CFontablePage(parent)
{
    setObjectName(QStringLiteral("splitPage"));

    auto* source_label = new QLabel(QStringLiteral("1、需要拆分的TIFF文件:"), this);
    m_source_edit = new CDropEdit(control_id::input_path, this);
    m_source_edit->setObjectName(QStringLiteral("sourcePath"));
    source_label->setBuddy(m_source_edit);
    QToolButton* browse_source =
        MakeIconButton(app_icons::browse(), "browseSource", QStringLiteral("选择文件"), this);
    QToolButton* open_source =
        MakeIconButton(app_icons::open(), "openSource", QStringLiteral("打开文件"), this);

    auto* name_label = new QLabel(QStringLiteral("2、拆分后的文件名:"), this);
    m_digits_edit = new QLineEdit(this);
    m_digits_edit->setObjectName(QStringLiteral("digits"));
    m_digits_edit->setProperty("controlId", digits_id);
    m_digits_edit->setMaxLength(9);
    m_digits_edit->setFixedWidth(
        m_digits_edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    name_label->setBuddy(m_digits_edit);
    auto* digits_tail = new QLabel(QStringLiteral("位数字.tif"), this);
    auto* mode_label = new QLabel(QStringLiteral("JPEG压缩页:"), this);
    m_mode_combo = new QComboBox(this);
    m_mode_combo->setObjectName(QStringLiteral("jpegMode"));
    m_mode_combo->setProperty("controlId", mode_id);
    m_mode_combo->addItems({QStringLiteral("合并成单一图像"), QStringLiteral("存为JPG文件"),
                            QStringLiteral("保持原样")});
    mode_label->setBuddy(m_mode_combo);

    auto* folder_label = new QLabel(QStringLiteral("3、拆分后的TIFF存到文件夹:"), this);
    m_folder_edit = new CDropEdit(control_id::output_path, this);
    m_folder_edit->setObjectName(QStringLiteral("outputFolder"));
    folder_label->setBuddy(m_folder_edit);
    QToolButton* browse_folder =
        MakeIconButton(app_icons::browse(), "browseFolder", QStringLiteral("选择文件夹"), this);
    QToolButton* open_folder =
        MakeIconButton(app_icons::open(), "openFolder", QStringLiteral("打开文件夹"), this);

    QPushButton* start_button = MakePushButton(QStringLiteral("4、开始拆分"), "startButton", this);
    auto* working_label = new QLabel(QStringLiteral("正在处理:"), this);
    m_progress = new CPathStatic(this);
    m_progress->setObjectName(QStringLiteral("progressLine"));
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("pageCounter"));
    m_counter->setProperty("controlId", counter_id);
    m_counter->setTextFormat(Qt::PlainText);
    // Room for the widest count, so that the line does not shift while the pages go by.
    m_counter->setMinimumWidth(
        m_counter->fontMetrics().horizontalAdvance(QStringLiteral("65536/65536")));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* grid = new QGridLayout(this);
    grid->addWidget(source_label, 0, 0, 1, 3);
    grid->addWidget(m_source_edit, 1, 0);
    grid->addWidget(browse_source, 1, 1);
    grid->addWidget(open_source, 1, 2);
    grid->addItem(new QSpacerItem(0, 8), 2, 0);
    auto* name_row = new QHBoxLayout;
    name_row->addWidget(name_label);
    name_row->addWidget(m_digits_edit);
    name_row->addWidget(digits_tail);
    name_row->addSpacing(16);
    name_row->addWidget(mode_label);
    name_row->addWidget(m_mode_combo);
    name_row->addStretch(1);
    grid->addLayout(name_row, 3, 0, 1, 3);
    grid->addItem(new QSpacerItem(0, 8), 4, 0);
    grid->addWidget(folder_label, 5, 0, 1, 3);
    grid->addWidget(m_folder_edit, 6, 0);
    grid->addWidget(browse_folder, 6, 1);
    grid->addWidget(open_folder, 6, 2);
    grid->addItem(new QSpacerItem(0, 8), 7, 0);
    grid->addWidget(start_button, 8, 0, 1, 3, Qt::AlignHCenter);
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(working_label);
    progress_row->addWidget(m_progress, 1);
    progress_row->addWidget(m_counter);
    grid->addLayout(progress_row, 9, 0, 1, 3);
    grid->setRowStretch(10, 1);
    grid->setColumnStretch(0, 1);

    setTabOrder(m_source_edit, browse_source);
    setTabOrder(browse_source, open_source);
    setTabOrder(open_source, m_digits_edit);
    setTabOrder(m_digits_edit, m_mode_combo);
    setTabOrder(m_mode_combo, m_folder_edit);
    setTabOrder(m_folder_edit, browse_folder);
    setTabOrder(browse_folder, open_folder);
    setTabOrder(open_folder, start_button);

    connect(start_button, &QPushButton::clicked, this, &CDlgSplit::start);
    connect(browse_source, &QToolButton::clicked, this, &CDlgSplit::chooseSource);
    connect(browse_folder, &QToolButton::clicked, this, &CDlgSplit::chooseFolder);
    connect(open_source, &QToolButton::clicked, this, &CDlgSplit::openSource);
    connect(open_folder, &QToolButton::clicked, this, &CDlgSplit::openFolder);
    for (CDropEdit* edit : {m_source_edit, m_folder_edit})
        connect(edit, &CDropEdit::pathDropped, this, &CFontablePage::receiveDropPath);
    // Progress arrives from the worker thread; the page's thread shows it.
    connect(
        this, &CDlgSplit::pageStarted, this,
        [this](int number, int count) {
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
    m_source_path = path;
    m_folder = QString::fromStdWString(split_default_folder(path.toStdWString()));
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
    const SplitPreparedRun run = split_prepare(request);
    if (run.refusal != SplitRefusal::None) {
        MessageBox::warn(this, QString::fromStdWString(split_words(run.refusal)));
        return;
    }

    beginRun();
    SplitOutcome outcome;
    {
        BusyScope busy(*this);
        m_progress->setText(QString::fromStdWString(split_reading_words()));
        outcome = RunAndWait([&]() {
            return split_execute(
                run,
                [this](int number, int count, const std::wstring&) {
                    emit pageStarted(number, count);
                    workerReached(number - 1);
                },
                {}, stopFlag());
        });
        flushRunProgress();
        m_progress->setText(QString());
    }

    const SplitWords words = split_words(outcome);
    for (const std::wstring& warning : words.warnings)
        MessageBox::warn(this, QString::fromStdWString(warning));
    // The window closes on the user's request without further messages.
    if (!words.completion.empty())
        MessageBox::show(this, QString::fromStdWString(words.completion));
    closeIfAskedDuringRun();
}
