#pragma once
// The progress line of a page: one line in the page's font, on the button-face colour,
// repainted at once whenever its text is set. A path too long for it loses the middle of its
// folder part; the file name stays whole as long as it fits.
#include <QWidget>

class QFontMetrics;

// `path` shortened to `width` pixels as the progress line shows it.
QString elidePath(const QFontMetrics& metrics, const QString& path, int width);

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
