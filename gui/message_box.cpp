#include "gui/message_box.h"

namespace {

MessageBox::Responder& responder()
{
    static MessageBox::Responder instance;
    return instance;
}

} // namespace

void MessageBox::setResponder(Responder responder_)
{
    responder() = std::move(responder_);
}

QMessageBox::StandardButton MessageBox::run(QWidget* parent, const Request& request)
{
    if (responder())
        return responder()(request);
    QString text = request.text;
    // The texts keep their CR LF pairs; a label shows a bare CR as a stray glyph.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(request.icon, QStringLiteral("Plicora"), text, request.buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

void MessageBox::show(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    run(parent, {icon, text, QMessageBox::Ok});
}

bool MessageBox::ask(QWidget* parent, const QString& text)
{
    return run(parent, {QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No}) ==
           QMessageBox::Yes;
}
