#pragma once
// The help page, opened with its associated program.
class QWidget;

void OpenHelp(QWidget* parent);
