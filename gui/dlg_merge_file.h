#pragma once
// The 文件合并 page. A placeholder: its controls and operation come with the engines' pages.
#include "gui/fontable_page.h"

class QLabel;

class CDlgMergeFile : public CFontablePage
{
    Q_OBJECT

  public:
    explicit CDlgMergeFile(QWidget* parent = nullptr);

    int GetPageId() const override;
    QString title() const override;
    QIcon tabIcon() const override;

  protected:
    void onDropPath(const QString& path, int control_id) override;

  private:
    QLabel* m_note;
};
