#pragma once
// Every message box of the program, titled "Plicora". Tests answer them in advance through
// a responder instead of leaving a modal box open.
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

class MessageBox
{
  public:
    // A message with an OK button.
    static void show(QWidget* parent, const QString& text,
                     QMessageBox::Icon icon = QMessageBox::Information);
    static void warn(QWidget* parent, const QString& text)
    {
        show(parent, text, QMessageBox::Warning);
    }
    // A question with Yes and No buttons; true for Yes.
    static bool ask(QWidget* parent, const QString& text);

    struct Request
    {
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    // Called instead of showing a box, returning the button pressed; an empty responder
    // restores the real boxes.
    using Responder = std::function<QMessageBox::StandardButton(const Request&)>;
    static void setResponder(Responder responder);

    // The box as it is shown: wide enough that its title is not cut short.
    static std::unique_ptr<QMessageBox> build(QWidget* parent, const Request& request);
    static constexpr int minimum_text_width = 240;

  private:
    static QMessageBox::StandardButton run(QWidget* parent, const Request& request);
};
