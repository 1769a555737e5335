#pragma once
// Controls the pages share: the small icon buttons beside the path fields, and push buttons
// that Enter in a field never presses.
#include <QIcon>
#include <QString>

class QPushButton;
class QToolButton;
class QWidget;

QToolButton* MakeIconButton(const QIcon& icon, const char* object_name, const QString& tip,
                            QWidget* parent);
QPushButton* MakePushButton(const QString& text, const char* object_name, QWidget* parent);
