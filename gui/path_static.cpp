/*
 * Shows one path on a single line: elidePath fits the text to the widget's current width, and
 * paintEvent draws it over the button colour.
 */
#include "gui/path_static.h"

#include <QPainter>

// Keeps the file name whole and elides the middle of the folder part into the room that is left.
// If the name takes 280 of 400 pixels, the folder part is squeezed into 120. When there is no
// slash, or the room is narrower than "…/", the whole path is elided in the middle instead.
QString elidePath(const QFontMetrics& metrics, const QString& path, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    const int name_width = metrics.horizontalAdvance(name);
    const int room = width - name_width;
    if (slash < 0 || room < metrics.horizontalAdvance(QStringLiteral("…/")))
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    return metrics.elidedText(path.left(slash + 1), Qt::ElideMiddle, room) + name;
}

CPathStatic::CPathStatic(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Setting the same text skips the repaint; repaint, unlike update, paints before it returns.
void CPathStatic::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    repaint();
}

QSize CPathStatic::sizeHint() const
{
    // Twenty average characters wide and one line plus 4 pixels high; the Expanding policy lets
    // the widget grow wider.
    return {fontMetrics().averageCharWidth() * 20, fontMetrics().height() + 4};
}

void CPathStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    // Paths are text, not markup or mnemonics.
    const QString shown = elidePath(fontMetrics(), m_text, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
