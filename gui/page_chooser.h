#pragma once
// The page display chooser ("显示设置"): which pages the sheet shows from the next start,
// stored in the INI section "HidePage", with the offer to restart at once.
#include <QDialog>
#include <QString>
#include <QTableWidget>
#include <cstdint>
#include <vector>

// Said before the question whether to quit or restart now.
inline const char* const settings_next_start_words = "您所更改的设置将在下次启动本软件时生效。";

class CMainSheet;

// One column of a report list.
struct ReportColumn
{
    QString title;
    Qt::Alignment alignment = Qt::AlignLeft;
    int width = 1;

    bool operator==(const ReportColumn&) const = default;
};

// Columns from a column text such as "显示页面, 335": entries separated by ';', each a
// title, ',' and a width, or a title, ',' an alignment (1 centred, 2 right, else left), ','
// and a width. Numbers are read as decimal integers after leading blanks (no digits: 0); a
// width below 1 becomes 1. An entry without a comma ends the text.
std::vector<ReportColumn> parseColumnLayout(const QString& text);

// A list in report style: columns from a column text, a check box on each row, grid
// lines, whole rows selected one at a time, black text on white.
class CReportList : public QTableWidget
{
    Q_OBJECT

  public:
    explicit CReportList(QWidget* parent = nullptr);

    // Appends the columns of a column text; their number.
    int addColumns(const QString& text);
    // Appends a row with `text` in its first column; its index.
    int addRow(const QString& text, bool checked);
    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
};

// The chooser dialog ("页面设置"): one checked row per shown page.
class CDlgPageSel : public QDialog
{
    Q_OBJECT

  public:
    struct Page
    {
        int slot; // bit of the hidden mask
        QString title;
    };

    // Rows for `pages` in their order, checked unless their bit is set in `hidden`.
    CDlgPageSel(const std::vector<Page>& pages, uint32_t hidden, QWidget* parent = nullptr);

    // After OK: bit set for each page whose row is unchecked.
    uint32_t hiddenMask() const { return m_hidden; }
    CReportList* list() const { return m_list; }

  public slots:
    // Refuses when no row is checked; otherwise closes with the new mask.
    void accept() override;
    void checkAll();
    void checkNone();

  private:
    std::vector<Page> m_pages;
    uint32_t m_hidden;
    CReportList* m_list;
};

// The sheet's "显示设置": runs the chooser over the hidden mask read from the INI file and
// hands a confirmed choice to applyPageChoice.
void runPageChooser(CMainSheet& sheet);

// A changed choice: the section "HidePage" rewritten with "Page_<id>=1" per hidden page,
// then the restart question; on Yes a new instance is started (or the failure told) and the
// sheet closes. An unchanged choice writes and asks nothing.
void applyPageChoice(CMainSheet& sheet, uint32_t before, uint32_t after);
