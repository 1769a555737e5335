#include "gui/dlg_merge_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include "gui/app_icons.h"
#include "gui/control_ids.h"
#include "gui/drop_edit.h"
#include "gui/error_log_view.h"
#include "gui/file_pickers.h"
#include "gui/message_box.h"
#include "gui/path_checks.h"
#include "gui/path_static.h"
#include "gui/run_and_wait.h"
#include "gui/shell_open.h"
#include "merge/error_log.h"
#include "merge/merge_request.h"
#include "settings/para_block.h"

namespace {

QCheckBox* check_box(const QString& text, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

CDlgMergeFile::CDlgMergeFile(QWidget* parent) : CFontablePage(parent)
{
    setObjectName(QStringLiteral("mergePage"));

    auto* folder_label = new QLabel(QStringLiteral("1、需要合并的TIFF文件存放在文件夹:"), this);
    m_folder_edit = new CDropEdit(control_id::input_path, this);
    m_folder_edit->setObjectName(QStringLiteral("sourceFolder"));
    folder_label->setBuddy(m_folder_edit);
    QToolButton* browse_folder =
        MakeIconButton(app_icons::browse(), "browseFolder", QStringLiteral("选择文件夹"), this);

    auto* sort_label = new QLabel(QStringLiteral("2、合并前先排序:"), this);
    m_sort_combo = new QComboBox(this);
    m_sort_combo->setObjectName(QStringLiteral("sortOrder"));
    m_sort_combo->addItems({QStringLiteral("不排序"), QStringLiteral("按字母顺序"),
                            QStringLiteral("按结尾数字"), QStringLiteral("按超星顺序")});
    sort_label->setBuddy(m_sort_combo);

    auto* extra_label = new QLabel(QStringLiteral("顺便把这些也合并进去:"), this);
    m_jpg_check = check_box(QStringLiteral("JPG"), "addJpg", this);
    m_bmp_check = check_box(QStringLiteral("BMP"), "addBmp", this);
    m_png_check = check_box(QStringLiteral("PNG"), "addPng", this);
    m_gif_check = check_box(QStringLiteral("GIF"), "addGif", this);

    m_limit_check = check_box(QStringLiteral("每合并"), "limitCheck", this);
    m_n_edit = new QLineEdit(this);
    m_n_edit->setObjectName(QStringLiteral("filesPerOutput"));
    // Digits only, as the number field of the dialog; an empty field is still possible.
    m_n_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_n_edit));
    m_n_edit->setMaxLength(9);
    m_n_edit->setFixedWidth(m_n_edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                            12);
    auto* n_tail = new QLabel(QStringLiteral("个文件生成一个新文件"), this);

    auto* output_label = new QLabel(QStringLiteral("3、合并后的TIFF存为:"), this);
    m_output_edit = new CDropEdit(control_id::output_path, this);
    m_output_edit->setObjectName(QStringLiteral("outputPath"));
    output_label->setBuddy(m_output_edit);
    QToolButton* browse_output =
        MakeIconButton(app_icons::browse(), "browseOutput", QStringLiteral("选择文件"), this);
    QToolButton* open_output =
        MakeIconButton(app_icons::open(), "openOutput", QStringLiteral("打开文件"), this);

    QPushButton* start_button = MakePushButton(QStringLiteral("4、开始合并"), "startButton", this);
    QToolButton* open_log =
        MakeIconButton(app_icons::open(), "openLog", QStringLiteral("查看错误记录"), this);
    auto* working_label = new QLabel(QStringLiteral("正在处理:"), this);
    m_progress = new CPathStatic(this);
    m_progress->setObjectName(QStringLiteral("progressLine"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(folder_label, 0, 0, 1, 3);
    grid->addWidget(m_folder_edit, 1, 0);
    grid->addWidget(browse_folder, 1, 1);
    auto* sort_row = new QHBoxLayout;
    sort_row->addWidget(sort_label);
    sort_row->addWidget(m_sort_combo);
    sort_row->addStretch(1);
    grid->addLayout(sort_row, 2, 0, 1, 3);
    auto* extra_row = new QHBoxLayout;
    extra_row->addWidget(extra_label);
    for (QCheckBox* box : {m_jpg_check, m_bmp_check, m_png_check, m_gif_check})
        extra_row->addWidget(box);
    extra_row->addStretch(1);
    grid->addLayout(extra_row, 3, 0, 1, 3);
    auto* limit_row = new QHBoxLayout;
    limit_row->addWidget(m_limit_check);
    limit_row->addWidget(m_n_edit);
    limit_row->addWidget(n_tail);
    limit_row->addStretch(1);
    grid->addLayout(limit_row, 4, 0, 1, 3);
    grid->addItem(new QSpacerItem(0, 8), 5, 0);
    grid->addWidget(output_label, 6, 0, 1, 3);
    grid->addWidget(m_output_edit, 7, 0);
    grid->addWidget(browse_output, 7, 1);
    grid->addWidget(open_output, 7, 2);
    grid->addItem(new QSpacerItem(0, 8), 8, 0);
    auto* start_row = new QHBoxLayout;
    start_row->addStretch(1);
    start_row->addWidget(start_button);
    start_row->addWidget(open_log);
    start_row->addStretch(1);
    grid->addLayout(start_row, 9, 0, 1, 3);
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(working_label);
    progress_row->addWidget(m_progress, 1);
    grid->addLayout(progress_row, 10, 0, 1, 3);
    grid->setRowStretch(11, 1);
    grid->setColumnStretch(0, 1);

    setTabOrder(m_folder_edit, browse_folder);
    setTabOrder(browse_folder, m_sort_combo);
    setTabOrder(m_sort_combo, m_jpg_check);
    setTabOrder(m_jpg_check, m_bmp_check);
    setTabOrder(m_bmp_check, m_png_check);
    setTabOrder(m_png_check, m_gif_check);
    setTabOrder(m_gif_check, m_limit_check);
    setTabOrder(m_limit_check, m_n_edit);
    setTabOrder(m_n_edit, m_output_edit);
    setTabOrder(m_output_edit, browse_output);
    setTabOrder(browse_output, open_output);
    setTabOrder(open_output, start_button);
    setTabOrder(start_button, open_log);

    connect(start_button, &QPushButton::clicked, this, &CDlgMergeFile::start);
    connect(browse_folder, &QToolButton::clicked, this, &CDlgMergeFile::chooseFolder);
    connect(browse_output, &QToolButton::clicked, this, &CDlgMergeFile::chooseOutput);
    connect(open_output, &QToolButton::clicked, this, &CDlgMergeFile::openOutput);
    connect(open_log, &QToolButton::clicked, this, &CDlgMergeFile::openLog);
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
    return app_icons::merge_tab();
}

void CDlgMergeFile::exchange(Exchange direction)
{
    if (direction == Exchange::ToVariables) {
        m_output_path = m_output_edit->text();
        m_sort = m_sort_combo->currentIndex();
        m_folder = m_folder_edit->text();
        m_limit = m_limit_check->isChecked() ? 1 : 0;
        // A field without an integer keeps the previous value.
        m_n_invalid = !ParseIntegerField(m_n_edit->text(), m_n);
        m_add_jpg = m_jpg_check->isChecked() ? 1 : 0;
        m_add_bmp = m_bmp_check->isChecked() ? 1 : 0;
        m_add_png = m_png_check->isChecked() ? 1 : 0;
        m_add_gif = m_gif_check->isChecked() ? 1 : 0;
    } else {
        m_output_edit->setText(m_output_path);
        m_sort_combo->setCurrentIndex(m_sort);
        m_folder_edit->setText(m_folder);
        m_limit_check->setChecked(m_limit != 0);
        m_n_edit->setText(QString::number(m_n));
        m_n_invalid = false;
        m_jpg_check->setChecked(m_add_jpg != 0);
        m_bmp_check->setChecked(m_add_bmp != 0);
        m_png_check->setChecked(m_add_png != 0);
        m_gif_check->setChecked(m_add_gif != 0);
    }
}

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
    m_sort = 1;
    m_limit = 0;
    m_n = 100;
    m_add_jpg = m_add_bmp = m_add_png = m_add_gif = 0;
    CParaBlock& settings = para_block();
    settings.GetInt(m_sort, PARA_MERGE_SORT, 0, 3);
    settings.GetInt(m_limit, PARA_MERGE_LIMIT_PAGE, 0, 1);
    settings.GetInt(m_n, PARA_MERGE_LIMIT_PAGE_N, merge_min_files_per_output,
                    merge_max_files_per_output);
    settings.GetInt(m_add_jpg, PARA_MERGE_ADD_JPG, 0, 1);
    settings.GetInt(m_add_bmp, PARA_MERGE_ADD_BMP, 0, 1);
    settings.GetInt(m_add_png, PARA_MERGE_ADD_PNG, 0, 1);
    settings.GetInt(m_add_gif, PARA_MERGE_ADD_GIF, 0, 1);
}

void CDlgMergeFile::SaveParams()
{
    CParaBlock& settings = para_block();
    settings.SetInt(m_sort, PARA_MERGE_SORT);
    settings.SetInt(m_limit, PARA_MERGE_LIMIT_PAGE);
    settings.SetInt(m_n, PARA_MERGE_LIMIT_PAGE_N);
    settings.SetInt(m_add_jpg, PARA_MERGE_ADD_JPG);
    settings.SetInt(m_add_bmp, PARA_MERGE_ADD_BMP);
    settings.SetInt(m_add_png, PARA_MERGE_ADD_PNG);
    settings.SetInt(m_add_gif, PARA_MERGE_ADD_GIF);
}

void CDlgMergeFile::takeFolder(const QString& folder)
{
    m_folder = folder;
    m_output_path = QString::fromStdWString(merge_default_output(folder.toStdWString()));
    exchange(Exchange::ToControls);
}

void CDlgMergeFile::onDropPath(const QString& path, int control_id)
{
    if (control_id == control_id::output_path) {
        if (!IsValidTiffPath(this, path, false))
            return;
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
    exchange(Exchange::ToVariables);
    CFolderDlg picker(QStringLiteral("选择存放 TIFF 文件的文件夹"),
                      QStringLiteral("请选择源文件夹："), m_folder, false, this);
    if (picker.run() != 1)
        return;
    exchange(Exchange::ToVariables);
    takeFolder(picker.path());
}

void CDlgMergeFile::chooseOutput()
{
    CSingleFileSel picker(CSingleFileSel::Mode::Save, QStringLiteral(".tif"),
                          QString::fromUtf8(tiff_filter), this);
    if (!picker.run())
        return;
    exchange(Exchange::ToVariables);
    m_output_path = picker.path();
    exchange(Exchange::ToControls);
}

void CDlgMergeFile::openOutput()
{
    exchange(Exchange::ToVariables);
    OpenChosenFile(this, m_output_path);
}

void CDlgMergeFile::openLog()
{
    error_log_view(this);
}

QString CDlgMergeFile::stopQuestion() const
{
    return QStringLiteral("合并尚未完成。您想停止合并并关闭窗口吗？");
}

void CDlgMergeFile::start()
{
    if (!takeControls())
        return;
    MergeRequest request;
    request.folder = m_folder.toStdWString();
    request.order = static_cast<SourceSortOrder>(m_sort);
    request.add_jpg = m_add_jpg != 0;
    request.add_bmp = m_add_bmp != 0;
    request.add_png = m_add_png != 0;
    request.add_gif = m_add_gif != 0;
    request.output = m_output_path.toStdWString();
    request.limit = m_limit != 0;
    request.files_per_output = m_n;

    beginRun();
    const RunResult result = run(request);
    const MergeOutcome& outcome = result.outcome;
    if (result.refusal != MergeRefusal::None) {
        // A stop asked for while the list was made ends without words.
        if (result.refusal != MergeRefusal::Stopped)
            MessageBox::warn(this, QString::fromStdWString(merge_words(result.refusal)));
    } else {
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
            if (MessageBox::ask(this, words))
                error_log_view(this);
            break;
        }
    }
    closeIfAskedDuringRun();
}

CDlgMergeFile::RunResult CDlgMergeFile::run(const MergeRequest& request)
{
    BusyScope busy(*this);
    RunResult result;
    m_progress->setText(QString::fromStdWString(merge_listing_words()));
    MergePreparedRun prepared =
        RunAndWait([&] { return merge_prepare(request, {}, stopFlag()); });
    result.refusal = prepared.refusal;
    if (result.refusal != MergeRefusal::None) {
        m_progress->setText(QString());
        return result;
    }
    result.outcome = RunAndWait([&]() {
        return merge_execute(
            std::move(prepared),
            [this](const std::wstring& source, size_t position, size_t) {
                emit sourceStarted(QString::fromStdWString(source));
                workerReached(static_cast<int>(position));
            },
            stopFlag());
    });
    flushRunProgress();
    m_progress->setText(QString());
    return result;
}
