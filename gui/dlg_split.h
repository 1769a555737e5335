#pragma once
// The split page ("文件拆分"): every page of a TIFF file into its own file in a folder, named
// by the page number. The engine runs on a worker thread while the page is inert.
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

#include "gui/fontable_page.h"
#include "gui/page_widgets.h"

class CDropEdit;
class CPathStatic;
class QComboBox;
class QLabel;
class QLineEdit;

class CDlgSplit : public CFontablePage
{
    Q_OBJECT

  public:
    explicit CDlgSplit(QWidget* parent = nullptr);

    int GetPageId() const override;
    QString title() const override;
    QIcon tabIcon() const override;
    void LoadParams() override;

  public slots:
    void start();
    void chooseSource();
    void chooseFolder();
    void openSource();
    void openFolder();

  signals:
    // From the worker thread, before page `number` of `count` is written.
    void pageStarted(int number, int count);

  protected:
    void exchange(Exchange direction) override;
    void SaveParams() override;
    void onDropPath(const QString& path, int control_id) override;
    QString stopQuestion() const override;

  private:
    bool takeControls();
    // The set-source step: the source, and the folder of the same name without extension.
    void takeSource(const QString& path);

    CDropEdit* m_source_edit;
    CDropEdit* m_folder_edit;
    QLineEdit* m_digits_edit;
    // The pages to write ("12-30,45,100-"); empty: every page.
    QLineEdit* m_pages_edit;
    QComboBox* m_mode_combo;
    CPathStatic* m_progress;
    QLabel* m_counter;

    QString m_source_path;
    QString m_folder;
    int32_t m_digits = 0;
    bool m_digits_invalid = false;
    int32_t m_mode = -1;
};

// The message naming the pages that were not written ("第2、5页未能写入。"), long lists cut.
QString unwrittenPagesMessage(const std::vector<int>& pages);
