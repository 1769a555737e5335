/*
 * Builds and runs the page display chooser. parseColumnLayout turns a column text into column
 * specs, and CReportList turns those specs into header items. CDlgPageSel fills one checkable row
 * per page and folds the unchecked rows back into a hidden mask when OK is pressed. runPageChooser
 * and applyPageChoice join the dialog to the sheet. A page's bit in the mask is its slot number,
 * and m_pages keeps each row paired with its slot. applyPageChoice writes the settings file before
 * it asks about restarting, so the choice is saved even when the user answers No.
 */
#include "gui/page_chooser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/fontable_page.h"
#include "gui/main_sheet.h"
#include "gui/message_box.h"
#include "gui/restart.h"
#include "settings/page_visibility.h"
#include "settings/para_block.h"

namespace {

// Copies the view into a std::wstring, because parse_decimal is called on one.
int decimal_prefix(QStringView text)
{
    return parse_decimal(text.toString().toStdWString());
}

// Wider than any screen; keeps the header's summed lengths far from overflowing.
constexpr int widest_column = 0xffff;

} // namespace

// Example: "显示页面, 335" has no comma after the first one, so the title is "显示页面", the alignment
// stays left and the width is the prefix of " 335", which is 335. "A,2,50;B" gives a right-aligned
// column A, 50 wide, and then stops at "B". An empty text gives no columns, because its one empty
// entry holds no comma.
std::vector<ReportColumn> parseColumnLayout(const QString& text)
{
    std::vector<ReportColumn> columns;
    for (QStringView entry : QStringView(text).split(u';')) {
        const qsizetype first = entry.indexOf(u',');
        // Parsing stops at the first entry without a comma, so any well-formed entries after it
        // are dropped.
        if (first < 0)
            break;
        ReportColumn column;
        column.title = entry.left(first).toString();
        QStringView rest = entry.mid(first + 1);
        // Only a second comma makes the middle field an alignment; otherwise the whole remainder
        // is the width.
        if (const qsizetype second = rest.indexOf(u','); second >= 0) {
            switch (decimal_prefix(rest.left(second))) {
            case 1:
                column.alignment = Qt::AlignHCenter;
                break;
            case 2:
                column.alignment = Qt::AlignRight;
                break;
            default:
                column.alignment = Qt::AlignLeft;
            }
            rest = rest.mid(second + 1);
        }
        // A zero, negative or non-numeric width becomes 1, so no column is set to zero width;
        // addColumns caps large widths.
        column.width = std::max(1, decimal_prefix(rest));
        columns.push_back(column);
    }
    return columns;
}

// Sorting stays off so that row indices keep the order in which rows were added;
// CDlgPageSel::accept pairs row i with m_pages[i].
CReportList::CReportList(QWidget* parent) : QTableWidget(parent)
{
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
}

// New columns go after any existing ones, so a second call extends the header rather than
// replacing it.
int CReportList::addColumns(const QString& text)
{
    const std::vector<ReportColumn> columns = parseColumnLayout(text);
    for (const ReportColumn& column : columns) {
        const int index = columnCount();
        insertColumn(index);
        auto* header = new QTableWidgetItem(column.title);
        header->setTextAlignment(column.alignment | Qt::AlignVCenter);
        setHorizontalHeaderItem(index, header);
        setColumnWidth(index, std::min(column.width, widest_column));
    }
    return int(columns.size());
}

// Only column 0 gets an item, and the check box is on that item. The text takes the first header's
// alignment when there is a header, so a right-aligned first column also right-aligns its rows.
int CReportList::addRow(const QString& text, bool checked)
{
    const int row = rowCount();
    insertRow(row);
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    if (const QTableWidgetItem* header = horizontalHeaderItem(0))
        item->setTextAlignment(Qt::Alignment(header->textAlignment()));
    setItem(row, 0, item);
    return row;
}

// A row with no item in column 0, including an index out of range, reads as unchecked.
bool CReportList::isChecked(int row) const
{
    const QTableWidgetItem* cell = item(row, 0);
    return cell != nullptr && cell->checkState() == Qt::Checked;
}

// A row with no item is skipped without notice.
void CReportList::setChecked(int row, bool checked)
{
    if (QTableWidgetItem* cell = item(row, 0))
        cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CReportList::setAllChecked(bool checked)
{
    for (int row = 0; row < rowCount(); ++row)
        setChecked(row, checked);
}

// The page order sets the row order. `hidden` stays the result until accept replaces it, so after
// Cancel hiddenMask returns the mask given here.
CDlgPageSel::CDlgPageSel(const std::vector<Page>& pages, uint32_t hidden, QWidget* parent)
    : QDialog(parent), m_pages(pages), m_hidden(hidden)
{
    setObjectName(QStringLiteral("pageChooser"));
    setWindowTitle(QStringLiteral("页面设置"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    // Only OK is the default button. The others have autoDefault off, so Enter presses OK even
    // after another button took focus.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("放弃"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    m_list = new CReportList(this);
    m_list->setObjectName(QStringLiteral("pageList"));
    auto* prompt = new QLabel(QStringLiteral("请选择需要显示的页面:"), this);
    auto* all = new QPushButton(QStringLiteral("全选"), this);
    all->setObjectName(QStringLiteral("checkAllButton"));
    all->setAutoDefault(false);
    auto* none = new QPushButton(QStringLiteral("全不选"), this);
    none->setObjectName(QStringLiteral("checkNoneButton"));
    none->setAutoDefault(false);
    // OK goes through the overridden accept so that the check for at least one row runs; Cancel
    // goes straight to QDialog::reject and leaves m_hidden untouched.
    connect(ok, &QPushButton::clicked, this, &CDlgPageSel::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(all, &QPushButton::clicked, this, &CDlgPageSel::checkAll);
    connect(none, &QPushButton::clicked, this, &CDlgPageSel::checkNone);

    m_list->addColumns(QStringLiteral("显示页面, 335"));
    // A row starts checked when its slot's bit is clear. With hidden = 0b101, slots 0 and 2 start
    // unchecked and slot 1 starts checked.
    for (const Page& page : m_pages)
        m_list->addRow(page.title, (hidden & (1u << page.slot)) == 0);
    // The one column and its rows fit without scrolling.
    m_list->setMinimumWidth(m_list->columnWidth(0) + 2 * m_list->frameWidth() +
                            m_list->verticalScrollBar()->sizeHint().width());
    // Leaves room for the header and six rows at the default row height; further rows scroll.
    m_list->setMinimumHeight(m_list->horizontalHeader()->sizeHint().height() +
                             m_list->verticalHeader()->defaultSectionSize() * 6);

    auto* choose = new QHBoxLayout;
    choose->addWidget(all);
    choose->addWidget(none);
    choose->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addWidget(prompt);
    left->addWidget(m_list, 1);
    left->addLayout(choose);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
}

// The mask is rebuilt from zero and only unchecked rows set bits. So a bit for a slot that is not
// in m_pages comes out clear even if it was set before. Example: pages at slots 0, 3 and 5 with
// only the middle row unchecked give hidden = 1 << 3 = 8.
void CDlgPageSel::accept()
{
    uint32_t hidden = 0;
    bool any_shown = false;
    for (size_t row = 0; row < m_pages.size(); ++row) {
        if (m_list->isChecked(int(row)))
            any_shown = true;
        else
            hidden |= 1u << m_pages[row].slot;
    }
    // Returning before QDialog::accept keeps the dialog open and leaves m_hidden at its old value.
    if (!any_shown) {
        MessageBox::warn(this, QStringLiteral("抱歉，一个不选是不行的，总得选点什么。"));
        return;
    }
    m_hidden = hidden;
    QDialog::accept();
}

void CDlgPageSel::checkAll()
{
    m_list->setAllChecked(true);
}

void CDlgPageSel::checkNone()
{
    m_list->setAllChecked(false);
}

// Only slots for which sheet.page returns a page get a row, listed in slot order. A cancelled
// dialog returns before anything is written.
void runPageChooser(CMainSheet& sheet)
{
    // From the file, not from the tabs shown: a choice made earlier in this run counts.
    const uint32_t before = sheet.readHiddenMask();
    std::vector<CDlgPageSel::Page> pages;
    for (int slot = 0; slot < CMainSheet::slot_count; ++slot)
        if (const CFontablePage* page = sheet.page(slot))
            pages.push_back({slot, page->title()});
    CDlgPageSel chooser(pages, before, &sheet);
    if (chooser.exec() != QDialog::Accepted)
        return;
    applyPageChoice(sheet, before, chooser.hiddenMask());
}

// Whole masks are compared, so any changed bit counts as a change. The file lists page ids rather
// than slots, and only slots that still have a page are written. Because the write comes before
// the question, answering No still keeps the choice for the next start.
void applyPageChoice(CMainSheet& sheet, uint32_t before, uint32_t after)
{
    if (after == before)
        return;
    std::vector<int> hidden_ids;
    for (int slot = 0; slot < CMainSheet::slot_count; ++slot) {
        const CFontablePage* page = sheet.page(slot);
        if (page != nullptr && (after & (1u << slot)) != 0)
            hidden_ids.push_back(page->GetPageId());
    }
    write_hidden_pages(settingsFilePath(), hidden_ids);
    if (!MessageBox::ask(&sheet, QString::fromUtf8(settings_next_start_words) +
                                     QStringLiteral("您现在想重新启动吗？")))
        return;
    // restartProgram only warns when the start fails; reject closes the sheet whether or not the
    // new instance started.
    restartProgram(&sheet);
    sheet.reject();
}
