#include "gui/about_dlg.h"

#include "gui/message_box.h"

// A plain box until the about dialog with its links is drawn.
void ShowAboutBox(QWidget* parent)
{
    MessageBox::show(parent, QStringLiteral("Plicora Version 2.04 Unicode版"));
}
