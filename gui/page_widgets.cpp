#include "gui/page_widgets.h"

#include <QPushButton>
#include <QToolButton>

QToolButton* MakeIconButton(const QIcon& icon, const char* object_name, const QString& tip,
                            QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    return button;
}

QPushButton* MakePushButton(const QString& text, const char* object_name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
