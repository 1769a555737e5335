/*
 * Small helpers for pages: a push button that never becomes the dialog's default, and an integer
 * reader that ignores surrounding whitespace.
 */
#include "gui/page_widgets.h"

#include <QPushButton>

QPushButton* makePushButton(const QString& text, const char* object_name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// On failure `value` keeps its previous number; " 42 " gives 42.
bool parseIntegerField(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok);
    if (ok)
        value = parsed;
    return ok;
}
