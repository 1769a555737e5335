#pragma once
// The progress line of a page: one line in the page's font, cut with an ellipsis at the end
// when too long, on the button-face colour, repainted at once whenever its text is set.
#include <QWidget>

class CPathStatic : public QWidget
{
    Q_OBJECT

  public:
    explicit CPathStatic(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_text;
};
