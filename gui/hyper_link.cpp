#include "gui/hyper_link.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPalette>

#include "gui/message_box.h"
#include "gui/shell_open.h"

namespace {

// What the shell's open returns on success: any value above 32.
constexpr int opened = 33;

} // namespace

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent)
{
    // A URL is shown as it is, never read as markup.
    setTextFormat(Qt::PlainText);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateColour();
}

CHyperLink::CHyperLink(const QString& text, const QString& url, QWidget* parent)
    : CHyperLink(parent)
{
    setText(text);
    setUrl(url);
}

void CHyperLink::setUrl(const QString& url)
{
    m_url = url.isEmpty() ? text() : url;
    if (text().isEmpty())
        setText(m_url);
    fitToText();
    setToolTip(m_url);
}

QColor CHyperLink::textColour() const
{
    return palette().color(QPalette::WindowText);
}

void CHyperLink::follow()
{
    const int result = openHyperlinkTarget(QUrl::fromUserInput(m_url));
    m_visited = result > 32;
    updateColour();
    if (m_visited)
        return;
    QApplication::beep();
    MessageBox::show(this, QStringLiteral("无法打开链接：\n\n") + hyperlinkErrorText(result),
                     QMessageBox::Warning);
}

void CHyperLink::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    updateColour();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event)
{
    m_hovering = false;
    updateColour();
    QLabel::leaveEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that the release comes back to the link and not to the dialog below.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the link and released elsewhere is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        follow();
    else
        QLabel::mouseReleaseEvent(event);
}

void CHyperLink::fitToText()
{
    resize(sizeHint());
    updateGeometry();
}

void CHyperLink::updateColour()
{
    QPalette colours = palette();
    // The classic blues read on a light window only; a dark theme has link colours of its own.
    const bool dark = colours.color(QPalette::Window).lightness() < 128;
    QColor colour =
        m_hovering ? colours.color(QPalette::Highlight)
        : m_visited
            ? (dark ? colours.color(QPalette::LinkVisited) : QColor::fromRgb(visited_colour))
            : (dark ? colours.color(QPalette::Link) : QColor::fromRgb(link_colour));
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
    update();
}

int openHyperlinkTarget(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return 2;
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        if (!file.exists())
            return file.absoluteDir().exists() ? 2 : 3;
        if (!file.isReadable())
            return 5;
    }
    return openUrl(url) ? opened : 31;
}

QString hyperlinkErrorText(int code)
{
    switch (code) {
    case 0:
    case 8:
        return QStringLiteral("内存或系统资源不足。");
    case 2:
        return QStringLiteral("找不到指定的文件。");
    case 3:
        return QStringLiteral("找不到指定的路径。");
    case 5:
        return QStringLiteral("系统拒绝访问指定的文件。");
    case 31:
        return QStringLiteral("系统中没有可以打开它的程序。");
    default:
        return QStringLiteral("发生未知错误（%1）。").arg(code);
    }
}
