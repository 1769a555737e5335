#include "gui/page_chooser.h"

#include "gui/main_sheet.h"

// The chooser dialog is still to come; the button does nothing until then.
void RunPageChooser(CMainSheet&) {}
