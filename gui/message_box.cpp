#include "gui/message_box.h"

#include <QGridLayout>
#include <QSpacerItem>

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
    return QMessageBox::StandardButton(build(parent, request)->exec());
}

std::unique_ptr<QMessageBox> MessageBox::build(QWidget* parent, const Request& request)
{
    QString text = request.text;
    // The texts keep their CR LF pairs; a label shows a bare CR as a stray glyph.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto box = std::make_unique<QMessageBox>(request.icon, QStringLiteral("Plicora"), text,
                                             request.buttons, parent);
    box->setTextFormat(Qt::PlainText);
    // A box sized to a short text leaves the window manager no room for the title.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(
            new QSpacerItem(minimum_text_width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    return box;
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
