#pragma once
// The merge page ("文件合并"): the files of a folder, sorted, into one multi-page TIFF file or
// a numbered series. The engine runs on a worker thread while the page is inert.
#include <QString>
#include <cstdint>

#include "gui/fontable_page.h"
#include "gui/page_widgets.h"
#include "merge/merge_request.h"

class CDropEdit;
class CMergePreview;
class CPathStatic;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CDlgMergeFile : public CFontablePage
{
    Q_OBJECT

  public:
    explicit CDlgMergeFile(QWidget* parent = nullptr);

    int GetPageId() const override;
    QString title() const override;
    QIcon tabIcon() const override;
    void LoadParams() override;

  public slots:
    void start();
    void chooseFolder();
    void chooseOutput();
    void openOutput();
    void openLog();
    // The sources in the order the merge will take them, with a picture of each.
    void showPreview();

  signals:
    // From the worker thread, before each source file is merged.
    void sourceStarted(const QString& path);

  protected:
    void exchange(Exchange direction) override;
    void SaveParams() override;
    void onDropPath(const QString& path, int control_id) override;
    QString stopQuestion() const override;

  private:
    struct RunResult
    {
        // The check that stopped the run before anything was written.
        MergeRefusal refusal = MergeRefusal::None;
        std::wstring refusal_words;
        MergeOutcome outcome;
    };
    // Steps from the checks to the end of the engine, with the page inert.
    RunResult run(const MergeRequest& request);
    // The controls into the variables; false, with the framework's message, when N holds no
    // integer.
    bool takeControls();
    // The variables as a request.
    MergeRequest request() const;
    // An open preview listed again from the controls.
    void refreshPreview();
    void takeFolder(const QString& folder);
    // Every folder below the source folder that holds sources, each into its own output in
    // the folder the output field names.
    void startShelf(const MergeRequest& book);

    CDropEdit* m_output_edit;
    QComboBox* m_sort_combo;
    CDropEdit* m_folder_edit;
    QCheckBox* m_limit_check;
    QCheckBox* m_each_check;
    QLineEdit* m_n_edit;
    QCheckBox* m_jpg_check;
    QCheckBox* m_bmp_check;
    QCheckBox* m_png_check;
    QCheckBox* m_gif_check;
    QCheckBox* m_verify_check;
    CPathStatic* m_progress;
    CMergePreview* m_preview = nullptr;

    QString m_output_path;
    int32_t m_sort = 1;
    QString m_folder;
    int32_t m_limit = 0;
    int32_t m_n = 100;
    bool m_n_invalid = false;
    int32_t m_add_jpg = 0;
    int32_t m_add_bmp = 0;
    int32_t m_add_png = 0;
    int32_t m_add_gif = 0;
    int32_t m_verify = 0;
};
