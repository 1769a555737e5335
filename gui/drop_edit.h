#pragma once
// A path field that takes a file dropped from a file manager or copied there and pasted.
#include <QLineEdit>

class QAction;
class QCompleter;
class QMimeData;
class QStringListModel;

// The first local path a drop or the clipboard carries (text/uri-list, or GNOME Files'
// x-special/gnome-copied-files), or empty when it carries none.
QString firstLocalPath(const QMimeData* data);

class CDropEdit : public QLineEdit
{
    Q_OBJECT

  public:
    explicit CDropEdit(int control_id, QWidget* parent = nullptr);
    // As a form builds it; the page gives the id afterwards.
    explicit CDropEdit(QWidget* parent = nullptr);
    int controlId() const { return m_control_id; }
    void setControlId(int control_id) { m_control_id = control_id; }

    // The paths the user took last, newest first, offered in a drop-down: the arrow at the
    // field's end or Alt+Down shows them all, typing shows those that hold the typed text.
    void setRecentPaths(const QStringList& paths);
    QStringList recentPaths() const;
    // Opens the drop-down of recent paths (nothing when there are none).
    void showRecentPaths();
    QCompleter* recentCompleter() const { return m_completer; }

  signals:
    // A file dropped on the field or pasted into it, with the field's control id.
    void pathDropped(const QString& path, int control_id);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int m_control_id;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_recent = nullptr;
    QAction* m_recent_action = nullptr;
};
