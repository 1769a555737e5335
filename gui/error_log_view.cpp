/*
 * Opens local files with the desktop's default application and shows the merge's error log as a
 * two-column table in its own dialog. error_log_view reads the log, deletes any log window already
 * owned directly by the parent's top-level window, and shows a new modeless one; a missing log, a
 * directory in its place or a failed read gives a message instead. In the dialog, the Close button
 * rejects, while the folder button and a double-click both open the folder of the current row's
 * file.
 */
#include "gui/error_log_view.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/message_box.h"
#include "gui/path_checks.h"
#include "gui/shell_open.h"

bool open_document(const QString& path)
{
    return openUrl(QUrl::fromLocalFile(path));
}

CErrorLogWindow::CErrorLogWindow(const std::vector<ErrorLogEntry>& entries, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("errorLogWindow"));
    setWindowTitle(QStringLiteral("错误记录"));
    // The window is shown modeless and deleted nowhere else, so closing it frees it.
    setAttribute(Qt::WA_DeleteOnClose);

    // The row count is set up front so that each setItem call fills a cell by index; no entries
    // give an empty table.
    m_table = new QTableWidget(int(entries.size()), 2, this);
    m_table->setObjectName(QStringLiteral("logTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("文件"), QStringLiteral("原因")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    for (size_t row = 0; row < entries.size(); ++row) {
        const QString path = QString::fromStdWString(entries[row].path);
        auto* file = new QTableWidgetItem(path);
        // Word wrap is off, so a long path may be cut short in its cell; the tooltip keeps the
        // full text.
        file->setToolTip(path);
        m_table->setItem(int(row), 0, file);
        m_table->setItem(int(row), 1,
                         new QTableWidgetItem(QString::fromStdWString(entries[row].reason)));
    }
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A current row from the start lets the folder button work at once. With no entries, the
    // button is disabled because there is no row to read.
    if (!entries.empty())
        m_table->selectRow(0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_show_in_folder =
        buttons->addButton(QStringLiteral("在文件夹中显示(&F)"), QDialogButtonBox::ActionRole);
    m_show_in_folder->setObjectName(QStringLiteral("showInFolderButton"));
    m_show_in_folder->setEnabled(!entries.empty());
    connect(m_show_in_folder, &QPushButton::clicked, this, &CErrorLogWindow::showInFolder);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // showInFolder takes no arguments, so the row and column the signal carries are dropped; the
    // double-click has already made that row current.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &CErrorLogWindow::showInFolder);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);
    // The size is in font units, 90 average characters by 24 lines, so it grows with the font.
    resize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 24);
}

void CErrorLogWindow::showInFolder()
{
    // With no current row, currentRow() is -1 and item() returns null.
    const QTableWidgetItem* item = m_table->item(m_table->currentRow(), 0);
    if (item == nullptr)
        return;
    openChosenFolder(this, QFileInfo(item->text()).absolutePath());
}

void error_log_view(QWidget* parent)
{
    const QString log = QString::fromStdWString(error_log_path());
    std::vector<ErrorLogEntry> entries;
    // A failed read falls through to the same message as a missing log.
    if (pathExists(log) && !pathIsDirectory(log) && error_log_read(log.toStdWString(), entries)) {
        QWidget* owner = parent != nullptr ? parent->window() : nullptr;
        if (owner != nullptr)
            delete owner->findChild<CErrorLogWindow*>(QString(), Qt::FindDirectChildrenOnly);
        auto* window = new CErrorLogWindow(entries, owner);
        window->show();
        return;
    }
    MessageBox::show(parent, QStringLiteral("抱歉，目前没有日志可看。"));
}
