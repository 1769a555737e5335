#include "gui/page_widgets.h"

#include <QIcon>
#include <QToolButton>

QToolButton* MakeIconButton(const QIcon& icon, const char* object_name, const QString& tip,
                            QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    button->setAutoRaise(false);
    return button;
}

bool ParseIntegerField(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok);
    if (ok)
        value = parsed;
    return ok;
}
