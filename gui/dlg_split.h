#pragma once
// The 文件拆分 page. A placeholder: its controls and operation come with the engines' pages.
#include "gui/fontable_page.h"

class QLabel;

class CDlgSplit : public CFontablePage
{
    Q_OBJECT

  public:
    explicit CDlgSplit(QWidget* parent = nullptr);

    int GetPageId() const override;
    QString title() const override;
    QIcon tabIcon() const override;

  protected:
    void onDropPath(const QString& path, int control_id) override;

  private:
    QLabel* m_note;
};
