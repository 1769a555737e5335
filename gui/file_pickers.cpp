/*
 * Wraps the file open/save dialog and a folder picker, and checks each chosen path before
 * returning it. CSingleFileSel turns the pages' pipe-separated filter strings into Qt name
 * filters, keeps the default suffix in step with the chosen filter, and applies acceptPath.
 * CFolderDlg runs the desktop's folder dialog when one is available, and otherwise its own tree
 * over a QFileSystemModel. Because that model loads folders in the background, the tree has to
 * keep up with it through two kinds of state: the initial folder, reselected as each directory
 * loads until the user chooses another, and a pending new folder, reselected after each model
 * change until the user's choice moves away from it.
 */
#include "gui/file_pickers.h"

#include <QAbstractItemDelegate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>

#include "gui/message_box.h"
#include "gui/path_checks.h"
#include "platform/path.h"

// The name a new folder takes until the user renames it, and the button that makes it.
static QString newFolderName()
{
    return QStringLiteral("新建文件夹");
}

CSingleFileSel::CSingleFileSel(Mode mode, const QString& default_extension, const QString& filter,
                               QWidget* parent)
    : m_mode(mode), m_default_extension(default_extension), m_filter(filter), m_parent(parent)
{
}

// Filters come in description/pattern pairs. For "TIFF Files(*.tif;*.tiff)|*.tif;*.tiff|All
// Files(*.*)|*.*||", the pairs give "TIFF Files (*.tif *.tiff)" and "All Files (*)", and the empty
// part at index 4 stops the loop. A trailing unpaired part is never read.
QStringList CSingleFileSel::nameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts.at(i).isEmpty())
            break;
        QString description = parts.at(i);
        const qsizetype bracket = description.indexOf(u'(');
        // A bracket at position 0, or no bracket, leaves the description whole; otherwise "PDF文件
        // (*.pdf)" becomes "PDF文件".
        if (bracket > 0)
            description = description.left(bracket).trimmed();
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            if (pattern == QStringLiteral("*.*"))
                pattern = QStringLiteral("*");
        result << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return result;
}

bool CSingleFileSel::acceptPath(QWidget* parent, Mode mode, const QString& path)
{
    if (mode == Mode::Open && !pathExists(path)) {
        MessageBox::warn(parent, QStringLiteral("指定的文件不存在或文件名异常。"));
        return false;
    }
    return true;
}

bool CSingleFileSel::run()
{
    QFileDialog dialog(m_parent, QStringLiteral("选择文件"));
    dialog.setObjectName(QStringLiteral("singleFileSel"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, !desktopPickersAvailable());
    dialog.setNameFilters(nameFilters(m_filter));
    QString suffix = m_default_extension;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    // The suffix follows the filter the user picks. For "TIFF Files (*.tif *.tiff)", the text
    // after the first "*." is "tif *.tiff)", and cutting it at the first space, semicolon or
    // bracket leaves "tif". For "All Files (*)", there is no "*." and the constructor's suffix is
    // used.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, suffix](const QString& filter) {
            const qsizetype star = filter.indexOf(QStringLiteral("*."));
            QString own = star < 0 ? QString() : filter.mid(star + 2);
            const qsizetype end = own.indexOf(QRegularExpression(QStringLiteral("[ ;)]")));
            if (end >= 0)
                own.truncate(end);
            dialog.setDefaultSuffix(own.isEmpty() || own == u'*' ? suffix : own);
        });
    if (m_mode == Mode::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    // A cancel or an empty selection returns false and leaves path() unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // cleanPath collapses ".", ".." and doubled separators before the check and before storing.
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().front());
    if (!acceptPath(m_parent, m_mode, chosen))
        return false;
    m_path = chosen;
    return true;
}

CFolderDlg::CFolderDlg(const QString& caption, const QString& prompt, const QString& initial_folder,
                       bool new_folder_button, QWidget* parent)
    : QDialog(parent), m_initial_text(initial_folder)
{
    setObjectName(QStringLiteral("folderDlg"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* prompt_label = new QLabel(prompt, this);
    prompt_label->setObjectName(QStringLiteral("prompt"));
    layout->addWidget(prompt_label);

    m_model = new QFileSystemModel(this);
    // Only folders and drives are listed, without the "." and ".." entries. The model stays
    // read-only unless new folders can be made.
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setReadOnly(!new_folder_button);
    m_model->setRootPath(QStringLiteral("/"));

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    // Taking the parent of "/" as the root makes "/" itself appear as the top item.
    m_tree->setRootIndex(m_model->index(QStringLiteral("/")).parent());
    layout->addWidget(m_tree, 1);

    m_path_edit = new QLineEdit(this);
    m_path_edit->setObjectName(QStringLiteral("folderPath"));
    layout->addWidget(m_path_edit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("okButton"));
    if (new_folder_button) {
        QPushButton* make = buttons->addButton(newFolderName(), QDialogButtonBox::ActionRole);
        make->setObjectName(QStringLiteral("newFolderButton"));
        connect(make, &QPushButton::clicked, this, &CFolderDlg::makeNewFolder);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &CFolderDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFolderDlg::reject);
    layout->addWidget(buttons);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CFolderDlg::selectionChanged);

    m_initial_folder = initial_folder.isEmpty() ? QDir::currentPath() : initial_folder;
    // OK stays disabled until a selection or a new folder gives a path; accept() checks the typed
    // text in any case.
    m_ok->setEnabled(false);
    // The initial folder's index may still be invalid, since the model has not read that far; the
    // directoryLoaded connection below retries.
    showInitialFolder();
    // The model reads folders in the background: the initial one is shown again as each
    // folder on its way is read, until the user picks another.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, &CFolderDlg::showInitialFolder);
    // The new folder is chosen under the name the user gives it. The model renames it on its
    // own time, and may drop the current row on the way.
    connect(m_tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* editor) {
                // Only the editor opened by makeNewFolder counts, because it alone leaves
                // m_new_folder_parent set. Clearing it afterwards keeps any later edit from
                // choosing a folder.
                const auto* line = qobject_cast<QLineEdit*>(editor);
                if (line == nullptr || m_new_folder_parent.isEmpty())
                    return;
                m_pending_folder = QDir(m_new_folder_parent).filePath(line->text());
                m_new_folder_parent.clear();
                choosePendingFolder();
            });
    // Queued, so choosePendingFolder runs after the model has finished the change and index() sees
    // the new rows.
    connect(m_model, &QFileSystemModel::rowsInserted, this, &CFolderDlg::choosePendingFolder,
            Qt::QueuedConnection);
    connect(m_model, &QFileSystemModel::rowsRemoved, this, &CFolderDlg::choosePendingFolder,
            Qt::QueuedConnection);
    connect(m_model, &QFileSystemModel::layoutChanged, this, &CFolderDlg::choosePendingFolder,
            Qt::QueuedConnection);
    connect(m_model, &QFileSystemModel::fileRenamed, this, &CFolderDlg::choosePendingFolder,
            Qt::QueuedConnection);
    m_tree->setFocus();
    resize(420, 480);
}

void CFolderDlg::showInitialFolder()
{
    // Once the user has chosen another folder, later directory loads leave the tree alone.
    if (m_initial_shown)
        return;
    const QString folder = QDir::cleanPath(m_initial_folder);
    const QModelIndex initial = m_model->index(folder);
    if (!initial.isValid())
        return;
    if (m_tree->currentIndex() != initial) {
        // The flag marks this selection change as coming from the code, so selectionChanged does
        // not take it as the user's choice.
        m_following_initial = true;
        m_tree->setCurrentIndex(initial);
        m_following_initial = false;
        // The page's own text, not the model's spelling of it.
        if (!m_initial_text.isEmpty())
            m_path_edit->setText(m_initial_text);
    }
    // Expanding and scrolling happen on every directory load, so the folder stays open and centred
    // as its parents are read.
    m_tree->expand(initial);
    m_tree->scrollTo(initial, QAbstractItemView::PositionAtCenter);
}

void CFolderDlg::choosePendingFolder()
{
    if (m_pending_folder.isEmpty())
        return;
    // The index is invalid while the model has not yet seen the folder under its new name.
    const QModelIndex pending = m_model->index(m_pending_folder);
    if (pending.isValid() && m_tree->currentIndex() != pending)
        m_tree->setCurrentIndex(pending);
    // Shown at once, whether or not the model has the folder yet.
    m_path_edit->setText(m_pending_folder);
    m_ok->setEnabled(true);
}

void CFolderDlg::selectionChanged()
{
    // Any selection change not made by showInitialFolder ends the following of the initial folder.
    if (!m_following_initial)
        m_initial_shown = true;
    const QModelIndex current = m_tree->currentIndex();
    if (!m_pending_folder.isEmpty()) {
        // The model lost the row of the folder being named: the choice stays.
        if (!current.isValid() || m_model->filePath(current) == m_pending_folder) {
            m_path_edit->setText(m_pending_folder);
            m_ok->setEnabled(true);
            return;
        }
        m_pending_folder.clear();
    }
    const QString path = m_model->filePath(current);
    // Only an absolute path counts as a folder; an invalid index gives an empty path, which clears
    // the field and disables OK.
    const bool real = path.startsWith(u'/');
    m_path_edit->setText(real ? path : QString());
    m_ok->setEnabled(real);
}

void CFolderDlg::makeNewFolder()
{
    const QModelIndex parent = m_tree->currentIndex();
    if (!parent.isValid())
        return;
    QString name = newFolderName();
    const QDir folder(m_model->filePath(parent));
    // A taken name moves to " (2)", then " (3)" and so on, until the name is free in the parent
    // folder.
    for (int n = 2; folder.exists(name); ++n)
        name = QStringLiteral("新建文件夹 (%1)").arg(n);
    const QModelIndex made = m_model->mkdir(parent, name);
    // When mkdir fails, nothing changes.
    if (!made.isValid())
        return;
    // The old pending folder is cleared before selecting, so selectionChanged shows the new
    // folder's path. The closeEditor handler then sets the name the user types.
    m_pending_folder.clear();
    m_new_folder_parent = folder.path();
    m_tree->setCurrentIndex(made);
    m_tree->edit(made);
}

bool CFolderDlg::acceptFolder(QWidget* parent, const QString& candidate)
{
    // The folder must exist and pass the platform's folder-path check; the message names the
    // rejected text.
    if (!pathExists(candidate) || !platform::is_valid_folder_path(candidate.toStdWString())) {
        MessageBox::warn(
            parent, QStringLiteral("您所指定的文件夹\n\n%1\n\n无效。请重新指定。").arg(candidate));
        return false;
    }
    return true;
}

void CFolderDlg::accept()
{
    // expandHome is applied to the typed text. A rejected folder keeps the dialog open with focus
    // in the field.
    const QString candidate = expandHome(m_path_edit->text());
    if (!acceptFolder(this, candidate)) {
        m_path_edit->setFocus();
        return;
    }
    m_path = candidate;
    QDialog::accept();
}

int CFolderDlg::run()
{
    if (!desktopPickersAvailable())
        return exec() == QDialog::Accepted ? 1 : 0;
    QString start = m_initial_folder;
    // A rejected folder reopens the desktop dialog at that folder, until a valid folder is chosen
    // or the user cancels, which gives an empty string and 0.
    for (;;) {
        const QString chosen = QFileDialog::getExistingDirectory(parentWidget(), windowTitle(),
                                                                 start, QFileDialog::ShowDirsOnly);
        if (chosen.isEmpty())
            return 0;
        if (acceptFolder(parentWidget(), chosen)) {
            m_path = chosen;
            return 1;
        }
        start = chosen;
    }
}

bool desktopPickersAvailable()
{
    // The application attribute makes Qt use its own dialogs even when the platform theme offers
    // native ones.
    if (QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
        return false;
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    return theme != nullptr && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}
