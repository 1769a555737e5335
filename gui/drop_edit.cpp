/*
 * Provides a line edit that takes a dropped or pasted local file as a page path. Instead of
 * inserting its text, the field emits `pathDropped` with its control id and leaves the choice to
 * the page. `firstLocalPath` decides, for drags, drops and the clipboard alike, whether data
 * carries such a file. A list of recent paths feeds a completer that the trailing arrow action or
 * Alt+Down opens.
 */
#include "gui/drop_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStringListModel>
#include <QStyle>
#include <QUrl>

QString firstLocalPath(const QMimeData* data)
{
    if (data == nullptr)
        return {};
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        if (!urls.isEmpty() && urls.front().isLocalFile())
            return urls.front().toLocalFile();
    }
    // GNOME Files: "copy" or "cut", then one file URL per line.
    const QString gnome_format = QStringLiteral("x-special/gnome-copied-files");
    if (data->hasFormat(gnome_format)) {
        const QStringList lines =
            QString::fromUtf8(data->data(gnome_format)).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() >= 2) {
            const QUrl url(lines.at(1).trimmed());
            if (url.isLocalFile())
                return url.toLocalFile();
        }
    }
    return {};
}

// The completer matches anywhere in a path, case-sensitively, and shows up to ten. The arrow
// action stays hidden until a non-empty list arrives.
CDropEdit::CDropEdit(int control_id, QWidget* parent) : QLineEdit(parent), m_control_id(control_id)
{
    setAcceptDrops(true);
    m_recent = new QStringListModel(this);
    m_completer = new QCompleter(m_recent, this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_completer->setMaxVisibleItems(10);
    setCompleter(m_completer);
    m_recent_action =
        addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    m_recent_action->setObjectName(QStringLiteral("recentPathsAction"));
    m_recent_action->setToolTip(QStringLiteral("最近使用的路径"));
    m_recent_action->setVisible(false);
    connect(m_recent_action, &QAction::triggered, this, &CDropEdit::showRecentPaths);
}

void CDropEdit::setRecentPaths(const QStringList& paths)
{
    m_recent->setStringList(paths);
    // The arrow appears only while there is something to show.
    m_recent_action->setVisible(!paths.isEmpty());
}

QStringList CDropEdit::recentPaths() const
{
    return m_recent->stringList();
}

void CDropEdit::showRecentPaths()
{
    // Nothing happens while there are no recent paths or the field is disabled.
    if (m_recent->rowCount() == 0 || !isEnabled())
        return;
    // Every path, whatever the field holds now.
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}

// Control id 0.
CDropEdit::CDropEdit(QWidget* parent) : CDropEdit(0, parent) {}

void CDropEdit::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags are accepted only when a local file can be taken; other drags, such as plain text,
    // follow the normal line-edit rules.
    if (!firstLocalPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragEnterEvent(event);
}

void CDropEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (!firstLocalPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragMoveEvent(event);
}

void CDropEdit::dropEvent(QDropEvent* event)
{
    const QString path = firstLocalPath(event->mimeData());
    if (path.isEmpty()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // The field's text is left as it is; the page decides what the path becomes.
    event->acceptProposedAction();
    emit pathDropped(path, m_control_id);
}

void CDropEdit::keyPressEvent(QKeyEvent* event)
{
    // Alt+Down opens the full recent list.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
        event->accept();
        showRecentPaths();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        // The caret ends at the text's end, which scrolls it into view.
        selectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // A copied file sets the page's path; its file:// text is not pasted on top of it.
        const QString path = firstLocalPath(QApplication::clipboard()->mimeData());
        if (!path.isEmpty()) {
            event->accept();
            emit pathDropped(path, m_control_id);
            return;
        }
    }
    // A paste without a local file on the clipboard pastes text as usual.
    QLineEdit::keyPressEvent(event);
}
