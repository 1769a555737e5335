#pragma once
// The file open/save dialog with the pages' checks on its result, and the folder picker.
#include <QDialog>
#include <QString>
#include <QStringList>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// Filters as the pages give them: "TIFF Files(*.tif;*.tiff)|*.tif;*.tiff|All Files(*.*)|*.*||".
inline constexpr const char* tiff_filter =
    "TIFF Files(*.tif;*.tiff)|*.tif;*.tiff|All Files(*.*)|*.*||";
inline constexpr const char* merge_output_filter =
    "TIFF Files(*.tif;*.tiff)|*.tif;*.tiff|PDF文件 (*.pdf)|*.pdf|All Files(*.*)|*.*||";
inline constexpr const char* text_filter = "Text Files(*.txt)|*.txt|All Files(*.*)|*.*||";

// Whether the desktop offers its own file and folder dialogs (a portal or the platform
// theme's); when not, and when the application asks for Qt's own (tests), Qt's are used.
bool desktopPickersAvailable();

class CSingleFileSel
{
  public:
    enum class Mode { Open, Save };

    // `default_extension` (".tif") is appended to a typed name without one, or the chosen
    // filter's own extension when it names one.
    CSingleFileSel(Mode mode, const QString& default_extension, const QString& filter,
                   QWidget* parent);

    // Runs the dialog titled "选择文件"; true when the user chose a path that passed the
    // checks, which path() then returns.
    bool run();
    QString path() const { return m_path; }

    // The check on a chosen path, with its message: for an open dialog an existing file.
    static bool acceptPath(QWidget* parent, Mode mode, const QString& path);
    // "Desc(*.a;*.b)|*.a;*.b|..." as Qt's name filters: "Desc (*.a *.b)", "*.*" as "*".
    static QStringList nameFilters(const QString& filter);

  private:
    Mode m_mode;
    QString m_default_extension;
    QString m_filter;
    QWidget* m_parent;
    QString m_path;
    bool m_initial_shown = false;
    // Where the new folder is made, and the path it was given; empty when none is pending.
    QString m_new_folder_parent;
    QString m_pending_folder;
    bool m_following_initial = false;
};

// A folder tree with the prompt above it and the chosen path, editable, under it.
class CFolderDlg : public QDialog
{
    Q_OBJECT

  public:
    // `initial_folder` empty: the current directory.
    CFolderDlg(const QString& caption, const QString& prompt, const QString& initial_folder,
               bool new_folder_button, QWidget* parent);

    // 1 with path() chosen, anything else when cancelled. The desktop's own folder dialog
    // where there is one, this dialog otherwise; the same check on the path either way.
    int run();
    QString path() const { return m_path; }

  public slots:
    void accept() override;

  private:
    // The check of a chosen folder, with its message; true when it may be taken.
    bool acceptFolder(QWidget* parent, const QString& candidate);

    void selectionChanged();
    void makeNewFolder();
    // The initial folder current, expanded and in view, until the user chooses another.
    void showInitialFolder();
    // The folder just made and named is the choice, once the model has caught up with it.
    void choosePendingFolder();

    QFileSystemModel* m_model;
    QTreeView* m_tree;
    QLineEdit* m_path_edit;
    QPushButton* m_ok;
    QString m_initial_text;
    QString m_initial_folder;
    QString m_path;
    bool m_initial_shown = false;
    // Where the new folder is made, and the path it was given; empty when none is pending.
    QString m_new_folder_parent;
    QString m_pending_folder;
    bool m_following_initial = false;
};
