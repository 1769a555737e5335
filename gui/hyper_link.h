#pragma once
// A text that acts as a link: underlined, blue, purple once visited, the highlight colour
// under the mouse, a hand cursor and the URL as tooltip; a click opens the URL and reports a
// failure with the reason.
#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>

class CHyperLink : public QLabel
{
    Q_OBJECT

  public:
    static constexpr QRgb link_colour = 0xff0000ee;    // RGB (0, 0, 238)
    static constexpr QRgb visited_colour = 0xff551a8b; // RGB (85, 26, 139)

    // Without a URL the text is the URL; without a text the URL is shown.
    explicit CHyperLink(const QString& text, const QString& url = {}, QWidget* parent = nullptr);
    // As a form builds it: the text and then the URL are set afterwards.
    explicit CHyperLink(QWidget* parent = nullptr);

    QString url() const { return m_url; }
    // A new URL: size and tooltip follow it.
    void setUrl(const QString& url);

    bool isVisited() const { return m_visited; }
    bool isHovering() const { return m_hovering; }
    // The colour the text is drawn in now.
    QColor textColour() const;

  public slots:
    // Opens the URL: visited when it opened, else a beep and the message with the reason.
    void follow();

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void fitToText();
    void updateColour();

    QString m_url;
    bool m_visited = false;
    bool m_hovering = false;
};

// Opens `url` with the desktop's handler, answering in the result codes of the Windows shell
// that the messages are written for: above 32 when it opened, else the code of the reason
// (2 a file that is missing, 3 its folder missing, 5 a file that may not be read, 31 nothing
// to open it with).
int openHyperlinkTarget(const QUrl& url);

// The reason for a result code, as the link's message shows it after
// "Unable to open hyperlink:\n\n".
QString hyperlinkErrorText(int code);
