#pragma once
// The structure page ("文件结构"): writes the structure text of a TIFF file to a text file
// and opens it.
#include <QString>

#include "gui/fontable_page.h"

class CDropEdit;
class QLabel;
class QPushButton;
class QToolButton;

class CDlgDump : public CFontablePage
{
    Q_OBJECT

  public:
    explicit CDlgDump(QWidget* parent = nullptr);

    int GetPageId() const override;
    QString title() const override;
    QIcon tabIcon() const override;

  public slots:
    void start();
    void chooseTiff();
    void chooseResult();
    void openTiff();
    void openResult();

  protected:
    void exchange(Exchange direction) override;
    void onDropPath(const QString& path, int control_id) override;

  private:
    // The TIFF path and the result path derived from it, both shown at once.
    void takeTiffPath(const QString& path);

    CDropEdit* m_tiff_edit;
    CDropEdit* m_result_edit;
    QLabel* m_progress;
    QString m_tiff_path;
    QString m_result_path;
    // The result file was picked or dropped by the user, not proposed beside the TIFF file.
    bool m_result_chosen = false;
};
