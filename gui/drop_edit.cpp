#include "gui/drop_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

QString FirstLocalPath(const QMimeData* data)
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

CDropEdit::CDropEdit(int control_id, QWidget* parent) : QLineEdit(parent), m_control_id(control_id)
{
    setAcceptDrops(true);
}

CDropEdit::CDropEdit(QWidget* parent) : CDropEdit(0, parent) {}

void CDropEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (!FirstLocalPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragEnterEvent(event);
}

void CDropEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (!FirstLocalPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragMoveEvent(event);
}

void CDropEdit::dropEvent(QDropEvent* event)
{
    const QString path = FirstLocalPath(event->mimeData());
    if (path.isEmpty()) {
        QLineEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    emit pathDropped(path, m_control_id);
}

void CDropEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        // The caret ends at the text's end, which scrolls it into view.
        selectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // A copied file sets the page's path; its file:// text is not pasted on top of it.
        const QString path = FirstLocalPath(QApplication::clipboard()->mimeData());
        if (!path.isEmpty()) {
            event->accept();
            emit pathDropped(path, m_control_id);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
